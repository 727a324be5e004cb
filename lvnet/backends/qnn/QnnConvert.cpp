#include "lvnet/backends/qnn/QnnConvert.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "lvnet/imgproc/ColorKernels.h"

// Every kernel body below is written once, as plain loops, and compiled twice: for the
// baseline and, called only where the CPU has it, for AVX2, where blocks of intrinsics take
// the dense cases first. Every form gives the formulas' values.
#define LV_QNN_BODY inline __attribute__((always_inline))
#define LV_QNN_AVX2 __attribute__((target("avx2")))

namespace LVNet {

namespace {

// Values per step of the float-to-fixed loops: whole vector registers of either form.
constexpr int32_t kBlock = 16;

// The code nearest `value`, halves away from zero, clamped to [0, Max]; not-a-number gives 0.
template <int32_t Max>
inline int32_t ClampRound(double value) {
  const double rounded = std::round(value);
  return rounded > 0.0 ? (rounded < Max ? static_cast<int32_t>(rounded) : Max) : 0;
}

// A double rounded to the nearest float; beyond the float range, the infinity of its sign.
double ThroughSingle(double value) {
  if (std::fabs(value) > std::numeric_limits<float>::max()) {
    // Values that round down to the largest float stay finite.
    const double largest = std::numeric_limits<float>::max();
    const double half = std::ldexp(1.0, std::numeric_limits<float>::max_exponent -
                                            std::numeric_limits<float>::digits - 1);
    if (std::fabs(value) < largest + half) return value < 0.0 ? -largest : largest;
    return value < 0.0 ? -std::numeric_limits<double>::infinity()
                       : std::numeric_limits<double>::infinity();
  }
  return static_cast<float>(value);  // not-a-number stays one
}

bool PixelShapeOk(const void* src, int32_t srcChannels, int64_t pixels, int32_t channels,
                  const void* dst) {
  if (src == nullptr || dst == nullptr || pixels < 0) return false;
  if (channels != 1 && channels != 3 && channels != 4) return false;
  return srcChannels >= (channels == 1 ? 1 : 3);
}

// ---- Pixels through a function of the byte alone -------------------------------------------

// What each byte becomes under a uniform requantisation: the exact table, and, when one
// reproduces all 256 entries, a float multiply-add truncated after clamping that the vector
// units evaluate in place of a table load per byte.
template <typename Q>
struct ByteMap {
  Q table[256];
  float mul = 0.0f;
  float add = 0.0f;
  bool affine = false;
};

template <typename Q, int32_t Max>
LV_QNN_BODY Q AffineCode(uint8_t byte, float mul, float add) {
  float y = static_cast<float>(byte) * mul + add;
  y = y > 0.0f ? y : 0.0f;
  y = y < static_cast<float>(Max) ? y : static_cast<float>(Max);
  return static_cast<Q>(static_cast<int32_t>(y));
}

template <typename Q, int32_t Max>
bool AffineReproduces(const ByteMap<Q>& map, float mul, float add) {
  for (int32_t b = 0; b < 256; ++b) {
    if (AffineCode<Q, Max>(static_cast<uint8_t>(b), mul, add) != map.table[b]) return false;
  }
  return true;
}

template <typename Q, int32_t Max>
void BuildByteMap(const QnnUniformMap& uniform, ByteMap<Q>* map) {
  const double levels = Max;
  for (int32_t b = 0; b < 256; ++b) {
    map->table[b] = static_cast<Q>(
        ClampRound<Max>((static_cast<double>(b) - uniform.zero) * levels * uniform.ratio));
  }
  // The multiply-add of the exact slope, with half a code added so that truncation rounds;
  // a few neighbouring floats are tried where single precision lands an entry on the wrong
  // side of a half.
  const double slope = levels * uniform.ratio;
  const double intercept = -uniform.zero * slope + 0.5;
  if (!std::isfinite(slope) || !std::isfinite(intercept) || std::fabs(slope) > 1e30 ||
      std::fabs(intercept) > 1e30) {
    return;
  }
  const float mul0 = static_cast<float>(slope);
  const float add0 = static_cast<float>(intercept);
  constexpr float kUp = std::numeric_limits<float>::infinity();
  for (int32_t mulStep : {0, 1, -1, 2, -2}) {
    float mul = mul0;
    for (int32_t s = 0; s < (mulStep < 0 ? -mulStep : mulStep); ++s) {
      mul = std::nextafter(mul, mulStep < 0 ? -kUp : kUp);
    }
    for (int32_t addStep = 0; addStep <= 16; ++addStep) {
      // 0, +1, -1, +2, -2 ... floats away from the exact intercept.
      const int32_t steps = (addStep + 1) / 2;
      float add = add0;
      for (int32_t s = 0; s < steps; ++s) add = std::nextafter(add, addStep % 2 ? kUp : -kUp);
      if (AffineReproduces<Q, Max>(*map, mul, add)) {
        map->mul = mul;
        map->add = add;
        map->affine = true;
        return;
      }
    }
  }
}

template <typename Q, int32_t Max>
LV_QNN_BODY void MapPixelsBody(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                               int32_t channels, const ByteMap<Q>& map, Q* dst) {
  const Q fourth = map.table[0];
  const float mul = map.mul;
  const float add = map.add;
  const Q* table = map.table;
  if (channels == 4 && srcChannels == 4) {
    if (map.affine) {
      for (int64_t p = 0; p < pixels; ++p) {
        dst[4 * p + 0] = AffineCode<Q, Max>(src[4 * p + 0], mul, add);
        dst[4 * p + 1] = AffineCode<Q, Max>(src[4 * p + 1], mul, add);
        dst[4 * p + 2] = AffineCode<Q, Max>(src[4 * p + 2], mul, add);
        dst[4 * p + 3] = fourth;
      }
    } else {
      for (int64_t p = 0; p < pixels; ++p) {
        dst[4 * p + 0] = table[src[4 * p + 0]];
        dst[4 * p + 1] = table[src[4 * p + 1]];
        dst[4 * p + 2] = table[src[4 * p + 2]];
        dst[4 * p + 3] = fourth;
      }
    }
    return;
  }
  if (channels == srcChannels) {
    // One channel, or three from three: one run of bytes.
    const int64_t count = pixels * channels;
    if (map.affine) {
      for (int64_t i = 0; i < count; ++i) dst[i] = AffineCode<Q, Max>(src[i], mul, add);
    } else {
      for (int64_t i = 0; i < count; ++i) dst[i] = table[src[i]];
    }
    return;
  }
  const int32_t read = channels == 1 ? 1 : 3;
  for (int64_t p = 0; p < pixels; ++p) {
    const uint8_t* in = src + p * srcChannels;
    Q* out = dst + p * channels;
    for (int32_t k = 0; k < read; ++k) out[k] = table[in[k]];
    if (channels == 4) out[3] = fourth;
  }
}

// Whole blocks of 32 bytes of the affine form with AVX2, every fourth value replaced by
// `fourth` when `fourth` is not negative; returns how many values were written.
LV_QNN_AVX2 int64_t AffineBytesAvx2(const uint8_t* src, int64_t count, float mul, float add,
                                    int32_t fourth, uint8_t* dst) {
  const __m256 vmul = _mm256_set1_ps(mul);
  const __m256 vadd = _mm256_set1_ps(add);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(255.0f);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i every4 = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i fill = _mm256_set1_epi8(static_cast<char>(fourth < 0 ? 0 : fourth));
  int64_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i q[4];
    for (int32_t j = 0; j < 4; ++j) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i + 8 * j));
      __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
      f = _mm256_add_ps(_mm256_mul_ps(f, vmul), vadd);
      f = _mm256_min_ps(_mm256_max_ps(f, zero), top);
      q[j] = _mm256_cvttps_epi32(f);
    }
    // Packing works per 128-bit lane; the permutation puts the 4-byte groups back in order.
    __m256i out = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]),
                                      _mm256_packs_epi32(q[2], q[3]));
    out = _mm256_permutevar8x32_epi32(out, order);
    if (fourth >= 0) out = _mm256_blendv_epi8(out, fill, every4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
  }
  return i;
}

