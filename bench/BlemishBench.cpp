// Spot and blackhead removal on a 12 MP still: one 4000 x 3000 NV21 photo of a synthetic face
// covering about 40 % of the frame, with 30 dark spots on the cheeks and forehead and 40
// blackheads on the nose, through the blemish front end's spot and blackhead passes. Each
// iteration restores the frame first, untimed. Reports wall-clock times only.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "core/SpotlessDegree.h"
#include "face/blemish/SpotFrontEnd.h"
#include "tests/service/face/SyntheticFace.h"

namespace {

// Both sides are even, so the half-size chroma plane covers the luma exactly and each V, U pair
// written below stays inside its row.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr float kScale = 2.9f;  // face region about 1750 x 2650
// The face is centred at (2000, 1580) in the frame.
constexpr float kCentreX = kWidth / 2.0f;
constexpr float kCentreY = kHeight / 2.0f + 80.0f;

// The mask has the frame's size and holds 255 on the face and 0 elsewhere. The passes read the
// mask and the face list straight from here and work on a clone of the frame.
struct Photo {
  LVAI::Image frame;
  LVAI::Image mask;
  LVAI::FaceListHandle faces;
};

// Rounds, then clamps, so that a dark pixel losing more than it has stops at 0 instead of wrapping
// round to a bright value.
inline uint8_t Clamp8(double v) {
  return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
}

// Maps the synthetic face's own coordinates, centred on (500, 650), to frame pixels: x 380 becomes
// 2000 + 2.9 * -120 = 1652, and y 720 becomes 1783.
double FrameX(double faceX) { return kCentreX + kScale * (faceX - 500.0); }
double FrameY(double faceY) { return kCentreY + kScale * (faceY - 650.0); }

// Lowers luma only and leaves chroma alone. Marks that overlap add up. The caller must keep the
// whole mark inside the frame, because the loops do not clip to it.
void Darken(LVAI::Image& frame, double cx, double cy, double radius, bool square, int depth) {
  // Rounding up keeps a fractional radius inside the scanned box: 8.7 scans 9 pixels to each side.
  const int r = static_cast<int>(std::ceil(radius));
  for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y) {
    for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
      const bool inside = square ? (std::abs(x - cx) <= radius && std::abs(y - cy) <= radius)
                                 : std::hypot(x - cx, y - cy) <= radius;
      if (!inside) continue;
      uint8_t& p = frame.plane0[static_cast<std::size_t>(y) * frame.stride0 + x];
      p = Clamp8(p - depth);
    }
  }
}

