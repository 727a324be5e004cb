// SSSE3, AVX2 and AVX-512 forms of the row kernels of core/ConvertRows.h. Each function carries its
// own target attribute, so the file builds with the project's flags and the caller picks a
// form at run time.

#include <immintrin.h>

#include <cstdint>

#include "core/ConvertRows.h"

namespace LVCore {
namespace {

// Per-pixel weights of the four channel bytes, as 16-bit lanes: U = 63 B - 42 G - 21 R and
// V = 63 R - 53 G - 10 B over the halved block sums; the fourth byte (alpha or padding)
// weighs 0.
struct Weights {
  int16_t u[4];
  int16_t v[4];
};

Weights WeightsFor(const RgbLayout& layout) {
  Weights w{{0, 0, 0, 0}, {0, 0, 0, 0}};
  w.u[layout.nR] = -21;
  w.u[layout.nG] = -42;
  w.u[layout.nB] = 63;
  w.v[layout.nR] = 63;
  w.v[layout.nG] = -53;
  w.v[layout.nB] = -10;
  return w;
}

// Pixels whose SIMD loads stay inside a row of `width` pixels, in whole blocks of `block`:
// a 3-byte pixel group is read as 16 bytes, 4 more than its 12.
int SimdPixels(int width, int bytesPerPixel, int block) {
  const int slack = bytesPerPixel == 3 ? 2 : 0;
  return width >= slack ? (width - slack) / block * block : 0;
}

// ---- SSSE3: 16 pixels of each row give 8 U and 8 V ----

__attribute__((target("ssse3"))) inline __m128i Load4Ssse3(const uint8_t* p, bool threeBytes) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (!threeBytes) return raw;
  const __m128i expand = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm_shuffle_epi8(raw, expand);
}

// Halved sums of the two blocks of pixels x..x+3, as 16-bit lanes: [block 0 | block 1].
__attribute__((target("ssse3"))) inline __m128i BlockPairSsse3(const uint8_t* p, const uint8_t* q,
                                                               bool threeBytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = Load4Ssse3(p, threeBytes);
  const __m128i b = Load4Ssse3(q, threeBytes);
  // Pixels 0 and 1 (lo), 2 and 3 (hi) of both rows added per channel.
  const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
  return _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(1)), 1);
}

// One chroma value per block, as 32-bit lanes, from four block pairs.
__attribute__((target("ssse3"))) inline __m128i ChromaSsse3(__m128i s0, __m128i s1, __m128i w) {
  const __m128i bias = _mm_set1_epi32(0x8080);
  const __m128i c = _mm_hadd_epi32(_mm_madd_epi16(s0, w), _mm_madd_epi16(s1, w));
  return _mm_srli_epi32(_mm_add_epi32(c, bias), 8);
}

// Writes 8 U (low half of `uv`) and 8 V (high half).
__attribute__((target("ssse3"))) inline void Store8Ssse3(__m128i uv, uint8_t* dstU, uint8_t* dstV,
                                                         int step) {
  const __m128i v = _mm_srli_si128(uv, 8);
  if (step == 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dstU), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dstV), v);
  } else if (dstV == dstU + 1) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dstU), _mm_unpacklo_epi8(uv, v));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dstV), _mm_unpacklo_epi8(v, uv));
  }
}

// Step 2 needs U and V next to each other in either order; anything else stays portable.
bool SimdStoreWorks(const uint8_t* dstU, const uint8_t* dstV, int step) {
  return step == 1 || (step == 2 && (dstV == dstU + 1 || dstU == dstV + 1));
}

}  // namespace

__attribute__((target("ssse3"))) void RGBToUVJRow_SSSE3(const uint8_t* row0, const uint8_t* row1,
                                                        const RgbLayout& layout, int width,
                                                        uint8_t* dstU, uint8_t* dstV, int step) {
  const int n = layout.nBytes;
  const int simd = SimdStoreWorks(dstU, dstV, step) ? SimdPixels(width, n, 16) : 0;
  const Weights weights = WeightsFor(layout);
  const __m128i wU = _mm_setr_epi16(weights.u[0], weights.u[1], weights.u[2], weights.u[3],
                                    weights.u[0], weights.u[1], weights.u[2], weights.u[3]);
  const __m128i wV = _mm_setr_epi16(weights.v[0], weights.v[1], weights.v[2], weights.v[3],
                                    weights.v[0], weights.v[1], weights.v[2], weights.v[3]);
  const bool three = n == 3;
  for (int x = 0; x < simd; x += 16) {
    const uint8_t* p = row0 + x * n;
    const uint8_t* q = row1 + x * n;
    const __m128i s0 = BlockPairSsse3(p, q, three);
    const __m128i s1 = BlockPairSsse3(p + 4 * n, q + 4 * n, three);
    const __m128i s2 = BlockPairSsse3(p + 8 * n, q + 8 * n, three);
    const __m128i s3 = BlockPairSsse3(p + 12 * n, q + 12 * n, three);
    const __m128i u = _mm_packs_epi32(ChromaSsse3(s0, s1, wU), ChromaSsse3(s2, s3, wU));
    const __m128i v = _mm_packs_epi32(ChromaSsse3(s0, s1, wV), ChromaSsse3(s2, s3, wV));
    Store8Ssse3(_mm_packus_epi16(u, v), dstU, dstV, step);
    dstU += 8 * step;
    dstV += 8 * step;
  }
  if (simd < width) {
    RGBToUVJRow_C(row0 + simd * n, row1 + simd * n, layout, width - simd, dstU, dstV, step);
  }
}