// The same for 16-bit codes, 16 values a block.
LV_QNN_AVX2 int64_t AffineWordsAvx2(const uint8_t* src, int64_t count, float mul, float add,
                                    int32_t fourth, uint16_t* dst) {
  const __m256 vmul = _mm256_set1_ps(mul);
  const __m256 vadd = _mm256_set1_ps(add);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(65535.0f);
  const __m256i fill = _mm256_set1_epi16(static_cast<int16_t>(fourth < 0 ? 0 : fourth));
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m256i q[2];
    for (int32_t j = 0; j < 2; ++j) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i + 8 * j));
      __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
      f = _mm256_add_ps(_mm256_mul_ps(f, vmul), vadd);
      f = _mm256_min_ps(_mm256_max_ps(f, zero), top);
      q[j] = _mm256_cvttps_epi32(f);
    }
    __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi32(q[0], q[1]), 0xD8);
    if (fourth >= 0) out = _mm256_blend_epi16(out, fill, 0x88);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
  }
  return i;
}

// The vector blocks where the pixels are dense, then the portable body for the rest.
template <typename Q, int32_t Max, typename Blocks>
LV_QNN_BODY void MapPixelsWideBody(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                                   int32_t channels, const ByteMap<Q>& map, Q* dst,
                                   Blocks blocks) {
  int64_t done = 0;
  if (map.affine && (channels == srcChannels || (channels == 4 && srcChannels == 4))) {
    const int32_t fourth = channels == 4 ? map.table[0] : -1;
    done = blocks(src, pixels * channels, map.mul, map.add, fourth, dst) / channels;
  }
  MapPixelsBody<Q, Max>(src + done * srcChannels, srcChannels, pixels - done, channels, map,
                        dst + done * channels);
}