Photo MakePhoto() {
  Photo photo;
  photo.frame.create(kWidth, kHeight, LVAI::NV21, 1);
  photo.mask.create(kWidth, kHeight, LVAI::GRAY, 1);
  // The fixed seed repeats the same noise on every run of a build, so results can be compared
  // between runs.
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 2.0);
  // Semi-axes of 899 and 1363 pixels put the ellipse at x 1101 to 2899 and y 217 to 2943, inside
  // the frame on all sides.
  const double rx = 310.0 * kScale;
  const double ry = 470.0 * kScale;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* luma = photo.frame.plane0 + static_cast<std::size_t>(y) * photo.frame.stride0;
    uint8_t* skin = photo.mask.plane0 + static_cast<std::size_t>(y) * photo.mask.stride0;
    uint8_t* chroma = photo.frame.plane1 + static_cast<std::size_t>(y / 2) * photo.frame.stride1;
    for (int x = 0; x < kWidth; ++x) {
      const double dx = (x - kCentreX) / rx;
      const double dy = (y - kCentreY) / ry;
      const double r2 = dx * dx + dy * dy;
      const bool face = r2 <= 1.0;
      // Skin falls from 180 at the centre to 155 at the rim, before noise; the background sits at
      // 60.
      luma[x] = face ? Clamp8(155.0 + 25.0 * (1.0 - r2) + noise(random)) : Clamp8(60 + noise(random));
      skin[x] = face ? 255 : 0;
      // NV21 keeps one V, U pair for each 2 x 2 block, so the even column x is also the pair's
      // byte offset in the row.
      if ((y & 1) == 0 && (x & 1) == 0) {
        chroma[x] = face ? 150 : 128;      // V
        chroma[x + 1] = face ? 112 : 128;  // U
      }
    }
  }

  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  // Dark eyes, brows and lips, so the stretch and the protect masks see a face.
  for (int i = 0; i < 194; ++i) {
    // Picks landmarks 0 to 53 and 73 to 106, 88 of the 194, each drawn as a disc of radius 11.6
    // pixels.
    const bool feature = i < 18 || (i >= 18 && i <= 53) || (i >= 73 && i <= 106);
    if (feature) Darken(photo.frame, FrameX(face[i].x), FrameY(face[i].y), 4.0 * kScale, false, 60);
  }
  const double spotPlaces[][2] = {
      {380, 720}, {620, 720}, {350, 790}, {650, 790}, {450, 420}, {550, 420}, {400, 470},
      {600, 470}, {360, 700}, {640, 700}, {400, 760}, {600, 760}, {420, 820}, {580, 820},
      {340, 830}, {660, 830}, {480, 360}, {520, 360}, {430, 380}, {570, 380}, {370, 430},
      {630, 430}, {470, 470}, {530, 470}, {500, 410}, {390, 850}, {610, 850}, {330, 740},
      {670, 740}, {500, 330}};
  // Radius and depth both cycle with i % 3, so they move together: 8.7 pixels at depth 25, 11.6 at
  // 32 and 14.5 at 39.
  for (int i = 0; i < 30; ++i) {
    Darken(photo.frame, FrameX(spotPlaces[i][0]), FrameY(spotPlaces[i][1]),
           (3.0 + i % 3) * kScale, false, 25 + (i * 7) % 21);
  }
  // Eight columns by five rows, 26.1 and 63.8 pixels apart. The largest square is 14.5 pixels
  // wide, so none overlap.
  for (int i = 0; i < 40; ++i) {
    const double fx = 469.0 + 9.0 * (i % 8);
    const double fy = 660.0 + 22.0 * (i / 8);
    Darken(photo.frame, FrameX(fx), FrameY(fy), (3 + i % 3) * kScale / 2.0, true, 35);
  }

  photo.faces = LVAI::CreateFaceList();
  LVAI::SetFaceCount(photo.faces.get(), 1);
  std::vector<float> points;
  for (const LVCore::Vector2& p : face) {
    points.push_back(static_cast<float>(FrameX(p.x)));
    points.push_back(static_cast<float>(FrameY(p.y)));
  }
  // The points are x, y pairs in frame pixels, and the count passed is of points, not of floats.
  LVAI::SetLandmarks(photo.faces.get(), 0, points.data(), face.size());
  LVAI::SetBox(photo.faces.get(), 0, static_cast<float>(FrameX(200)),
               static_cast<float>(FrameY(200)), 600 * kScale, 900 * kScale);
  const uint32_t keys[] = {LVAI::kAttributeAge, LVAI::kAttributeGender3, LVAI::kAttributeGender4};
  const float values[] = {30.0f, 0.2f, 0.8f};
  LVAI::SetAttributes(photo.faces.get(), 0, keys, values, 3);
  return photo;
}

// Built on first use and shared by both benchmarks, so the costly drawing is done once and outside
// the timed loops.
const Photo& SharedPhoto() {
  static const Photo photo = MakePhoto();
  return photo;
}

void RunPass(benchmark::State& state, ManualSpotless::SpotPass pass, const char* name) {
  const Photo& photo = SharedPhoto();
  LVAI::Image frame = photo.frame.clone();
  const Lucernova::SpotlessDegree settings;
  for (auto _ : state) {
    state.PauseTiming();
    // The pass edits the frame in place; without this copy, later iterations would get a face that
    // is already cleaned.
    photo.frame.copyTo(frame);
    state.ResumeTiming();
    if (ManualSpotless::CheckFrontEnd(name, frame, 1.0f) != ManualSpotless::FrontEndCheck::kRun) {
      state.SkipWithError("the frame was refused");
      break;
    }
    const bool done = ManualSpotless::RunFrontEnd(pass, name, frame, photo.mask,
                                                  photo.faces.get(), true, settings, 2, 1.0f);
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
  }
  // How much of the luma the last pass changed, to show it found something to remove.
  int64_t changed = 0;
  // Runs after the timed loop. Each image is walked by its own stride and only kWidth bytes a row
  // are compared, so row padding never counts.
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* a = frame.plane0 + static_cast<std::size_t>(y) * frame.stride0;
    const uint8_t* b = photo.frame.plane0 + static_cast<std::size_t>(y) * photo.frame.stride0;
    for (int x = 0; x < kWidth; ++x) changed += a[x] != b[x];
  }
  state.counters["changed_luma"] = static_cast<double>(changed);
}

void BM_BlemishProcess(benchmark::State& state) {
  RunPass(state, ManualSpotless::SpotPass::kSpots, "Process");
}

void BM_BlemishProcessBlackHead(benchmark::State& state) {
  RunPass(state, ManualSpotless::SpotPass::kBlackHeads, "ProcessBlackHead");
}

}  // namespace

// Real time makes the library pace and report the run by the wall clock, so work done on other
// threads is counted too.
BENCHMARK(BM_BlemishProcess)->Name("Blemish/Process/NV21/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlemishProcessBlackHead)
    ->Name("Blemish/ProcessBlackHead/NV21/4000x3000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
