#pragma once
// A whole synthetic face for the removal drivers: the frontal face of
// tests/service/face/SyntheticFace.h scaled and placed on a 4:2:0 frame, smooth shaded skin
// with seeded noise, dark brows, eyes, lips and nostrils, a skin mask over the face, the
// blemish face record, and dark spots or blackheads planted at known places with the lift
// measure of a spot (its mean luma against the ring around it).

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "face/blemish/PimpleEliminator.h"
#include "tests/face/blemish/BlemishFixture.h"
#include "tests/face/blemish/BlemishWorkPoints.h"

namespace BlemishFixture {

// A planted blemish: a disc of `radius` or a square of side `side` (when side > 0) centred
// at (x, y) in frame pixels.
struct Planted {
  double x = 0;
  double y = 0;
  double radius = 0;
  int side = 0;
};

struct FaceScene {
  int width = 0;
  int height = 0;
  float scale = 1.0f;
  float centreX = 0;
  float centreY = 0;
  Plane y{0, 0, 0};
  Plane u{0, 0, 0};
  Plane v{0, 0, 0};
  Plane mask{0, 0, 0};
  ManualSpotless::SpotFace face;
  std::vector<Planted> spots;

  // Frame position of a point of the synthetic face's own frame.
  double X(double faceX) const { return centreX + scale * (faceX - 500.0); }
  double Y(double faceY) const { return centreY + scale * (faceY - 650.0); }

  ManualSpotless::SpotPlanes Planes() {
    ManualSpotless::SpotPlanes planes;
    planes.y = y.data();
    planes.u = u.data();
    planes.v = v.data();
    planes.yStep = width;
    planes.uStep = width / 2;
    planes.vStep = width / 2;
    planes.width = width;
    planes.height = height;
    return planes;
  }

  // Pixels of the converted points first..last as an OpenCV polygon.
  std::vector<cv::Point> Polygon(int first, int last) const {
    std::vector<cv::Point> polygon;
    for (int i = first; i <= last; ++i) {
      polygon.emplace_back(static_cast<int>(std::lround(face.points[2 * i])),
                           static_cast<int>(std::lround(face.points[2 * i + 1])));
    }
    return polygon;
  }
};

// The face scaled by `scale` with its centre (500, 650) at (centreX, centreY) of a
// width x height frame; skin about 170 with noise of `sigma`, the background at `background`.
inline FaceScene MakeFaceScene(int width, int height, float scale, float centreX, float centreY,
                               double sigma, unsigned seed, uint8_t background = 60) {
  FaceScene s;
  s.width = width;
  s.height = height;
  s.scale = scale;
  s.centreX = centreX;
  s.centreY = centreY;
  s.y = Plane(width, height, background);
  s.u = Plane(width / 2, height / 2, 128);
  s.v = Plane(width / 2, height / 2, 128);
  s.mask = Plane(width, height, 0);

  const std::vector<float> points =
      SyntheticWorkPoints(1.0f, 500.0f - centreX / scale, 650.0f - centreY / scale);
  for (int i = 0; i < 2 * kWorkPointCount; ++i) s.face.points[i] = points[i] * scale;
  s.face.pointCount = ManualSpotless::kSpotFaceRoiPoints;
  s.face.age = 30;
  s.face.female = 1;

  // Skin: an ellipse a little larger than the outline, brighter towards the middle.
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  const double rx = 310.0 * scale;
  const double ry = 470.0 * scale;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const double dx = (col - centreX) / rx;
      const double dy = (row - centreY) / ry;
      const double r2 = dx * dx + dy * dy;
      if (r2 > 1.0) continue;
      s.y.at(col, row) = Clamp8(155.0 + 25.0 * (1.0 - r2) + (sigma > 0 ? noise(random) : 0.0));
      s.mask.at(col, row) = 255;
      if ((row & 1) == 0 && (col & 1) == 0 && col / 2 < s.u.width && row / 2 < s.u.height) {
        s.u.at(col / 2, row / 2) = 112;
        s.v.at(col / 2, row / 2) = 150;
      }
    }
  }

  // Features, drawn over the skin in luma.
  cv::Mat luma(height, width, CV_8UC1, s.y.data());
  const auto fill = [&](int first, int last, int level) {
    const std::vector<std::vector<cv::Point>> polygons = {s.Polygon(first, last)};
    cv::fillPoly(luma, polygons, cv::Scalar(level));
  };
  fill(33, 41, 80);   // brows
  fill(42, 50, 80);
  fill(51, 58, 55);   // eyes
  fill(62, 69, 55);
  fill(87, 98, 120);  // lips
  fill(80, 82, 45);   // nostrils
  fill(82, 84, 45);
  return s;
}

// The spot's mean luma and the mean of the ring between 2 and 5 pixels beyond its edge.
inline double SpotContrast(const FaceScene& s, const Planted& p) {
  const double reach = (p.side > 0 ? p.side / 2.0 : p.radius);
  double inside = 0, ring = 0;
  int nInside = 0, nRing = 0;
  for (int row = static_cast<int>(p.y - reach - 6); row <= p.y + reach + 6; ++row) {
    for (int col = static_cast<int>(p.x - reach - 6); col <= p.x + reach + 6; ++col) {
      if (row < 0 || col < 0 || row >= s.height || col >= s.width) continue;
      const double d = p.side > 0 ? std::max(std::abs(col - p.x), std::abs(row - p.y))
                                  : std::hypot(col - p.x, row - p.y);
      if (d <= reach) {
        inside += s.y.at(col, row);
        ++nInside;
      } else if (d >= reach + 2 && d <= reach + 5) {
        ring += s.y.at(col, row);
        ++nRing;
      }
    }
  }
  if (nInside == 0 || nRing == 0) return 0.0;
  return ring / nRing - inside / nInside;
}

// Plants a dark disc `depth` levels deep at face position (faceX, faceY).
inline void PlantSpot(FaceScene& s, double faceX, double faceY, double radius, int depth) {
  Planted p;
  p.x = std::round(s.X(faceX));
  p.y = std::round(s.Y(faceY));
  p.radius = radius;
  DarkenDisc(s.y, p.x, p.y, radius, depth);
  s.spots.push_back(p);
}

// Plants a dark square of `side` pixels, `depth` levels deep, at face position (faceX, faceY).
inline void PlantBlackHead(FaceScene& s, double faceX, double faceY, int side, int depth) {
  Planted p;
  p.x = std::round(s.X(faceX));
  p.y = std::round(s.Y(faceY));
  p.side = side;
  DarkenRect(s.y, static_cast<int>(p.x) - side / 2, static_cast<int>(p.y) - side / 2, side, side,
             depth);
  s.spots.push_back(p);
}

inline int CountLifted(const FaceScene& s, double within) {
  int lifted = 0;
  for (const Planted& p : s.spots) lifted += SpotContrast(s, p) <= within;
  return lifted;
}

}  // namespace BlemishFixture
