#pragma once
// Synthetic work regions for the blemish detector tests: seeded noisy skin planes with
// spots drawn at known places, face points carrying only the two points the detectors read,
// the recall and precision of a candidate list against the planted spots, and the candidates,
// donor shifts and pool checks of the repair stage tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "face/blemish/LocalBufferPool.h"
#include "face/blemish/SpotDetector.h"
#include "support/LogCapture.h"

namespace BlemishFixture {

// A candidate of `label` over rows top..bottom and columns left..right (inclusive), drawing
// from the source direction `direction`.
inline ManualSpotless::SpotCandidate SpotAt(int label, int top, int bottom, int left, int right,
                                            int direction = 0) {
  ManualSpotless::SpotCandidate c;
  c.label = label;
  c.sourceDirection = direction;
  c.box.top = top;
  c.box.bottom = bottom;
  c.box.left = left;
  c.box.right = right;
  return c;
}

// Shift of the donor box by source direction, in box heights (rows) and widths (cols).
struct DonorShift {
  int rows;
  int cols;
};
constexpr DonorShift kDonorShifts[9] = {{0, 0},   {-1, 0}, {0, -1}, {0, 1}, {1, 0},
                                        {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

// After a stage: every buffer back, the whole block of `blockSize` bytes free again and no
// heap fallback logged.
inline void ExpectPoolReturned(const ManualSpotless::LocalBufferPool& pool, size_t blockSize,
                               const lvtest::LogCapture& log) {
  EXPECT_TRUE(pool.HandedOut().empty());
  EXPECT_EQ(pool.FreeBytes(), blockSize);
  EXPECT_FALSE(log.Contains("MallocLocalBuffer"));
}

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  Plane(int w, int h, uint8_t value) : width(w), height(h), bytes(std::size_t(w) * h, value) {}
  uint8_t& at(int x, int y) { return bytes[std::size_t(y) * width + x]; }
  uint8_t at(int x, int y) const { return bytes[std::size_t(y) * width + x]; }
  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }
};

inline uint8_t Clamp8(double v) {
  return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
}

// A plane of `level` with Gaussian noise of `sigma` levels from `seed`.
inline Plane NoisySkin(int width, int height, int level, double sigma, unsigned seed) {
  Plane plane(width, height, static_cast<uint8_t>(level));
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  for (uint8_t& b : plane.bytes) b = Clamp8(level + (sigma > 0 ? noise(random) : 0.0));
  return plane;
}

// Gaussian noise of `sigma` levels from `seed`, low-passed by a Gaussian of `correlation`
// pixels (edges mirrored) and scaled so that the filtered noise keeps `sigma`: the fine
// grain a camera's noise reduction leaves. correlation 0 gives independent noise.
inline std::vector<double> SkinGrain(int width, int height, double sigma, double correlation,
                                     unsigned seed) {
  const std::size_t n = std::size_t(width) * height;
  std::vector<double> white(n, 0.0);
  if (sigma <= 0.0) return white;
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (double& v : white) v = noise(random);
  if (correlation <= 0.0) {
    for (double& v : white) v *= sigma;
    return white;
  }
  const int radius = static_cast<int>(std::ceil(3.0 * correlation));
  std::vector<double> kernel(std::size_t(2 * radius + 1));
  double sum = 0.0;
  for (int i = -radius; i <= radius; ++i) {
    kernel[std::size_t(i + radius)] = std::exp(-0.5 * i * i / (correlation * correlation));
    sum += kernel[std::size_t(i + radius)];
  }
  double squares = 0.0;
  for (double& k : kernel) {
    k /= sum;
    squares += k * k;
  }
  // Unit white noise through the separable kernel keeps sqrt(squares) in each direction.
  const double gain = sigma / squares;
  auto mirror = [](int i, int size) {
    while (i < 0 || i >= size) i = i < 0 ? -i - 1 : 2 * size - i - 1;
    return i;
  };
  std::vector<double> rows(n, 0.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 0.0;
      for (int i = -radius; i <= radius; ++i) {
        v += kernel[std::size_t(i + radius)] * white[std::size_t(y) * width + mirror(x + i, width)];
      }
      rows[std::size_t(y) * width + x] = v;
    }
  }
  std::vector<double> grain(n, 0.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 0.0;
      for (int i = -radius; i <= radius; ++i) {
        v += kernel[std::size_t(i + radius)] * rows[std::size_t(mirror(y + i, height)) * width + x];
      }
      grain[std::size_t(y) * width + x] = gain * v;
    }
  }
  return grain;
}