namespace {

// ---- AVX2: 32 pixels of each row give 16 U and 16 V ----

// Pixels x..x+7 as bytes: lane 0 holds pixels 0-3, lane 1 pixels 4-7 (3-byte pixels in the
// low 12 bytes of each lane).
__attribute__((target("avx2"))) inline __m256i Load8Avx2(const uint8_t* p, bool threeBytes) {
  if (!threeBytes) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// Per lane, the four pixels' bytes regrouped by channel (R of the four, then G, then B, then
// zeros), so that adding adjacent byte pairs adds horizontal pixel pairs of one channel.
__attribute__((target("avx2"))) inline __m256i ChannelOrderAvx2(const RgbLayout& layout) {
  alignas(32) int8_t mask[32];
  const int offsets[3] = {layout.nR, layout.nG, layout.nB};
  for (int i = 0; i < 32; ++i) {
    const int channel = i % 16 / 4;
    mask[i] = channel < 3 ? static_cast<int8_t>(i % 4 * layout.nBytes + offsets[channel]) : -1;
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
}

// The four-sample sums of pixels x..x+7 of both rows as 16-bit lanes; per lane
// [R b0, R b1, G b0, G b1, B b0, B b1, 0, 0] for its two blocks b0, b1.
__attribute__((target("avx2"))) inline __m256i BlockSumsAvx2(const uint8_t* p, const uint8_t* q,
                                                             bool threeBytes, __m256i order) {
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i a =
      _mm256_maddubs_epi16(_mm256_shuffle_epi8(Load8Avx2(p, threeBytes), order), ones);
  const __m256i b =
      _mm256_maddubs_epi16(_mm256_shuffle_epi8(Load8Avx2(q, threeBytes), order), ones);
  return _mm256_add_epi16(a, b);
}

// (sum + 1) >> 1: the halved block sums the formulas take.
__attribute__((target("avx2"))) inline __m256i HalveAvx2(__m256i sums) {
  return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(1)), 1);
}

// Weights of one chroma value, as 16-bit lanes. The empty asm keeps the compiler from
// turning the multiplies by constants into longer shift-and-add chains.
struct ChromaWeightsAvx2 {
  __m256i a;
  __m256i b;
  __m256i c;
  __attribute__((target("avx2"))) ChromaWeightsAvx2(int16_t wa, int16_t wb, int16_t wc)
      : a(_mm256_set1_epi16(wa)), b(_mm256_set1_epi16(wb)), c(_mm256_set1_epi16(wc)) {
    asm("" : "+x"(a), "+x"(b), "+x"(c));
  }
};

// (wa a + wb b + wc c + 0x8080) >> 8 in 16-bit lanes. The exact value lies in [766, 65026]
// for halved sums up to 510, so the wrapping 16-bit arithmetic gives it exactly.
__attribute__((target("avx2"))) inline __m256i ChromaAvx2(__m256i a, __m256i b, __m256i c,
                                                          const ChromaWeightsAvx2& w) {
  __m256i sum = _mm256_mullo_epi16(a, w.a);
  sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(b, w.b));
  sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(c, w.c));
  sum = _mm256_add_epi16(sum, _mm256_set1_epi16(static_cast<int16_t>(0x8080)));
  return _mm256_srli_epi16(sum, 8);
}

}  // namespace