void MapPixels8Plain(const uint8_t* src, int32_t srcChannels, int64_t pixels, int32_t channels,
                     const ByteMap<uint8_t>& map, uint8_t* dst) {
  MapPixelsBody<uint8_t, 255>(src, srcChannels, pixels, channels, map, dst);
}
LV_QNN_AVX2 void MapPixels8Wide(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                                int32_t channels, const ByteMap<uint8_t>& map, uint8_t* dst) {
  MapPixelsWideBody<uint8_t, 255>(src, srcChannels, pixels, channels, map, dst,
                                  AffineBytesAvx2);
}
void MapPixels16Plain(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                      int32_t channels, const ByteMap<uint16_t>& map, uint16_t* dst) {
  MapPixelsBody<uint16_t, 65535>(src, srcChannels, pixels, channels, map, dst);
}
LV_QNN_AVX2 void MapPixels16Wide(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                                 int32_t channels, const ByteMap<uint16_t>& map,
                                 uint16_t* dst) {
  MapPixelsWideBody<uint16_t, 65535>(src, srcChannels, pixels, channels, map, dst,
                                     AffineWordsAvx2);
}

// ---- Pixels to floats ----------------------------------------------------------------------

LV_QNN_BODY void PixelsToFloatBody(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                                   int32_t channels, const float* mean, const float* scale,
                                   float* dst) {
  const float m0 = mean[0];
  const float s0 = scale[0];
  if (channels == 1) {
    if (srcChannels == 1) {
      for (int64_t p = 0; p < pixels; ++p) dst[p] = (static_cast<float>(src[p]) - m0) * s0;
    } else {
      for (int64_t p = 0; p < pixels; ++p) {
        dst[p] = (static_cast<float>(src[p * srcChannels]) - m0) * s0;
      }
    }
    return;
  }
  const float m1 = mean[1];
  const float m2 = mean[2];
  const float s1 = scale[1];
  const float s2 = scale[2];
  if (channels == 3 && srcChannels == 3) {
    for (int64_t p = 0; p < pixels; ++p) {
      dst[3 * p + 0] = (static_cast<float>(src[3 * p + 0]) - m0) * s0;
      dst[3 * p + 1] = (static_cast<float>(src[3 * p + 1]) - m1) * s1;
      dst[3 * p + 2] = (static_cast<float>(src[3 * p + 2]) - m2) * s2;
    }
    return;
  }
  if (channels == 4 && srcChannels == 4) {
    for (int64_t p = 0; p < pixels; ++p) {
      dst[4 * p + 0] = (static_cast<float>(src[4 * p + 0]) - m0) * s0;
      dst[4 * p + 1] = (static_cast<float>(src[4 * p + 1]) - m1) * s1;
      dst[4 * p + 2] = (static_cast<float>(src[4 * p + 2]) - m2) * s2;
      dst[4 * p + 3] = 0.0f;
    }
    return;
  }
  for (int64_t p = 0; p < pixels; ++p) {
    const uint8_t* in = src + p * srcChannels;
    float* out = dst + p * channels;
    out[0] = (static_cast<float>(in[0]) - m0) * s0;
    out[1] = (static_cast<float>(in[1]) - m1) * s1;
    out[2] = (static_cast<float>(in[2]) - m2) * s2;
    if (channels == 4) out[3] = 0.0f;
  }
}

void PixelsToFloatPlain(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                        int32_t channels, const float* mean, const float* scale, float* dst) {
  PixelsToFloatBody(src, srcChannels, pixels, channels, mean, scale, dst);
}
LV_QNN_AVX2 void PixelsToFloatWide(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                                   int32_t channels, const float* mean, const float* scale,
                                   float* dst) {
  PixelsToFloatBody(src, srcChannels, pixels, channels, mean, scale, dst);
}

// ---- Floats to fixed point -----------------------------------------------------------------

// The exact double formula, and a cheaper estimate t = (v - a) * c + 1/2 in T whose floor is
// the code wherever t lies farther than `margin` from a whole number: margin bounds the
// estimate's error (a few units in the last place of T of the largest terms), so a block with
// any value closer than that goes through the exact formula instead.
template <typename T, int32_t Max>
struct FixedFromFloat {
  double a = 0.0;  // o_q * s_q
  double d = 0.0;  // (o_q + Max) * s_q - o_q * s_q
  T estA = 0;
  T estC = 0;
  T estB = 0;  // 1/2 - a * c
  T margin = 0;
  bool estimate = false;

  FixedFromFloat(float modelScale, int32_t modelOffset) {
    const double s = modelScale;
    const double o = modelOffset;
    a = o * s;
    d = (o + Max) * s - a;
    const double c = static_cast<double>(Max) / d;
    const double unit = std::ldexp(1.0, -(std::numeric_limits<T>::digits - 2));
    const double bound = unit * (std::fabs(c * a) + 4.0 * (Max + 5.0));
    // Far inside T's range, so that neither the estimate's terms nor its products overflow.
    constexpr double kLimit = 1e30;
    estimate = std::fabs(a) < kLimit && std::fabs(c) < kLimit && bound < 0.25;
    if (estimate) {
      estA = static_cast<T>(a);
      estC = static_cast<T>(c);
      estB = static_cast<T>(0.5 - a * c);
      margin = static_cast<T>(bound);
    }
  }