// Lowers every pixel whose centre lies inside the disc by `depth`.
inline void DarkenDisc(Plane& plane, double cx, double cy, double radius, int depth) {
  for (int y = 0; y < plane.height; ++y) {
    for (int x = 0; x < plane.width; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
        plane.at(x, y) = Clamp8(plane.at(x, y) - depth);
      }
    }
  }
}

inline void DarkenEllipse(Plane& plane, double cx, double cy, double rx, double ry, int depth) {
  for (int y = 0; y < plane.height; ++y) {
    for (int x = 0; x < plane.width; ++x) {
      const double u = (x - cx) / rx;
      const double v = (y - cy) / ry;
      if (u * u + v * v <= 1.0) plane.at(x, y) = Clamp8(plane.at(x, y) - depth);
    }
  }
}

// Lowers the rectangle [left, left + w) x [top, top + h) by `depth`.
inline void DarkenRect(Plane& plane, int left, int top, int w, int h, int depth) {
  for (int y = top; y < top + h; ++y) {
    for (int x = left; x < left + w; ++x) plane.at(x, y) = Clamp8(plane.at(x, y) - depth);
  }
}

// Raises the rectangle [left, left + w) x [top, top + h) by `height`.
inline void LightenRect(Plane& plane, int left, int top, int w, int h, int height) {
  DarkenRect(plane, left, top, w, h, -height);
}

inline void FillRect(Plane& plane, int left, int top, int w, int h, uint8_t value) {
  for (int y = std::max(top, 0); y < std::min(top + h, plane.height); ++y) {
    for (int x = std::max(left, 0); x < std::min(left + w, plane.width); ++x) plane.at(x, y) = value;
  }
}

// The 158 converted face points, all zero but points 60 and 71, `distance` apart.
inline std::vector<float> FacePoints(float distance) {
  std::vector<float> points(158 * 2, 0.0f);
  points[2 * 60] = 40.0f;
  points[2 * 60 + 1] = 50.0f;
  points[2 * 71] = 40.0f + distance;
  points[2 * 71 + 1] = 50.0f;
  return points;
}

struct Point {
  int x;
  int y;
};

inline bool BoxContains(const ManualSpotless::ComponentBox& box, const Point& p) {
  return p.y >= box.top && p.y <= box.bottom && p.x >= box.left && p.x <= box.right;
}

struct Score {
  double recall = 0.0;
  double precision = 0.0;
};

// recall: planted spots some candidate box contains / planted spots; precision: candidates
// whose box contains a planted spot / candidates (1 with no candidate).
inline Score ScoreCandidates(const std::vector<ManualSpotless::SpotCandidate>& candidates,
                             const std::vector<Point>& planted) {
  Score score;
  int found = 0;
  for (const Point& p : planted) {
    found += std::any_of(candidates.begin(), candidates.end(),
                         [&](const ManualSpotless::SpotCandidate& c) { return BoxContains(c.box, p); });
  }
  int hits = 0;
  for (const ManualSpotless::SpotCandidate& c : candidates) {
    hits += std::any_of(planted.begin(), planted.end(),
                        [&](const Point& p) { return BoxContains(c.box, p); });
  }
  score.recall = planted.empty() ? 0.0 : double(found) / planted.size();
  score.precision = candidates.empty() ? 1.0 : double(hits) / candidates.size();
  return score;
}

// True when some candidate box overlaps the rectangle [left, right] x [top, bottom].
inline bool AnyCandidateTouches(const std::vector<ManualSpotless::SpotCandidate>& candidates,
                                int left, int top, int right, int bottom) {
  return std::any_of(candidates.begin(), candidates.end(), [&](const ManualSpotless::SpotCandidate& c) {
    return c.box.left <= right && c.box.right >= left && c.box.top <= bottom && c.box.bottom >= top;
  });
}

}  // namespace BlemishFixture