__attribute__((target("avx2"))) void RGBToUVJRow_AVX2(const uint8_t* row0, const uint8_t* row1,
                                                      const RgbLayout& layout, int width,
                                                      uint8_t* dstU, uint8_t* dstV, int step) {
  const int n = layout.nBytes;
  const int simd = SimdStoreWorks(dstU, dstV, step) ? SimdPixels(width, n, 32) : 0;
  const __m256i channels = ChannelOrderAvx2(layout);
  const ChromaWeightsAvx2 weightsU(63, -42, -21);  // B, G, R
  const ChromaWeightsAvx2 weightsV(63, -53, -10);  // R, G, B
  // Within a lane after the transpose below: blocks 0, 1, 4, 5, 8, 9, 12, 13 (lane 0) and
  // 2, 3, 6, 7, ... (lane 1); this brings each lane's eight 64-bit halves back in order.
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1,
                                         8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const bool three = n == 3;
  for (int x = 0; x < simd; x += 32) {
    const uint8_t* p = row0 + x * n;
    const uint8_t* q = row1 + x * n;
    const __m256i s0 = BlockSumsAvx2(p, q, three, channels);
    const __m256i s1 = BlockSumsAvx2(p + 8 * n, q + 8 * n, three, channels);
    const __m256i s2 = BlockSumsAvx2(p + 16 * n, q + 16 * n, three, channels);
    const __m256i s3 = BlockSumsAvx2(p + 24 * n, q + 24 * n, three, channels);
    // 32-bit groups per lane are (R, G, B, 0) block pairs: a 4 x 4 transpose of them.
    const __m256i rg01 = _mm256_unpacklo_epi32(s0, s1);
    const __m256i b01 = _mm256_unpackhi_epi32(s0, s1);
    const __m256i rg23 = _mm256_unpacklo_epi32(s2, s3);
    const __m256i b23 = _mm256_unpackhi_epi32(s2, s3);
    const __m256i r = HalveAvx2(_mm256_unpacklo_epi64(rg01, rg23));
    const __m256i g = HalveAvx2(_mm256_unpackhi_epi64(rg01, rg23));
    const __m256i b = HalveAvx2(_mm256_unpacklo_epi64(b01, b23));
    const __m256i u = ChromaAvx2(b, g, r, weightsU);
    const __m256i v = ChromaAvx2(r, g, b, weightsV);
    // 64-bit quarters: U of lane 0, V of lane 0, U of lane 1, V of lane 1.
    const __m256i bytes = _mm256_packus_epi16(u, v);
    const __m256i uv = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(bytes, 0xD8), order);
    const __m128i u16 = _mm256_castsi256_si128(uv);
    const __m128i v16 = _mm256_extracti128_si256(uv, 1);
    if (step == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dstU), u16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dstV), v16);
    } else {
      const bool uFirst = dstV == dstU + 1;
      const __m128i a = uFirst ? u16 : v16;
      const __m128i c = uFirst ? v16 : u16;
      uint8_t* out = uFirst ? dstU : dstV;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(a, c));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(a, c));
    }
    dstU += 16 * step;
    dstV += 16 * step;
  }
  if (simd < width) {
    RGBToUVJRow_C(row0 + simd * n, row1 + simd * n, layout, width - simd, dstU, dstV, step);
  }
}

namespace {

// ---- AVX-512 (BW, VBMI): 32 pixels of each row give 16 U and 16 V ----

// Byte indices into the 128 bytes of two registers holding 32 pixels of one row: per block
// (B, B', G, G') for `bg` and (R, R', -, -) for `r`, in block order.
struct BlockPicks512 {
  alignas(64) uint8_t bg[64];
  alignas(64) uint8_t r[64];
};

BlockPicks512 BlockPicksFor(const RgbLayout& layout) {
  BlockPicks512 picks{};
  const int n = layout.nBytes;
  for (int block = 0; block < 16; ++block) {
    const int left = 2 * block * n;
    const int right = left + n;
    picks.bg[4 * block] = static_cast<uint8_t>(left + layout.nB);
    picks.bg[4 * block + 1] = static_cast<uint8_t>(right + layout.nB);
    picks.bg[4 * block + 2] = static_cast<uint8_t>(left + layout.nG);
    picks.bg[4 * block + 3] = static_cast<uint8_t>(right + layout.nG);
    picks.r[4 * block] = static_cast<uint8_t>(left + layout.nR);
    picks.r[4 * block + 1] = static_cast<uint8_t>(right + layout.nR);
  }
  return picks;
}

// Two 16-bit weights as one 32-bit lane: `low` for the even lane, `high` for the odd one.
int32_t WeightPair(int low, int high) {
  return static_cast<int32_t>(static_cast<uint32_t>(high) << 16 |
                              (static_cast<uint32_t>(low) & 0xffffu));
}

}  // namespace