  int32_t Exact(float v) const {
    return ClampRound<Max>((static_cast<double>(v) - a) * static_cast<double>(Max) / d);
  }
};

template <typename Q, typename T, int32_t Max>
LV_QNN_BODY void FloatToFixedBody(const float* src, int64_t count,
                                  const FixedFromFloat<T, Max>& f, Q* dst) {
  int64_t i = 0;
  if (f.estimate) {
    const T a = f.estA;
    const T c = f.estC;
    const T low = f.margin;
    const T high = T(1) - f.margin;
    // Clamping to [1/2, Max + 1/2] keeps clamped codes away from the whole numbers.
    const T bottom = T(0.5);
    const T top = T(Max) + T(0.5);
    for (; i + kBlock <= count; i += kBlock) {
      int32_t code[kBlock];
      int32_t unsure = 0;
      for (int32_t j = 0; j < kBlock; ++j) {
        T t = (static_cast<T>(src[i + j]) - a) * c + T(0.5);
        t = t > bottom ? t : bottom;  // not-a-number too
        t = t < top ? t : top;
        const int32_t whole = static_cast<int32_t>(t);
        const T frac = t - static_cast<T>(whole);
        unsure |= static_cast<int32_t>(frac < low) | static_cast<int32_t>(frac > high);
        code[j] = whole;
      }
      if (unsure != 0) {
        for (int32_t j = 0; j < kBlock; ++j) dst[i + j] = static_cast<Q>(f.Exact(src[i + j]));
      } else {
        for (int32_t j = 0; j < kBlock; ++j) dst[i + j] = static_cast<Q>(code[j]);
      }
    }
  }
  for (; i < count; ++i) dst[i] = static_cast<Q>(f.Exact(src[i]));
}

// Codes 0 to Max of 16 values in 32-bit lanes, packed per 128-bit lane and put back in order.
template <typename Q>
LV_QNN_AVX2 inline void StoreCodes(__m256i first, __m256i second, Q* dst) {
  if (sizeof(Q) == 1) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words),
                                           _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
  } else {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), words);
  }
}

// One block of kBlock values by the estimate in double, or by the exact formula where a value
// lies too close to a whole number for it. Kept out of line: it is the rare road.
template <typename Q, int32_t Max>
LV_QNN_AVX2 __attribute__((noinline)) void DoubleBlockAvx2(const float* src,
                                                           const FixedFromFloat<double, Max>& f,
                                                           Q* dst) {
  const __m256d a = _mm256_set1_pd(f.estA);
  const __m256d c = _mm256_set1_pd(f.estC);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d top = _mm256_set1_pd(Max + 0.5);
  const __m256d low = _mm256_set1_pd(f.margin);
  const __m256d high = _mm256_set1_pd(1.0 - f.margin);
  __m128i whole[4];
  __m256d unsure = _mm256_setzero_pd();
  for (int32_t j = 0; j < 4; ++j) {
    const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(src + 4 * j));
    __m256d t = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(v, a), c), half);
    t = _mm256_min_pd(_mm256_max_pd(t, half), top);  // not-a-number becomes 1/2
    whole[j] = _mm256_cvttpd_epi32(t);
    const __m256d frac = _mm256_sub_pd(t, _mm256_cvtepi32_pd(whole[j]));
    unsure = _mm256_or_pd(unsure, _mm256_or_pd(_mm256_cmp_pd(frac, low, _CMP_LT_OQ),
                                               _mm256_cmp_pd(frac, high, _CMP_GT_OQ)));
  }
  if (_mm256_movemask_pd(unsure) != 0) {
    for (int32_t j = 0; j < kBlock; ++j) dst[j] = static_cast<Q>(f.Exact(src[j]));
    return;
  }
  StoreCodes(_mm256_set_m128i(whole[1], whole[0]), _mm256_set_m128i(whole[3], whole[2]), dst);
}

