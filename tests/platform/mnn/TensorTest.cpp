/*
 * Checks how MNN::Tensor stores, converts and refuses data. The packing tests copy plain NCHW
 * values into a packed tensor, inspect the raw storage, then copy back and compare, so both
 * directions are covered separately. The last test covers host tensors, over caller memory or
 * their own, and the copies that must fail without touching that memory.
 */
#include <MNN/Tensor.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Copies the bit pattern unchanged, which lets the table name an exact NaN.
float Bits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Packing N channels of one pixel into the half-precision layout and back: the stored
// halves round to nearest even, and every half reads back exactly.
TEST(MnnStandInTensor, HalfPrecisionPackingRoundsToNearestEven) {
  struct Case {
    float value;
    uint16_t half;
    float back;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Near 1 the halves are 2^-10 apart, so 1 + 3 * 2^-11 lies midway between steps 1 and 2 and goes
  // to the even step 2, which is 1 + 2^-9. At the top, 65520 is midway between 65504 and the next
  // step, 65536, which no half can hold, so it becomes infinity while 65519 still rounds down. At
  // the bottom, 2^-24 is the smallest nonzero half: 2^-25 ties to zero, but 3 * 2^-26 is three
  // quarters of a step and rounds up.
  const std::vector<Case> cases = {
      {0.0f, 0x0000, 0.0f},
      {-0.0f, 0x8000, -0.0f},
      {1.0f, 0x3C00, 1.0f},
      {-2.0f, 0xC000, -2.0f},
      {0.5f, 0x3800, 0.5f},
      {1.0f + std::ldexp(1.0f, -11), 0x3C00, 1.0f},                       // tie, even below
      {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02, 1.0f + std::ldexp(1.0f, -9)},  // tie, even above
      {65504.0f, 0x7BFF, 65504.0f},
      {65519.0f, 0x7BFF, 65504.0f},
      {65520.0f, 0x7C00, inf},
      {1e10f, 0x7C00, inf},
      {-inf, 0xFC00, -inf},
      {std::ldexp(1.0f, -14), 0x0400, std::ldexp(1.0f, -14)},
      {std::ldexp(1.0f, -24), 0x0001, std::ldexp(1.0f, -24)},
      {std::ldexp(1.0f, -25), 0x0000, 0.0f},                              // tie to zero
      {std::ldexp(3.0f, -26), 0x0001, std::ldexp(1.0f, -24)},
      {std::ldexp(3.0f, -25), 0x0002, std::ldexp(1.0f, -23)},            // tie, even above
      {std::ldexp(1023.0f, -24), 0x03FF, std::ldexp(1023.0f, -24)},
      {Bits(0x7FC00000u), 0x7E00, Bits(0x7FC00000u)},
  };
  ASSERT_FALSE(cases.empty());
  const int n = static_cast<int>(cases.size());
  MNN::Tensor packed(4, MNN::Tensor::CAFFE);
  ASSERT_TRUE(packed.reshapeOwned({1, n, 1, 1}, MNN::Tensor::Packing::C8Half));
  EXPECT_EQ(packed.getDimensionType(), MNN::Tensor::CAFFE_C4);
  // Channels are padded to a multiple of 8 at 2 bytes each: the 19 cases take 24 channels, or 48
  // bytes.
  EXPECT_EQ(packed.size(), (n + 7) / 8 * 8 * 2);
  std::vector<float> values;
  for (const Case& c : cases) values.push_back(c.value);
  std::unique_ptr<MNN::Tensor> host(MNN::Tensor::create<float>({1, n, 1, 1}, values.data(), MNN::Tensor::CAFFE));
  ASSERT_TRUE(packed.copyFromHostTensor(host.get()));
  // No case expects -7, so an element the copy back skips would show up.
  std::vector<float> back(values.size(), -7.0f);
  std::unique_ptr<MNN::Tensor> out(MNN::Tensor::create<float>({1, n, 1, 1}, back.data(), MNN::Tensor::CAFFE));
  ASSERT_TRUE(packed.copyToHostTensor(out.get()));
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(::testing::Message() << "value " << cases[k].value);
    // With a single pixel, channel k sits at index k, so no group arithmetic is needed.
    EXPECT_EQ(packed.host<uint16_t>()[k], cases[k].half);
    // NaN compares unequal even to itself, so it needs its own check.
    if (std::isnan(cases[k].back)) {
      EXPECT_TRUE(std::isnan(back[k]));
    } else {
      EXPECT_EQ(back[k], cases[k].back);
      // 0.0 == -0.0 holds, so only the sign bit shows that a negative zero survived.
      EXPECT_EQ(std::signbit(back[k]), std::signbit(cases[k].back));
    }
  }
  // The pad channels of the last group stay zero.
  for (int k = n; k < (n + 7) / 8 * 8; ++k) EXPECT_EQ(packed.host<uint16_t>()[k], 0);
}