// Per block the two rows' (B, G) and (R, pad) sums come out of vpmaddubsw as 16-bit pairs,
// are halved with a rounding average (which also sets the pad to 257: weighed 128, that is
// the 0x8080 bias), and one vpmaddwd pair gives each chroma value exactly as a 32-bit lane
// in [766, 65026], whose second byte is the result.
__attribute__((target("avx512bw,avx512vbmi"))) void RGBToUVJRow_AVX512(const uint8_t* row0,
                                                                       const uint8_t* row1,
                                                                       const RgbLayout& layout,
                                                                       int width, uint8_t* dstU,
                                                                       uint8_t* dstV, int step) {
  const int n = layout.nBytes;
  const int simd = SimdStoreWorks(dstU, dstV, step) ? width / 32 * 32 : 0;
  const BlockPicks512 picks = BlockPicksFor(layout);
  const __m512i pickBG = _mm512_load_si512(picks.bg);
  const __m512i pickR = _mm512_load_si512(picks.r);
  const __mmask64 rBytes = 0x3333333333333333ull;
  // 32 pixels are 128 bytes of 4-byte pixels but 96 of 3-byte ones: the second load stops
  // at the last pixel.
  const __mmask64 secondLoad = n == 4 ? ~0ull : 0xffffffffull;
  const __m512i ones = _mm512_set1_epi8(1);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i halveAndBias = _mm512_set1_epi32(WeightPair(0, 513));
  const __m512i uBG = _mm512_set1_epi32(WeightPair(63, -42));
  const __m512i uR = _mm512_set1_epi32(WeightPair(-21, 128));
  const __m512i vBG = _mm512_set1_epi32(WeightPair(-10, -53));
  const __m512i vR = _mm512_set1_epi32(WeightPair(63, 128));
  // The second byte of each 32-bit U and V lane, as 16 U then 16 V, or interleaved.
  alignas(64) uint8_t out[64] = {};
  const bool uFirst = step == 1 || dstV == dstU + 1;
  for (int block = 0; block < 16; ++block) {
    const uint8_t u = static_cast<uint8_t>(4 * block + 1);
    const uint8_t v = static_cast<uint8_t>(64 + 4 * block + 1);
    if (step == 1) {
      out[block] = u;
      out[16 + block] = v;
    } else {
      out[2 * block] = uFirst ? u : v;
      out[2 * block + 1] = uFirst ? v : u;
    }
  }
  const __m512i pickOut = _mm512_load_si512(out);
  for (int x = 0; x < simd; x += 32) {
    const uint8_t* p = row0 + x * n;
    const uint8_t* q = row1 + x * n;
    const __m512i p0 = _mm512_loadu_si512(p);
    const __m512i p1 = _mm512_maskz_loadu_epi8(secondLoad, p + 64);
    const __m512i q0 = _mm512_loadu_si512(q);
    const __m512i q1 = _mm512_maskz_loadu_epi8(secondLoad, q + 64);
    const __m512i bg =
        _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_permutex2var_epi8(p0, pickBG, p1), ones),
                         _mm512_maddubs_epi16(_mm512_permutex2var_epi8(q0, pickBG, q1), ones));
    const __m512i r = _mm512_add_epi16(
        _mm512_maddubs_epi16(_mm512_maskz_permutex2var_epi8(rBytes, p0, pickR, p1), ones),
        _mm512_maddubs_epi16(_mm512_maskz_permutex2var_epi8(rBytes, q0, pickR, q1), ones));
    const __m512i sBG = _mm512_avg_epu16(bg, zero);
    const __m512i sR = _mm512_avg_epu16(r, halveAndBias);
    const __m512i u = _mm512_add_epi32(_mm512_madd_epi16(sBG, uBG), _mm512_madd_epi16(sR, uR));
    const __m512i v = _mm512_add_epi32(_mm512_madd_epi16(sBG, vBG), _mm512_madd_epi16(sR, vR));
    const __m512i bytes = _mm512_permutex2var_epi8(u, pickOut, v);
    // Masked stores and a zeroing lane move: the unmasked narrowing intrinsics draw a false
    // uninitialised-value warning from this GCC.
    if (step == 1) {
      _mm512_mask_storeu_epi8(dstU, 0xffff, bytes);
      _mm512_mask_storeu_epi8(dstV, 0xffff, _mm512_maskz_shuffle_i32x4(0xf, bytes, bytes, 1));
    } else {
      _mm512_mask_storeu_epi8(uFirst ? dstU : dstV, 0xffffffff, bytes);
    }
    dstU += 16 * step;
    dstV += 16 * step;
  }
  if (simd < width) {
    RGBToUVJRow_C(row0 + simd * n, row1 + simd * n, layout, width - simd, dstU, dstV, step);
  }
}