// The estimate of FloatToFixedBody with AVX2, kBlock values a block: first in single
// precision, then, for a block with a value too close to a whole number for that, in double,
// and last through the exact formula. Returns the values done.
template <typename Q, int32_t Max>
LV_QNN_AVX2 int64_t FloatToFixedBlocksAvx2(const float* src, int64_t count,
                                           const FixedFromFloat<float, Max>& g,
                                           const FixedFromFloat<double, Max>& f, Q* dst) {
  if (!f.estimate) return 0;
  int64_t i = 0;
  // A margin this wide (16-bit codes) would send most blocks on to double precision anyway.
  if (!g.estimate || g.margin >= 0.001f) {
    for (; i + kBlock <= count; i += kBlock) DoubleBlockAvx2(src + i, f, dst + i);
    return i;
  }
  const __m256 sc = _mm256_set1_ps(g.estC);
  const __m256 sb = _mm256_set1_ps(g.estB);
  const __m256 stop = _mm256_set1_ps(Max + 0.5f);
  const __m256 smargin = _mm256_set1_ps(g.margin);
  for (; i + 2 * kBlock <= count; i += 2 * kBlock) {
    // t = v * c + (1/2 - a * c), limited to Max + 1/2 from above. Sure where t - margin and
    // t + margin truncate alike: a whole k >= 1 is the floor of the exact value too; 0 or
    // less (not-a-number and the far negative give the lowest integer) packs to code 0, which
    // is the code of every exact value below 1.
    __m256i wide[4];
    __m256i unsure[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int32_t j = 0; j < 4; ++j) {
      const __m256 v = _mm256_loadu_ps(src + i + 8 * j);
      const __m256 t = _mm256_min_ps(stop, _mm256_add_ps(_mm256_mul_ps(v, sc), sb));
      wide[j] = _mm256_cvttps_epi32(_mm256_sub_ps(t, smargin));
      const __m256i above = _mm256_cvttps_epi32(_mm256_add_ps(t, smargin));
      unsure[j / 2] = _mm256_or_si256(unsure[j / 2], _mm256_xor_si256(wide[j], above));
    }
    const bool sureLo = _mm256_testz_si256(unsure[0], unsure[0]) != 0;
    const bool sureHi = _mm256_testz_si256(unsure[1], unsure[1]) != 0;
    if (sizeof(Q) == 1 && sureLo && sureHi) {
      const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
      const __m256i bytes = _mm256_permutevar8x32_epi32(
          _mm256_packus_epi16(_mm256_packs_epi32(wide[0], wide[1]),
                              _mm256_packs_epi32(wide[2], wide[3])),
          order);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), bytes);
      continue;
    }
    if (sureLo) {
      StoreCodes(wide[0], wide[1], dst + i);
    } else {
      DoubleBlockAvx2(src + i, f, dst + i);
    }
    if (sureHi) {
      StoreCodes(wide[2], wide[3], dst + i + kBlock);
    } else {
      DoubleBlockAvx2(src + i + kBlock, f, dst + i + kBlock);
    }
  }
  for (; i + kBlock <= count; i += kBlock) DoubleBlockAvx2(src + i, f, dst + i);
  return i;
}

// ---- Floats to 8-bit codes with fused multiply-add -----------------------------------------
//
// Where the CPU fuses multiply and add, 8-bit codes come from one rounding per value:
//
//   w = fma(v, c * 2^16, (1/2 + m - a * c) * 2^16),   n = trunc(w),   code = n >> 16,
//
// the constants rounded to float and scaled by a power of two (exact), the code clamped to
// [0, 255] by the saturating packs. Why this is the double formula's code wherever the low 16
// bits of n are at least 2M, m = M / 2^16:
// - Let T = (v - a) * c + 1/2, a and c the double formula's constants taken as exact reals.
//   Where |T| <= 257, the rounded constants and the one rounding of w keep |w / 2^16 - (T + m)|
//   below E = 2^-24 * (515.5 + 2 |a c|) * (1 + 2^-20) + 2^-50 * (|a c| + 1), and the double
//   formula's own result lies within 2^-43 of T - 1/2. M is chosen with m > E + 2^-40.
// - n >= 0 with low bits of at least 2M: w / 2^16 - m lies in [k + m, k + 1 - m) for
//   k = n >> 16, so T and the formula's result plus 1/2 lie inside (k, k + 1): the formula
//   rounds to k too.
// - n < 0 gives 0, and then T < 0, so the formula gives 0 too.
// - Where |T| > 257 the formula gives 0 or 255, and w, for the margins allowed here, lies far
//   beyond the range on the same side.
// - Values cvtt cannot convert (beyond 2^15 in code units, infinite, not-a-number) come out
//   as the lowest integer, whose low bits are 0.
// A block of 32 with any low bits below 2M goes through the double-precision road instead.
struct FusedFixed8 {
  float c16 = 0.0f;
  float b16 = 0.0f;
  int32_t twiceM = 0;  // 2M, the least sure low 16 bits
  bool usable = false;

  explicit FusedFixed8(const FixedFromFloat<double, 255>& f) {
    if (!f.estimate) return;
    const double c = f.estC;
    const double ac = std::fabs(f.estA * c);
    const double bound = std::ldexp(515.5 + 2.0 * ac, -24) * (1.0 + std::ldexp(1.0, -20)) +
                         std::ldexp(ac + 1.0, -50) + std::ldexp(1.0, -40);
    const double units = std::floor(std::ldexp(bound, 16)) + 1.0;
    // Wider margins would send most blocks on to double precision anyway.
    if (!(units <= 64.0)) return;
    const double m = std::ldexp(units, -16);
    c16 = static_cast<float>(std::ldexp(static_cast<double>(static_cast<float>(c)), 16));
    b16 = static_cast<float>(
        std::ldexp(static_cast<double>(static_cast<float>(0.5 + m - f.estA * c)), 16));
    twiceM = static_cast<int32_t>(2.0 * units);
    usable = std::isfinite(c16) && std::isfinite(b16) && c16 != 0.0f;
  }
};

bool FmaAvailable() {
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available;
}

