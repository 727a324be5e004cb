/*
 * Checks LVAI::cvtToFp, which turns an image into a float tensor of separate channel planes, and
 * LVAI::normalizePlanes, which shifts and scales such planes in place. Expected rebuilds the
 * planes from the source bytes, using cvtColor where YUV has to be converted, and the sweep
 * compares them with the tensor element by element. The remaining tests use hand-computed values
 * and cover storage reuse, refused requests, empty input and null normalisation arguments.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "face/image/ImageOps.h"
#include "face/image/ImageOpsTestUtil.h"
#include "support/LogCapture.h"

namespace {

using lvtest::At;

bool IsYuv(int f) {
  return f == LVAI::NV12 || f == LVAI::NV21 || f == LVAI::I420 || f == LVAI::I444;
}

// The expected planes of a request, from the source's bytes: -1 when the pair is refused.
std::vector<std::vector<float>> Expected(const LVAI::Image& src, int request) {
  const int w = src.width, h = src.height, f = src.format;
  const int n = lvtest::BytesOf(f);
  const bool colour = f == LVAI::BGR || f == LVAI::RGB || f == LVAI::RGBA || f == LVAI::BGRA;
  const bool rFirst = f == LVAI::RGB || f == LVAI::RGBA;
  auto byteAt = [&](int x, int y, int c) { return static_cast<float>(At(src.plane0, src.stride0, x, y, n, c)); };
  std::vector<std::vector<float>> planes;
  // Appends one channel row by row, so the order of calls fixes the channel order and each plane
  // has the same layout as its part of the tensor.
  auto plane = [&](auto value) {
    std::vector<float> p;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.push_back(value(x, y));
    planes.push_back(p);
  };
  auto red = [&](int x, int y) { return byteAt(x, y, rFirst ? 0 : 2); };
  auto green = [&](int x, int y) { return byteAt(x, y, 1); };
  auto blue = [&](int x, int y) { return byteAt(x, y, rFirst ? 2 : 0); };
  auto alpha = [&](int x, int y) { return n == 4 ? byteAt(x, y, 3) : 255.0f; };
  switch (request) {
    case LVAI::GRAY:
      if (colour) {
        plane([&](int x, int y) {
          // Truncates, unlike cvtColor, which adds 128 before the shift. For R, G, B = 30, 20, 10
          // the sum is 5600, giving 21 here where rounding would give 22.
          return static_cast<float>((77 * int(red(x, y)) + 150 * int(green(x, y)) + 29 * int(blue(x, y))) >> 8);
        });
      } else {
        plane([&](int x, int y) { return byteAt(x, y, 0); });
      }
      break;
    case LVAI::I444: {
      // The expected values come from cvtColor, so this case checks that both functions agree, not
      // the colour formula itself.
      const LVAI::Image yuv = LVAI::cvtColor(src, LVAI::I444);
      const unsigned char* p[3] = {yuv.plane0, yuv.plane1, yuv.plane2};
      const int s[3] = {yuv.stride0, yuv.stride1, yuv.stride2};
      for (int c = 0; c < 3; ++c) plane([&](int x, int y) { return float(At(p[c], s[c], x, y)); });
      break;
    }
    case LVAI::BGR:
    case LVAI::RGB: {
      // Recurses once only: the intermediate image is RGBA, which is not YUV, so the second call
      // reads its bytes directly.
      if (IsYuv(f)) return Expected(LVAI::cvtColor(src, LVAI::RGBA), request);
      if (f == LVAI::GRAY) {
        for (int c = 0; c < 3; ++c) plane([&](int x, int y) { return byteAt(x, y, 0); });
        break;
      }
      const bool bgr = request == LVAI::BGR;
      if (bgr) {
        plane(blue);
        plane(green);
        plane(red);
      } else {
        plane(red);
        plane(green);
        plane(blue);
      }
      break;
    }
    case LVAI::RGBA:
      // An empty result marks a refused pair. Any colour source is accepted here, with alpha 255
      // if it has none.
      if (!colour) return {};
      plane(red);
      plane(green);
      plane(blue);
      plane(alpha);
      break;
    default:  // BGRA
      // Stricter than RGBA: the source must already have four bytes per pixel, so BGR is accepted
      // as RGBA but refused as BGRA.
      if (n != 4) return {};
      plane(blue);
      plane(green);
      plane(red);
      plane(alpha);
      break;
  }
  return planes;
}

TEST(FaceFloatConvert, EveryRequestEqualsTheSourceBytes) {
  const std::vector<int> requests = {LVAI::GRAY, LVAI::I444, LVAI::BGR, LVAI::RGB, LVAI::RGBA, LVAI::BGRA};
  // Runs parallel to requests: entry r is the channel count expected for request r.
  const std::vector<int> channels = {1, 3, 3, 3, 4, 4};
  int checked = 0;
  for (const lvtest::Size2& size : lvtest::CheckSizes()) {
    for (int from : lvtest::AllFaceFormats()) {
      // Each image is tried with and without padding, so a conversion that ignores the stride
      // would read wrong bytes.
      for (int pad : {0, 5}) {
        const LVAI::Image src = lvtest::RandomImage(from, size.width, size.height, from + pad, pad);
        for (size_t r = 0; r < requests.size(); ++r) {
          const std::string what = std::to_string(from) + " as " + std::to_string(requests[r]) +
                                   " at " + std::to_string(size.width) + "x" + std::to_string(size.height);
          // A fresh capture for each request keeps messages apart. It is still active while
          // Expected runs, so the conversions made there must not log either.
          lvtest::LogCapture log;
          const LVAI::Tensor t = LVAI::cvtToFp(src, static_cast<LVAI::PixelFormat>(requests[r]));
          // Checked before the refusal branch because the tensor gets its shape even when the pair
          // is then refused.
          EXPECT_EQ(t.shape, (std::vector<int>{channels[r], size.height, size.width})) << what;
          const auto planes = Expected(src, requests[r]);
          if (planes.empty()) {
            EXPECT_TRUE(log.Contains("Un impl cvtColor: " + std::to_string(from))) << what;
            continue;
          }
          ASSERT_EQ(t.count, channels[r] * size.width * size.height) << what;
          ASSERT_EQ(planes.size(), size_t(channels[r]));
          for (size_t c = 0; c < planes.size(); ++c)
            for (size_t i = 0; i < planes[c].size(); ++i)
              ASSERT_EQ(t.data[c * planes[c].size() + i], planes[c][i]) << what << " plane " << c << " at " << i;
          EXPECT_TRUE(log.Entries().empty()) << what;
          ++checked;
        }
      }
    }
  }
  // Refused pairs skip the counter, so this fails if no request was ever compared by value.
  EXPECT_GT(checked, 0);
}

TEST(FaceFloatConvert, KnownValuesReuseAndRefusals) {
  LVAI::Image bgr(2, 2, LVAI::BGR, 1);
  for (int i = 0; i < 4; ++i) {
    bgr.plane0[3 * i] = 10;
    bgr.plane0[3 * i + 1] = 20;
    bgr.plane0[3 * i + 2] = 30;
  }
  LVAI::Tensor rgb = LVAI::cvtToFp(bgr, LVAI::RGB);
  EXPECT_EQ(rgb.shape, (std::vector<int>{3, 2, 2}));
  // Planes of four floats follow each other, so indices 0, 4 and 8 are the first pixel's red,
  // green and blue.
  EXPECT_EQ(rgb.data[0], 30.0f);
  EXPECT_EQ(rgb.data[4], 20.0f);
  EXPECT_EQ(rgb.data[8], 10.0f);
  const LVAI::Tensor gray = LVAI::cvtToFp(bgr, LVAI::GRAY);
  EXPECT_EQ(gray.data[0], 21.0f);

  // A tensor of the right count keeps its storage.
  float* kept = rgb.data;
  LVAI::cvtToFp(bgr, rgb, LVAI::BGR);
  EXPECT_EQ(rgb.data, kept);
  EXPECT_EQ(rgb.data[0], 10.0f);

  lvtest::LogCapture log;
  LVAI::Image rgbImage(2, 2, LVAI::RGB, 1);
  LVAI::Tensor t;
  // A known request that this source can't serve is refused after the tensor has been shaped, and
  // the log names the source format. The unknown request further down leaves its tensor alone and
  // is logged by its own number.
  LVAI::cvtToFp(rgbImage, t, LVAI::BGRA);
  EXPECT_EQ(t.shape, (std::vector<int>{4, 2, 2}));
  LVAI::Tensor untouched({1, 2, 3});
  LVAI::cvtToFp(rgbImage, untouched, static_cast<LVAI::PixelFormat>(770));
  EXPECT_EQ(untouched.shape, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Un impl cvtColor: 769", "Un impl cvtToFp: 770"}));

  // No elements: "Invalid Shape", an empty tensor and nothing written.
  log.Clear();
  LVAI::Image empty;
  LVAI::Tensor none({3, 4, 4});
  LVAI::cvtToFp(empty, none, LVAI::BGR);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.data, nullptr);
  EXPECT_TRUE(log.Contains("Invalid Shape"));
}

TEST(FaceFloatConvert, NormalizePlanes) {
  // Three planes of five values: indices 0 to 4, 5 to 9 and 10 to 14, each with its own mean and
  // scale.
  std::vector<float> data = {255.0f, 0.0f, 255.0f, 0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 1, 2, 3, 4, 5, 6};
  const std::vector<float> original = data;
  const float mean[3] = {127.5f, 127.5f, 10.0f};
  const float scale[3] = {1.0f / 128, 1.0f / 128, 2.0f};
  LVAI::normalizePlanes(data.data(), 3, 1, 5, nullptr, nullptr);
  EXPECT_EQ(data, original);
  LVAI::normalizePlanes(data.data(), 3, 1, 5, mean, scale);
  // (255 - 127.5) / 128 is exactly representable as a float, so plain equality is fine here.
  EXPECT_EQ(data[0], 0.99609375f);
  EXPECT_EQ(data[1], -0.99609375f);
  EXPECT_EQ(data[10], (2 - 10.0f) * 2.0f);
  EXPECT_EQ(data[14], (6 - 10.0f) * 2.0f);
  data = original;
  // A null mean leaves out the subtraction: index 11 holds 3, and 3 * 2 = 6. The data is restored
  // before each call because the planes are changed in place.
  LVAI::normalizePlanes(data.data(), 3, 1, 5, nullptr, scale);
  EXPECT_EQ(data[11], 6.0f);
  data = original;
  LVAI::normalizePlanes(data.data(), 3, 1, 5, mean, nullptr);
  // A null scale leaves out the multiplication. Index 9 is the last value of the second plane, so
  // it takes the second mean: 1 - 127.5 = -126.5.
  EXPECT_EQ(data[9], 1.0f - 127.5f);
}

}  // namespace