namespace {

// ---- AVX2: luma of both rows and their chroma from one read of 32 columns ----

// Per lane, its four pixels as (B, G, R, 0) byte quads: the luma operand order.
__attribute__((target("avx2"))) inline __m256i LumaOrderAvx2(const RgbLayout& layout) {
  alignas(32) int8_t mask[32];
  const int offsets[3] = {layout.nB, layout.nG, layout.nR};
  for (int i = 0; i < 32; ++i) {
    const int channel = i % 4;
    mask[i] = channel < 3 ? static_cast<int8_t>(i % 16 / 4 * layout.nBytes + offsets[channel]) : -1;
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
}

// Per lane, its two blocks as (B, B', G, G', R, R', 0, 0): adding adjacent bytes then gives
// each block's horizontal sums in (B, G, R, 0) 16-bit order.
__attribute__((target("avx2"))) inline __m256i BlockOrderAvx2(const RgbLayout& layout) {
  alignas(32) int8_t mask[32];
  const int offsets[3] = {layout.nB, layout.nG, layout.nR};
  for (int i = 0; i < 32; ++i) {
    const int block = i % 16 / 8;
    const int channel = i % 8 / 2;
    const int pixel = 2 * block + i % 2;
    mask[i] = channel < 3 ? static_cast<int8_t>(pixel * layout.nBytes + offsets[channel]) : -1;
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
}

// 29 B + 150 G + 77 R - 32768 of each pixel, as pairs of 16-bit halves: the weights are the
// unsigned operand and the samples, less 128, the signed one, so no pair sum saturates.
__attribute__((target("avx2"))) inline __m256i LumaHalvesAvx2(__m256i quads, __m256i weights) {
  return _mm256_maddubs_epi16(weights, _mm256_xor_si256(quads, _mm256_set1_epi8(-128)));
}

// 32 luma bytes of one row from its four 8-pixel loads. The halves of each pixel add without
// wrapping (the sum lies in [-32768, 32512]); adding 0x8080 wraps it to 29 B + 150 G + 77 R
// + 128, below 65536, and the top byte is libyuv's full-range luma.
__attribute__((target("avx2"))) inline void StoreLumaAvx2(const __m256i quads[4], __m256i weights,
                                                          uint8_t* dstY) {
  const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(0x8080));
  const __m256i y01 = _mm256_srli_epi16(
      _mm256_add_epi16(
          _mm256_hadd_epi16(LumaHalvesAvx2(quads[0], weights), LumaHalvesAvx2(quads[1], weights)),
          bias),
      8);
  const __m256i y23 = _mm256_srli_epi16(
      _mm256_add_epi16(
          _mm256_hadd_epi16(LumaHalvesAvx2(quads[2], weights), LumaHalvesAvx2(quads[3], weights)),
          bias),
      8);
  // Lane 0 holds pixels 0-3, 8-11, 16-19, 24-27 and lane 1 the four-pixel groups between.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dstY),
                      _mm256_permutevar8x32_epi32(_mm256_packus_epi16(y01, y23), order));
}

// One chroma value of each of the 4 blocks of a register pair, as 32-bit lanes: the halved
// sums weighed with `w` (B, G, R, 0) and the 0x8080 bias, shifted down.
__attribute__((target("avx2"))) inline __m256i BlockChromaAvx2(__m256i s0, __m256i s1, __m256i w) {
  const __m256i c = _mm256_hadd_epi32(_mm256_madd_epi16(s0, w), _mm256_madd_epi16(s1, w));
  return _mm256_srli_epi32(_mm256_add_epi32(c, _mm256_set1_epi32(0x8080)), 8);
}

}  // namespace

namespace {

// The constant operands of the pass, made once per row pair.
struct J420ConstantsAvx2 {
  __m256i lumaOrder;    // 3-byte pixels to (B, G, R, 0) quads
  __m256i lumaWeights;  // per byte of a quad: 29 (B), 150 (G), 77 (R), 0
  __m256i blockOrder;
  bool three;
};

// One row of 32 pixels: its luma stored, and per block its horizontal sums (B, G, R, 0)
// added into `sums`.
__attribute__((target("avx2"))) inline void LumaAndBlockSumsAvx2(const uint8_t* p, int n,
                                                                 const J420ConstantsAvx2& c,
                                                                 uint8_t* dstY, __m256i sums[4]) {
  const __m256i ones = _mm256_set1_epi8(1);
  __m256i quads[4];
  for (int k = 0; k < 4; ++k) {
    const __m256i x = Load8Avx2(p + 8 * k * n, c.three);
    quads[k] = c.three ? _mm256_shuffle_epi8(x, c.lumaOrder) : x;
    sums[k] =
        _mm256_add_epi16(sums[k], _mm256_maddubs_epi16(_mm256_shuffle_epi8(x, c.blockOrder), ones));
  }
  StoreLumaAvx2(quads, c.lumaWeights, dstY);
}

}  // namespace