// 32 values a step; a block with any unsure value goes through DoubleBlockAvx2 in two halves.
// Returns the values done.
__attribute__((target("avx2,fma"))) int64_t FusedFixed8Blocks(
    const float* src, int64_t count, const FusedFixed8& g, const FixedFromFloat<double, 255>& f,
    uint8_t* dst) {
  const __m256 c16 = _mm256_set1_ps(g.c16);
  const __m256 b16 = _mm256_set1_ps(g.b16);
  // Low words at least 2M, high words (the codes) anything.
  const __m256i least = _mm256_set1_epi32(g.twiceM);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int64_t i = 0;
  for (; i + 2 * kBlock <= count; i += 2 * kBlock) {
    __m256i n[4];
    __m256i low = _mm256_set1_epi32(-1);
    for (int32_t j = 0; j < 4; ++j) {
      const __m256 v = _mm256_loadu_ps(src + i + 8 * j);
      n[j] = _mm256_cvttps_epi32(_mm256_fmadd_ps(v, c16, b16));
      low = _mm256_min_epu16(low, n[j]);
    }
    const __m256i sure = _mm256_cmpeq_epi16(_mm256_max_epu16(low, least), low);
    if (_mm256_movemask_epi8(sure) != -1) {
      DoubleBlockAvx2(src + i, f, dst + i);
      DoubleBlockAvx2(src + i + kBlock, f, dst + i + kBlock);
      continue;
    }
    const __m256i words01 = _mm256_packs_epi32(_mm256_srai_epi32(n[0], 16),
                                               _mm256_srai_epi32(n[1], 16));
    const __m256i words23 = _mm256_packs_epi32(_mm256_srai_epi32(n[2], 16),
                                               _mm256_srai_epi32(n[3], 16));
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words01, words23), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), bytes);
  }
  for (; i + kBlock <= count; i += kBlock) DoubleBlockAvx2(src + i, f, dst + i);
  return i;
}

void FloatToFixed8Plain(const float* src, int64_t count, const FixedFromFloat<double, 255>& f,
                        uint8_t* dst) {
  FloatToFixedBody<uint8_t, double, 255>(src, count, f, dst);
}
LV_QNN_AVX2 void FloatToFixed8Wide(const float* src, int64_t count,
                                   const FixedFromFloat<float, 255>& g,
                                   const FixedFromFloat<double, 255>& f, uint8_t* dst) {
  const int64_t done = FloatToFixedBlocksAvx2(src, count, g, f, dst);
  FloatToFixedBody<uint8_t, double, 255>(src + done, count - done, f, dst + done);
}
void FloatToFixed16Plain(const float* src, int64_t count,
                         const FixedFromFloat<double, 65535>& f, uint16_t* dst) {
  FloatToFixedBody<uint16_t, double, 65535>(src, count, f, dst);
}
LV_QNN_AVX2 void FloatToFixed16Wide(const float* src, int64_t count,
                                    const FixedFromFloat<float, 65535>& g,
                                    const FixedFromFloat<double, 65535>& f, uint16_t* dst) {
  const int64_t done = FloatToFixedBlocksAvx2(src, count, g, f, dst);
  FloatToFixedBody<uint16_t, double, 65535>(src + done, count - done, f, dst + done);
}

// ---- Fixed point to float planes -----------------------------------------------------------

// One image; Channels 0 means `channels` known only at run time.
template <typename Q, int32_t Channels>
LV_QNN_BODY void DequantizeImage(const Q* src, int64_t plane, int32_t channels, float scale,
                                 int32_t offset, float* dst, int64_t first = 0) {
  const int32_t c = Channels > 0 ? Channels : channels;
  for (int64_t p = first; p < plane; ++p) {
    const Q* in = src + p * c;
    for (int32_t k = 0; k < c; ++k) {
      dst[k * plane + p] = scale * static_cast<float>(static_cast<int32_t>(in[k]) + offset);
    }
  }
}

template <typename Q>
LV_QNN_BODY void DequantizeBody(const Q* src, int64_t images, int64_t plane, int32_t channels,
                                float scale, int32_t offset, float* dst) {
  const int64_t imageValues = plane * channels;
  for (int64_t i = 0; i < images; ++i) {
    const Q* in = src + i * imageValues;
    float* out = dst + i * imageValues;
    switch (channels) {
      case 1: DequantizeImage<Q, 1>(in, plane, 1, scale, offset, out); break;
      case 2: DequantizeImage<Q, 2>(in, plane, 2, scale, offset, out); break;
      case 3: DequantizeImage<Q, 3>(in, plane, 3, scale, offset, out); break;
      case 4: DequantizeImage<Q, 4>(in, plane, 4, scale, offset, out); break;
      case 5: DequantizeImage<Q, 5>(in, plane, 5, scale, offset, out); break;
      case 6: DequantizeImage<Q, 6>(in, plane, 6, scale, offset, out); break;
      case 7: DequantizeImage<Q, 7>(in, plane, 7, scale, offset, out); break;
      case 8: DequantizeImage<Q, 8>(in, plane, 8, scale, offset, out); break;
      default: DequantizeImage<Q, 0>(in, plane, channels, scale, offset, out); break;
    }
  }
}

