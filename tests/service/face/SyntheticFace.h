#pragma once
// A synthetic upright frontal face of 194 landmarks in frame pixels, mirror-symmetric about
// x = 500: outline an ellipse about (500, 650) with radii 300 x 450, eyes at y = 620, the
// nose tip at (500, 800), the mouth corners at y = 900 and the chin bottom at (500, 1100).
// The right side is built by mirroring the left, so mirrored outputs can be compared.

#include <array>
#include <cmath>

#include "core/Vector2.h"

namespace lvtest {

using FaceLandmarks = std::array<LVCore::Vector2, 194>;

constexpr float kFaceMirrorX = 500.0f;

inline LVCore::Vector2 MirrorPoint(const LVCore::Vector2& p) {
  return {2.0f * kFaceMirrorX - p.x, p.y};
}

inline FaceLandmarks SyntheticFrontalFace() {
  FaceLandmarks f{};
  const double pi = std::acos(-1.0);
  auto set = [&](int i, double x, double y) {
    f[i] = {static_cast<float>(x), static_cast<float>(y)};
  };
  auto onEllipse = [&](int i, double rx, double ry, double angle) {
    set(i, 500.0 + rx * std::cos(angle), 650.0 + ry * std::sin(angle));
  };

  // Brow 0-8: outer end, upper edge inwards, inner end, lower edge back outwards.
  const double brow[9][2] = {{300, 545}, {340, 528}, {380, 522}, {420, 525}, {460, 540},
                             {430, 550}, {395, 552}, {360, 555}, {325, 556}};
  for (int i = 0; i < 9; ++i) set(i, brow[i][0], brow[i][1]);

  // Eye 18-26: outer corner, upper lid, inner corner, lower lid back out, centre.
  const double eye[9][2] = {{330, 620}, {355, 605}, {385, 600}, {415, 605}, {440, 620},
                            {415, 633}, {385, 637}, {355, 633}, {385, 620}};
  for (int i = 0; i < 9; ++i) set(18 + i, eye[i][0], eye[i][1]);
  // Iris 27-34 from the outer side over the top and back, centre 35.
  for (int i = 0; i < 8; ++i)
    set(27 + i, 385.0 - 15.0 * std::cos(i * pi / 4), 620.0 - 15.0 * std::sin(i * pi / 4));
  set(35, 385, 620);

  // Nose bridge 54-58 and the image-left side 59-65 (bridge side, wing, under it, nostril).
  for (int i = 0; i < 5; ++i) set(54 + i, 500, 620 + 45 * i);
  const double nose[7][2] = {{482, 640}, {478, 680}, {474, 720}, {468, 760},
                             {455, 795}, {470, 815}, {485, 808}};
  for (int i = 0; i < 7; ++i) set(59 + i, nose[i][0], nose[i][1]);

  // Upper lip outer 73-83, lower lip outer 84-94 from the image-right corner back, inner
  // lip 95-106, chin line 107-108.
  for (int i = 0; i <= 10; ++i) set(73 + i, 420.0 + 16.0 * i, 900.0 - 18.0 * std::sin(pi * i / 10));
  for (int i = 0; i <= 10; ++i) {
    const double u = (i + 0.5) / 11.0;
    set(84 + i, 580.0 - 160.0 * u, 900.0 + 45.0 * std::sin(pi * u));
  }
  set(95, 430, 912);
  for (int j = 1; j <= 5; ++j)
    set(95 + j, 430.0 + 140.0 * j / 6, 908.0 - 4.0 * std::sin(pi * j / 6));
  set(101, 570, 912);
  for (int j = 1; j <= 5; ++j)
    set(101 + j, 570.0 - 140.0 * j / 6, 918.0 + 8.0 * std::sin(pi * j / 6));
  set(107, 500, 985);
  set(108, 500, 1030);

  // Jaw 109-141 from the image-left side at eye height over the chin (125); upper outline
  // 142-164 from the image-right side over the top (153) back to the left.
  for (int i = 0; i <= 32; ++i) onEllipse(109 + i, 300, 450, pi - i * pi / 32);
  for (int j = 0; j <= 22; ++j) onEllipse(142 + j, 300, 450, -(j + 1) * pi / 24);
  // Outer forehead arc 165-189, left to right.
  for (int k = 0; k < 25; ++k) onEllipse(165 + k, 330, 490, -pi + (k + 1) * pi / 26);
  // Forehead centre line 190-193 upwards.
  for (int k = 0; k < 4; ++k) set(190 + k, 500, 560 - 60 * k);

  // The image-right brow, eye, iris and nose side mirror the left in the same order.
  for (int i = 0; i < 9; ++i) f[9 + i] = MirrorPoint(f[i]);
  for (int i = 0; i < 18; ++i) f[36 + i] = MirrorPoint(f[18 + i]);
  for (int i = 0; i < 7; ++i) f[66 + i] = MirrorPoint(f[59 + i]);
  // Exact mirror pairs on the lips and outline, and the centre points exactly on the axis.
  for (int i = 0; i < 5; ++i) f[83 - i] = MirrorPoint(f[73 + i]);
  for (int i = 0; i < 5; ++i) f[94 - i] = MirrorPoint(f[84 + i]);
  for (int j = 0; j < 3; ++j) f[101 - j] = MirrorPoint(f[95 + j]);
  for (int j = 0; j < 2; ++j) f[106 - j] = MirrorPoint(f[102 + j]);
  for (int i = 0; i < 16; ++i) f[141 - i] = MirrorPoint(f[109 + i]);
  for (int j = 0; j < 11; ++j) f[142 + j] = MirrorPoint(f[164 - j]);
  for (int k = 0; k < 12; ++k) f[189 - k] = MirrorPoint(f[165 + k]);
  for (int i : {78, 89, 98, 104, 125, 153, 177}) f[i].x = kFaceMirrorX;
  return f;
}

// The face turned by `degrees` (positive: clockwise on screen, y down) about `centre`.
inline FaceLandmarks RotatedFace(const FaceLandmarks& face, double degrees,
                                 const LVCore::Vector2& centre) {
  const double a = degrees * std::acos(-1.0) / 180.0;
  const double c = std::cos(a);
  const double s = std::sin(a);
  FaceLandmarks out{};
  for (std::size_t i = 0; i < face.size(); ++i) {
    const double dx = face[i].x - centre.x;
    const double dy = face[i].y - centre.y;
    out[i] = {static_cast<float>(centre.x + c * dx - s * dy),
              static_cast<float>(centre.y + s * dx + c * dy)};
  }
  return out;
}

}  // namespace lvtest