__attribute__((target("avx2"))) void RGBToJ420Row_AVX2(const uint8_t* row0, const uint8_t* row1,
                                                       const RgbLayout& layout, int width,
                                                       uint8_t* dstY0, uint8_t* dstY1,
                                                       uint8_t* dstU, uint8_t* dstV, int step) {
  const int n = layout.nBytes;
  const int simd = SimdStoreWorks(dstU, dstV, step) ? SimdPixels(width, n, 32) : 0;
  J420ConstantsAvx2 c;
  c.three = n == 3;
  c.lumaOrder = LumaOrderAvx2(layout);
  c.blockOrder = BlockOrderAvx2(layout);
  // 4-byte pixels are weighed where they stand; 3-byte ones after the (B, G, R, 0) shuffle.
  uint32_t quadWeights = 29 | 150 << 8 | 77 << 16;
  if (!c.three)
    quadWeights = 29u << (8 * layout.nB) | 150u << (8 * layout.nG) | 77u << (8 * layout.nR);
  c.lumaWeights = _mm256_set1_epi32(static_cast<int>(quadWeights));
  const __m256i weightsU =
      _mm256_setr_epi16(63, -42, -21, 0, 63, -42, -21, 0, 63, -42, -21, 0, 63, -42, -21, 0);
  const __m256i weightsV =
      _mm256_setr_epi16(-10, -53, 63, 0, -10, -53, 63, 0, -10, -53, 63, 0, -10, -53, 63, 0);
  // Brings the packed chroma of 16 blocks back in order, as in RGBToUVJRow_AVX2.
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1,
                                         8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i zero = _mm256_setzero_si256();
  for (int x = 0; x < simd; x += 32) {
    __m256i sums[4] = {zero, zero, zero, zero};
    LumaAndBlockSumsAvx2(row0 + x * n, n, c, dstY0 + x, sums);
    LumaAndBlockSumsAvx2(row1 + x * n, n, c, dstY1 + x, sums);
    // (sum + 1) >> 1.
    for (__m256i& sum : sums) sum = _mm256_avg_epu16(sum, zero);
    // 32-bit lanes per 128-bit lane: blocks 0, 1, 4, 5 (lane 0) and 2, 3, 6, 7 (lane 1).
    const __m256i u = _mm256_packs_epi32(BlockChromaAvx2(sums[0], sums[1], weightsU),
                                         BlockChromaAvx2(sums[2], sums[3], weightsU));
    const __m256i v = _mm256_packs_epi32(BlockChromaAvx2(sums[0], sums[1], weightsV),
                                         BlockChromaAvx2(sums[2], sums[3], weightsV));
    const __m256i bytes = _mm256_packus_epi16(u, v);
    const __m256i uv = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(bytes, 0xD8), order);
    const __m128i u16 = _mm256_castsi256_si128(uv);
    const __m128i v16 = _mm256_extracti128_si256(uv, 1);
    if (step == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dstU), u16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dstV), v16);
    } else {
      const bool uFirst = dstV == dstU + 1;
      const __m128i a = uFirst ? u16 : v16;
      const __m128i c = uFirst ? v16 : u16;
      uint8_t* out = uFirst ? dstU : dstV;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(a, c));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(a, c));
    }
    dstU += 16 * step;
    dstV += 16 * step;
  }
  if (simd < width) {
    RGBToJ420Row_C(row0 + simd * n, row1 + simd * n, layout, width - simd, dstY0 + simd,
                   dstY1 + simd, dstU, dstV, step);
  }
}

namespace {

// ---- AVX-512 (BW, VBMI): luma of both rows and their chroma from one read of 32 columns ----

// Bytes ahead of the current block that the one-read rows ask the cache for.
constexpr int kFetchAhead = 2048;

// The constant operands of the AVX-512 pass, made once per row pair.
struct J420Constants512 {
  __m512i pickBG;       // per block (B, B', G, G') of both registers of a row
  __m512i pickR;        // per block (R, R', -, -)
  __m512i lumaLow;      // pixels 0-15 as (B, G, R, -) quads (3-byte pixels only)
  __m512i lumaHigh;     // pixels 16-31
  __m512i lumaWeights;  // per byte of a quad: 29 (B), 150 (G), 77 (R), 0
  __m512i pickLuma;     // the second byte of each 32-bit luma lane of two registers
  __m512i pickOut;      // the second byte of each U and V lane, planar or interleaved
  __mmask64 secondLoad;
  bool three;
};

// (B, G, R, -) quads of 16 pixels starting at pixel `first` of a 32-pixel group of
// 3-byte pixels, as indices into the 128 bytes of its two registers.
__attribute__((target("avx512bw,avx512vbmi"))) __m512i LumaQuads512(const RgbLayout& layout,
                                                                    int first) {
  alignas(64) uint8_t picks[64];
  for (int i = 0; i < 64; ++i) {
    const int pixel = first + i / 4;
    const int offsets[4] = {layout.nB, layout.nG, layout.nR, 0};
    picks[i] = static_cast<uint8_t>(pixel * layout.nBytes + offsets[i % 4]);
  }
  return _mm512_load_si512(picks);
}

// 32 luma bytes of one row. The unsigned weights meet the samples less 128 as signed bytes,
// so no pair sum saturates; the four-product sum lies in [-32768, 32512], and adding 0x8080
// gives 29 B + 150 G + 77 R + 128, whose second byte is libyuv's full-range luma.
__attribute__((target("avx512bw,avx512vbmi"))) inline void StoreLuma512(__m512i p0, __m512i p1,
                                                                        const J420Constants512& c,
                                                                        uint8_t* dstY) {
  const __m512i flip = _mm512_set1_epi8(-128);
  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i bias = _mm512_set1_epi32(0x8080);
  const __m512i q0 = c.three ? _mm512_permutex2var_epi8(p0, c.lumaLow, p1) : p0;
  const __m512i q1 = c.three ? _mm512_permutex2var_epi8(p0, c.lumaHigh, p1) : p1;
  const __m512i y0 = _mm512_add_epi32(
      _mm512_madd_epi16(_mm512_maddubs_epi16(c.lumaWeights, _mm512_xor_si512(q0, flip)), ones),
      bias);
  const __m512i y1 = _mm512_add_epi32(
      _mm512_madd_epi16(_mm512_maddubs_epi16(c.lumaWeights, _mm512_xor_si512(q1, flip)), ones),
      bias);
  _mm512_mask_storeu_epi8(dstY, 0xffffffff, _mm512_permutex2var_epi8(y0, c.pickLuma, y1));
}

// The (B, G) and (R, pad) byte pair sums of each block of one row.
struct BlockSums512 {
  __m512i bg;
  __m512i r;
};

__attribute__((target("avx512bw,avx512vbmi"))) inline BlockSums512 RowBlockSums512(
    __m512i p0, __m512i p1, const J420Constants512& c) {
  const __m512i ones = _mm512_set1_epi8(1);
  const __mmask64 rBytes = 0x3333333333333333ull;
  return {_mm512_maddubs_epi16(_mm512_permutex2var_epi8(p0, c.pickBG, p1), ones),
          _mm512_maddubs_epi16(_mm512_maskz_permutex2var_epi8(rBytes, p0, c.pickR, p1), ones)};
}

}  // namespace