LV_QNN_AVX2 inline void Transpose8(__m256 r[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
  const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
  const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
  const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

LV_QNN_AVX2 inline __m256i WidenCodes(const uint8_t* in) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
}
LV_QNN_AVX2 inline __m256i WidenCodes(const uint16_t* in) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
}

// Blocks of 8 pixels of 2 to 8 channels: pixel k's values, with whatever follows them up to
// 8, as row k of an 8 x 8 transpose, whose first `channels` rows are then the planes' next 8
// values. Stops where the last pixel's 8 would read past the image. Returns the pixels done.
template <typename Q>
LV_QNN_AVX2 int64_t DequantizeBlocksAvx2(const Q* src, int64_t plane, int32_t channels,
                                         float scale, int32_t offset, float* dst) {
  const __m256 vscale = _mm256_set1_ps(scale);
  const __m256i voffset = _mm256_set1_epi32(offset);
  const int64_t values = plane * channels;
  int64_t p = 0;
  for (; (p + 7) * channels + 8 <= values; p += 8) {
    const Q* in = src + p * channels;
    __m256 rows[8];
    for (int32_t k = 0; k < 8; ++k) {
      const __m256i sum = _mm256_add_epi32(WidenCodes(in + k * channels), voffset);
      rows[k] = _mm256_mul_ps(vscale, _mm256_cvtepi32_ps(sum));
    }
    Transpose8(rows);
    for (int32_t k = 0; k < channels; ++k) _mm256_storeu_ps(dst + k * plane + p, rows[k]);
  }
  return p;
}

template <typename Q>
void DequantizePlain(const Q* src, int64_t images, int64_t plane, int32_t channels, float scale,
                     int32_t offset, float* dst) {
  DequantizeBody(src, images, plane, channels, scale, offset, dst);
}
template <typename Q>
LV_QNN_AVX2 void DequantizeWide(const Q* src, int64_t images, int64_t plane, int32_t channels,
                                float scale, int32_t offset, float* dst) {
  if (channels < 2 || channels > 8) {
    DequantizeBody(src, images, plane, channels, scale, offset, dst);
    return;
  }
  const int64_t imageValues = plane * channels;
  for (int64_t i = 0; i < images; ++i) {
    const Q* in = src + i * imageValues;
    float* out = dst + i * imageValues;
    const int64_t done = DequantizeBlocksAvx2(in, plane, channels, scale, offset, out);
    DequantizeImage<Q, 0>(in, plane, channels, scale, offset, out, done);
  }
}

template <typename Q>
void Dequantize(const Q* src, int32_t batch, int32_t height, int32_t width, int32_t channels,
                float scale, int32_t offset, float* dst) {
  if (src == nullptr || dst == nullptr || batch < 1 || height < 1 || width < 1 || channels < 1) {
    return;
  }
  const int64_t plane = static_cast<int64_t>(height) * width;
  constexpr int64_t kMaxCode = std::numeric_limits<Q>::max();
  if (offset > std::numeric_limits<int32_t>::max() - kMaxCode) {
    // q + offset would leave 32 bits: sums in 64 bits, one value at a time.
    const int64_t imageValues = plane * channels;
    for (int64_t i = 0; i < batch; ++i) {
      for (int64_t p = 0; p < plane; ++p) {
        for (int32_t k = 0; k < channels; ++k) {
          const int64_t sum = static_cast<int64_t>(src[i * imageValues + p * channels + k]) + offset;
          dst[i * imageValues + k * plane + p] = scale * static_cast<float>(sum);
        }
      }
    }
    return;
  }
  if (Avx2Available()) {
    DequantizeWide(src, batch, plane, channels, scale, offset, dst);
  } else {
    DequantizePlain(src, batch, plane, channels, scale, offset, dst);
  }
}

}  // namespace

bool QnnIsUniform(const float mean[3], const float scale[3]) {
  if (mean == nullptr || scale == nullptr) return false;
  const double m0 = mean[0];
  const double s0 = scale[0];
  return std::fabs(m0 - mean[1]) < kQnnUniformTolerance &&
         std::fabs(m0 - mean[2]) < kQnnUniformTolerance &&
         std::fabs(s0 - scale[1]) < kQnnUniformTolerance &&
         std::fabs(s0 - scale[2]) < kQnnUniformTolerance;
}

QnnUniformMap QnnUniformMap8(float modelScale, int32_t modelOffset, float mean0, float scale0) {
  const double sq = modelScale;
  const double oq = modelOffset;
  QnnUniformMap map;
  map.zero = oq * sq / scale0 + mean0;
  map.ratio = ThroughSingle(scale0 / ((oq + 255.0) * sq - oq * sq));
  return map;
}

QnnUniformMap QnnUniformMap16(float modelScale, int32_t modelOffset, float mean0,
                              float scale0) {
  const double sq = modelScale;
  const double oq = modelOffset;
  QnnUniformMap map;
  map.zero = oq * sq / scale0 + mean0;
  map.ratio = scale0 / ((oq + 65535.0) * sq - oq * sq);
  return map;
}