// NC4HW4: channel c of pixel i at ((c / 4) * plane + i) * 4 + c % 4, pads zero.
TEST(MnnStandInTensor, FloatPackingGroupsFourChannelsPerPixel) {
  const std::vector<int> shape = {2, 6, 2, 3};
  MNN::Tensor packed(4, MNN::Tensor::CAFFE);
  ASSERT_TRUE(packed.reshapeOwned(shape, MNN::Tensor::Packing::C4Float));
  // size() counts the padding, 6 channels rounded up to 8, in bytes; elementSize() counts only the
  // 72 real values.
  EXPECT_EQ(packed.size(), 2 * 8 * 6 * 4);
  EXPECT_EQ(packed.elementSize(), 72);
  std::vector<float> nchw(72);
  // Values are distinct and nonzero, so a misplaced element can't pass for its neighbour or for
  // padding.
  for (size_t k = 0; k < nchw.size(); ++k) nchw[k] = static_cast<float>(k) + 0.25f;
  std::unique_ptr<MNN::Tensor> host(MNN::Tensor::create<float>(shape, nchw.data(), MNN::Tensor::CAFFE));
  ASSERT_TRUE(packed.copyFromHostTensor(host.get()));
  const float* p = packed.host<float>();
  for (int n = 0; n < 2; ++n)
    for (int c = 0; c < 8; ++c)
      for (int i = 0; i < 6; ++i) {
        // Each batch takes two groups of four channels. For n = 1, c = 5, i = 2 the index is ((2 +
        // 1) * 6 + 2) * 4 + 1 = 81, which must hold nchw[68], that is 68.25.
        const float stored = p[((n * 2 + c / 4) * 6 + i) * 4 + c % 4];
        EXPECT_EQ(stored, c < 6 ? nchw[static_cast<size_t>((n * 6 + c) * 6 + i)] : 0.0f) << n << " " << c << " " << i;
      }
  std::vector<float> back(72);
  std::unique_ptr<MNN::Tensor> out(MNN::Tensor::create<float>(shape, back.data(), MNN::Tensor::CAFFE));
  ASSERT_TRUE(packed.copyToHostTensor(out.get()));
  EXPECT_EQ(back, nchw);
}

TEST(MnnStandInTensor, HostTensorsOverCallerMemoryAndTheirChecks) {
  std::vector<float> data(24, 1.0f);
  std::unique_ptr<MNN::Tensor> wrap(MNN::Tensor::create<float>({1, 2, 3, 4}, data.data(), MNN::Tensor::CAFFE));
  ASSERT_NE(wrap, nullptr);
  // The tensor points at the caller's vector, which therefore has to outlive it.
  EXPECT_EQ(wrap->host<float>(), data.data());
  EXPECT_EQ(wrap->elementSize(), 24);
  EXPECT_EQ(wrap->size(), 96);
  EXPECT_EQ(wrap->batch(), 1);
  EXPECT_EQ(wrap->channel(), 2);
  EXPECT_EQ(wrap->height(), 3);
  EXPECT_EQ(wrap->width(), 4);
  EXPECT_EQ(wrap->getDimensionType(), MNN::Tensor::CAFFE);
  std::unique_ptr<MNN::Tensor> own(MNN::Tensor::create<float>({24}));
  ASSERT_NE(own, nullptr);
  // Without caller data the tensor allocates its own storage, filled with zeros.
  EXPECT_EQ(own->host<float>()[23], 0.0f);
  // The shapes differ, {24} against {1, 2, 3, 4}, yet the copy succeeds because both hold 24
  // elements.
  EXPECT_TRUE(own->copyFromHostTensor(wrap.get()));
  EXPECT_EQ(own->host<float>()[23], 1.0f);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MNN::Tensor::create<float>({1, -2, 3}), nullptr);
  // The product is 2^33 elements, which would wrap to 0 in 32 bits; creation must fail instead.
  EXPECT_EQ(MNN::Tensor::create<float>({65536, 65536, 2}), nullptr);
  std::unique_ptr<MNN::Tensor> small(MNN::Tensor::create<float>({1, 2, 3}));
  EXPECT_FALSE(small->copyFromHostTensor(wrap.get()));
  EXPECT_FALSE(wrap->copyToHostTensor(small.get()));
  EXPECT_FALSE(small->copyFromHostTensor(nullptr));
  // An NHWC host tensor is refused, not read as NCHW.
  MNN::Tensor packed(4, MNN::Tensor::CAFFE);
  ASSERT_TRUE(packed.reshapeOwned({1, 2, 3, 4}, MNN::Tensor::Packing::C4Float));
  // This shape also has 24 elements, so only the layout can cause the refusals below. Without an
  // explicit type, create gives TENSORFLOW.
  std::unique_ptr<MNN::Tensor> nhwc(MNN::Tensor::create<float>({1, 3, 4, 2}, data.data()));
  EXPECT_EQ(nhwc->getDimensionType(), MNN::Tensor::TENSORFLOW);
  EXPECT_FALSE(packed.copyFromHostTensor(nhwc.get()));
  EXPECT_FALSE(packed.copyToHostTensor(nhwc.get()));
  // The same packed tensor still accepts an NCHW source after the refusals.
  EXPECT_TRUE(packed.copyFromHostTensor(wrap.get()));
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("6 elements for"), std::string::npos) << lines;
  EXPECT_NE(lines.find("NHWC host tensors are not supported"), std::string::npos) << lines;
  // Both wrap and nhwc point at data, so this shows that the refused copies left its first value
  // alone.
  EXPECT_EQ(data[0], 1.0f);
}

}  // namespace