// The chroma arithmetic is RGBToUVJRow_AVX512's; the luma that of StoreLuma512.
__attribute__((target("avx512bw,avx512vbmi"))) void RGBToJ420Row_AVX512(
    const uint8_t* row0, const uint8_t* row1, const RgbLayout& layout, int width, uint8_t* dstY0,
    uint8_t* dstY1, uint8_t* dstU, uint8_t* dstV, int step) {
  const int n = layout.nBytes;
  const int simd = SimdStoreWorks(dstU, dstV, step) ? width / 32 * 32 : 0;
  J420Constants512 c;
  c.three = n == 3;
  const BlockPicks512 picks = BlockPicksFor(layout);
  c.pickBG = _mm512_load_si512(picks.bg);
  c.pickR = _mm512_load_si512(picks.r);
  c.lumaLow = LumaQuads512(layout, 0);
  c.lumaHigh = LumaQuads512(layout, 16);
  uint32_t quadWeights = 29 | 150 << 8 | 77 << 16;
  if (!c.three)
    quadWeights = 29u << (8 * layout.nB) | 150u << (8 * layout.nG) | 77u << (8 * layout.nR);
  c.lumaWeights = _mm512_set1_epi32(static_cast<int>(quadWeights));
  // 32 pixels are 128 bytes of 4-byte pixels but 96 of 3-byte ones: the second load stops
  // at the last pixel.
  c.secondLoad = c.three ? 0xffffffffull : ~0ull;
  alignas(64) uint8_t lumaBytes[64] = {};
  for (int i = 0; i < 32; ++i) lumaBytes[i] = static_cast<uint8_t>(4 * i + 1);
  c.pickLuma = _mm512_load_si512(lumaBytes);
  alignas(64) uint8_t out[64] = {};
  const bool uFirst = step == 1 || dstV == dstU + 1;
  for (int block = 0; block < 16; ++block) {
    const uint8_t u = static_cast<uint8_t>(4 * block + 1);
    const uint8_t v = static_cast<uint8_t>(64 + 4 * block + 1);
    if (step == 1) {
      out[block] = u;
      out[16 + block] = v;
    } else {
      out[2 * block] = uFirst ? u : v;
      out[2 * block + 1] = uFirst ? v : u;
    }
  }
  c.pickOut = _mm512_load_si512(out);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i halveAndBias = _mm512_set1_epi32(WeightPair(0, 513));
  const __m512i uBG = _mm512_set1_epi32(WeightPair(63, -42));
  const __m512i uR = _mm512_set1_epi32(WeightPair(-21, 128));
  const __m512i vBG = _mm512_set1_epi32(WeightPair(-10, -53));
  const __m512i vR = _mm512_set1_epi32(WeightPair(63, 128));
  const bool pair = dstY1 != dstY0;
  for (int x = 0; x < simd; x += 32) {
    const uint8_t* p = row0 + x * n;
    const uint8_t* q = row1 + x * n;
    // The frame comes from memory: fetching ahead keeps more lines in flight than the
    // hardware prefetcher does for two rows at once. A fetch past the row is harmless.
    _mm_prefetch(reinterpret_cast<const char*>(p + kFetchAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + kFetchAhead + 64), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(q + kFetchAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(q + kFetchAhead + 64), _MM_HINT_T0);
    const __m512i p0 = _mm512_loadu_si512(p);
    const __m512i p1 = _mm512_maskz_loadu_epi8(c.secondLoad, p + 64);
    const __m512i q0 = _mm512_loadu_si512(q);
    const __m512i q1 = _mm512_maskz_loadu_epi8(c.secondLoad, q + 64);
    StoreLuma512(p0, p1, c, dstY0 + x);
    if (pair) StoreLuma512(q0, q1, c, dstY1 + x);
    const BlockSums512 a = RowBlockSums512(p0, p1, c);
    const BlockSums512 b = RowBlockSums512(q0, q1, c);
    const __m512i sBG = _mm512_avg_epu16(_mm512_add_epi16(a.bg, b.bg), zero);
    const __m512i sR = _mm512_avg_epu16(_mm512_add_epi16(a.r, b.r), halveAndBias);
    const __m512i u = _mm512_add_epi32(_mm512_madd_epi16(sBG, uBG), _mm512_madd_epi16(sR, uR));
    const __m512i v = _mm512_add_epi32(_mm512_madd_epi16(sBG, vBG), _mm512_madd_epi16(sR, vR));
    const __m512i bytes = _mm512_permutex2var_epi8(u, c.pickOut, v);
    if (step == 1) {
      _mm512_mask_storeu_epi8(dstU, 0xffff, bytes);
      _mm512_mask_storeu_epi8(dstV, 0xffff, _mm512_maskz_shuffle_i32x4(0xf, bytes, bytes, 1));
    } else {
      _mm512_mask_storeu_epi8(uFirst ? dstU : dstV, 0xffffffff, bytes);
    }
    dstU += 16 * step;
    dstV += 16 * step;
  }
  if (simd < width) {
    RGBToJ420Row_C(row0 + simd * n, row1 + simd * n, layout, width - simd, dstY0 + simd,
                   pair ? dstY1 + simd : dstY0 + simd, dstU, dstV, step);
  }
}

// ---- R/B exchanges; loads come before the stores of the same bytes, so dst may be src ----

__attribute__((target("ssse3"))) void SwapRB30Row_SSSE3(const uint8_t* src, uint8_t* dst,
                                                        int width) {
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xc00ffc00u));
  const __m128i low = _mm_set1_epi32(0x3ff);
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    const __m128i r = _mm_and_si128(_mm_srli_epi32(w, 20), low);
    const __m128i b = _mm_slli_epi32(_mm_and_si128(w, low), 20);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x),
                     _mm_or_si128(_mm_and_si128(w, keep), _mm_or_si128(r, b)));
  }
  if (x < width) SwapRB30Row_C(src + 4 * x, dst + 4 * x, width - x);
}