bool QnnIsExactMatch(const QnnUniformMap& map) {
  for (int32_t b = 0; b < 256; ++b) {
    if (ClampRound<255>((static_cast<double>(b) - map.zero) * 255.0 * map.ratio) != b) {
      return false;
    }
  }
  return true;
}

bool QnnPixelsToFloat(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                      int32_t channels, const float mean[3], const float scale[3], float* dst) {
  if (!PixelShapeOk(src, srcChannels, pixels, channels, dst) || mean == nullptr ||
      scale == nullptr) {
    return false;
  }
  if (Avx2Available()) {
    PixelsToFloatWide(src, srcChannels, pixels, channels, mean, scale, dst);
  } else {
    PixelsToFloatPlain(src, srcChannels, pixels, channels, mean, scale, dst);
  }
  return true;
}

bool QnnCopyPixels(const uint8_t* src, int32_t srcChannels, int64_t pixels, int32_t channels,
                   uint8_t* dst) {
  if (!PixelShapeOk(src, srcChannels, pixels, channels, dst)) return false;
  if (channels == srcChannels && channels != 4) {
    std::memcpy(dst, src, static_cast<size_t>(pixels * channels));
    return true;
  }
  const int32_t read = channels == 1 ? 1 : 3;
  for (int64_t p = 0; p < pixels; ++p) {
    const uint8_t* in = src + p * srcChannels;
    uint8_t* out = dst + p * channels;
    for (int32_t k = 0; k < read; ++k) out[k] = in[k];
    if (channels == 4) out[3] = 0;
  }
  return true;
}

bool QnnRequantizePixels8(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                          int32_t channels, const QnnUniformMap& map, uint8_t* dst) {
  if (!PixelShapeOk(src, srcChannels, pixels, channels, dst)) return false;
  ByteMap<uint8_t> bytes;
  BuildByteMap<uint8_t, 255>(map, &bytes);
  if (Avx2Available()) {
    MapPixels8Wide(src, srcChannels, pixels, channels, bytes, dst);
  } else {
    MapPixels8Plain(src, srcChannels, pixels, channels, bytes, dst);
  }
  return true;
}

bool QnnRequantizePixels16(const uint8_t* src, int32_t srcChannels, int64_t pixels,
                           int32_t channels, const QnnUniformMap& map, uint16_t* dst) {
  if (!PixelShapeOk(src, srcChannels, pixels, channels, dst)) return false;
  ByteMap<uint16_t> codes;
  BuildByteMap<uint16_t, 65535>(map, &codes);
  if (Avx2Available()) {
    MapPixels16Wide(src, srcChannels, pixels, channels, codes, dst);
  } else {
    MapPixels16Plain(src, srcChannels, pixels, channels, codes, dst);
  }
  return true;
}

void QnnFloatToFixed8(const float* src, int64_t count, float modelScale, int32_t modelOffset,
                      uint8_t* dst) {
  if (src == nullptr || dst == nullptr || count <= 0) return;
  const FixedFromFloat<double, 255> f(modelScale, modelOffset);
  if (FmaAvailable()) {
    const FusedFixed8 g(f);
    if (g.usable) {
      const int64_t done = FusedFixed8Blocks(src, count, g, f, dst);
      FloatToFixed8Plain(src + done, count - done, f, dst + done);
      return;
    }
  }
  if (Avx2Available()) {
    FloatToFixed8Wide(src, count, FixedFromFloat<float, 255>(modelScale, modelOffset), f, dst);
  } else {
    FloatToFixed8Plain(src, count, f, dst);
  }
}

void QnnFloatToFixed16(const float* src, int64_t count, float modelScale, int32_t modelOffset,
                       uint16_t* dst) {
  if (src == nullptr || dst == nullptr || count <= 0) return;
  const FixedFromFloat<double, 65535> f(modelScale, modelOffset);
  if (Avx2Available()) {
    FloatToFixed16Wide(src, count, FixedFromFloat<float, 65535>(modelScale, modelOffset), f,
                       dst);
  } else {
    FloatToFixed16Plain(src, count, f, dst);
  }
}

void QnnFillPaddingImages(void* images, int64_t imageBytes, int32_t prepared, int32_t padded) {
  if (images == nullptr || imageBytes <= 0 || prepared <= 0 || padded <= prepared) return;
  auto* base = static_cast<uint8_t*>(images);
  for (int32_t k = 0; k < padded - prepared; ++k) {
    std::memcpy(base + (static_cast<int64_t>(prepared) + k) * imageBytes,
                base + static_cast<int64_t>(k % prepared) * imageBytes,
                static_cast<size_t>(imageBytes));
  }
}

void QnnDequantizeToPlanar(const uint8_t* src, int32_t batch, int32_t height, int32_t width,
                           int32_t channels, float scale, int32_t offset, float* dst) {
  Dequantize(src, batch, height, width, channels, scale, offset, dst);
}

void QnnDequantizeToPlanar(const uint16_t* src, int32_t batch, int32_t height, int32_t width,
                           int32_t channels, float scale, int32_t offset, float* dst) {
  Dequantize(src, batch, height, width, channels, scale, offset, dst);
}

}  // namespace LVNet