__attribute__((target("avx2"))) void SwapRB30Row_AVX2(const uint8_t* src, uint8_t* dst, int width) {
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xc00ffc00u));
  const __m256i low = _mm256_set1_epi32(0x3ff);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(w, 20), low);
    const __m256i b = _mm256_slli_epi32(_mm256_and_si256(w, low), 20);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x),
                        _mm256_or_si256(_mm256_and_si256(w, keep), _mm256_or_si256(r, b)));
  }
  if (x < width) SwapRB30Row_SSSE3(src + 4 * x, dst + 4 * x, width - x);
}

__attribute__((target("ssse3"))) void Shuffle4Row_SSSE3(const uint8_t* src, uint8_t* dst,
                                                        const uint8_t order[4], int groups) {
  alignas(16) uint8_t mask[16];
  for (int i = 0; i < 16; ++i) mask[i] = static_cast<uint8_t>(i / 4 * 4 + order[i % 4]);
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
  int x = 0;
  for (; x + 4 <= groups; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_shuffle_epi8(p, shuffle));
  }
  if (x < groups) Shuffle4Row_C(src + 4 * x, dst + 4 * x, order, groups - x);
}

__attribute__((target("avx2"))) void Shuffle4Row_AVX2(const uint8_t* src, uint8_t* dst,
                                                      const uint8_t order[4], int groups) {
  alignas(32) uint8_t mask[32];
  // pshufb works within each 16-byte lane, so both lanes take the same indices.
  for (int i = 0; i < 32; ++i) mask[i] = static_cast<uint8_t>(i % 16 / 4 * 4 + order[i % 4]);
  const __m256i shuffle = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
  int x = 0;
  for (; x + 8 <= groups; x += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), _mm256_shuffle_epi8(p, shuffle));
  }
  if (x < groups) Shuffle4Row_SSSE3(src + 4 * x, dst + 4 * x, order, groups - x);
}

bool SSSE3Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

bool AVX2Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool AVX512Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
}

}  // namespace LVCore
