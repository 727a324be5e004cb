// AVX2 form of the semi-planar to packed row. The file builds with the project's flags; the
// function carries its own target attribute and is called only where the CPU has AVX2.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "lvnet/imgproc/ColorKernels.h"

namespace LVNet {

namespace {

// pshufb masks that spread 16 pixels of three byte channels over 48 interleaved bytes:
// kSpread3[q][j] picks, for output bytes 16 q .. 16 q + 15, the bytes of channel j.
struct Spread3Masks {
  alignas(32) int8_t m[3][3][32];
};

constexpr Spread3Masks MakeSpread3Masks() {
  Spread3Masks s{};
  for (int q = 0; q < 3; ++q) {
    for (int j = 0; j < 3; ++j) {
      for (int p = 0; p < 32; ++p) {
        const int t = 16 * q + p % 16;
        s.m[q][j][p] = t % 3 == j ? static_cast<int8_t>(t / 3) : static_cast<int8_t>(-128);
      }
    }
  }
  return s;
}

constexpr Spread3Masks kSpread3 = MakeSpread3Masks();

__attribute__((target("avx2"))) inline __m256i LoadMask(const int8_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

// Bytes of 32 pixels in order from their even and odd 16-bit values, limited to 0..255.
__attribute__((target("avx2"))) inline __m256i Interleave(__m256i even, __m256i odd) {
  const __m256i order = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                         0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  return _mm256_shuffle_epi8(_mm256_packus_epi16(even, odd), order);
}

__attribute__((target("avx2"))) inline void Store3(const __m256i c[3], uint8_t* dst) {
  __m256i o[3];
  for (int q = 0; q < 3; ++q) {
    o[q] = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(c[0], LoadMask(kSpread3.m[q][0])),
                        _mm256_shuffle_epi8(c[1], LoadMask(kSpread3.m[q][1]))),
        _mm256_shuffle_epi8(c[2], LoadMask(kSpread3.m[q][2])));
  }
  // Each 128-bit lane made 48 bytes of its own 16 pixels; put the six pieces in order.
  __m256i* out = reinterpret_cast<__m256i*>(dst);
  _mm256_storeu_si256(out, _mm256_permute2x128_si256(o[0], o[1], 0x20));
  _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(o[2], o[0], 0x30));
  _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(o[1], o[2], 0x31));
}

__attribute__((target("avx2"))) inline void Store4(const __m256i c[3], uint8_t* dst) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo01 = _mm256_unpacklo_epi8(c[0], c[1]);
  const __m256i hi01 = _mm256_unpackhi_epi8(c[0], c[1]);
  const __m256i lo23 = _mm256_unpacklo_epi8(c[2], zero);
  const __m256i hi23 = _mm256_unpackhi_epi8(c[2], zero);
  const __m256i p0 = _mm256_unpacklo_epi16(lo01, lo23);  // pixels 0-3 | 16-19
  const __m256i p1 = _mm256_unpackhi_epi16(lo01, lo23);  // 4-7 | 20-23
  const __m256i p2 = _mm256_unpacklo_epi16(hi01, hi23);  // 8-11 | 24-27
  const __m256i p3 = _mm256_unpackhi_epi16(hi01, hi23);  // 12-15 | 28-31
  __m256i* out = reinterpret_cast<__m256i*>(dst);
  _mm256_storeu_si256(out, _mm256_permute2x128_si256(p0, p1, 0x20));
  _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
  _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
  _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

}  // namespace

__attribute__((target("avx2"))) void YuvToPackedRow_AVX2(const uint8_t* y, const uint8_t* chroma,
                                                         bool uFirst,
                                                         const YuvToRgbCoefficients& k,
                                                         const PixelLayout& layout, uint8_t* dst,
                                                         int32_t width) {
  const __m256i lowByte = _mm256_set1_epi16(0x00ff);
  const __m256i highByte = _mm256_set1_epi16(static_cast<int16_t>(0xff00));
  const __m256i centre = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const __m256i kR = _mm256_set1_epi16(k.kR);
  const __m256i kB = _mm256_set1_epi16(k.kB);
  // madd over (d, e) pairs: kGu d + kGv e in 32 bits, where the sum may pass 16 bits.
  const __m256i kG = _mm256_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(k.kGv)) << 16) | static_cast<uint16_t>(k.kGu)));
  const int32_t blocks = width / 32;
  for (int32_t i = 0; i < blocks; ++i) {
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 32 * i));
    const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma + 32 * i));
    // (byte - 128) x 256 of both bytes of each pair; exact in 16 bits.
    const __m256i first = _mm256_sub_epi16(_mm256_slli_epi16(pairs, 8), centre);
    const __m256i second = _mm256_sub_epi16(_mm256_and_si256(pairs, highByte), centre);
    const __m256i d256 = uFirst ? first : second;
    const __m256i e256 = uFirst ? second : first;
    // mulhi of a value x 256 is the product shifted right by 8, rounded down.
    const __m256i rOff = _mm256_mulhi_epi16(e256, kR);
    const __m256i bOff = _mm256_mulhi_epi16(d256, kB);
    const __m256i d = _mm256_srai_epi16(d256, 8);
    const __m256i e = _mm256_srai_epi16(e256, 8);
    const __m256i gLo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d, e), kG), 8);
    const __m256i gHi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d, e), kG), 8);
    const __m256i gOff = _mm256_packs_epi32(gLo, gHi);

    const __m256i even = _mm256_and_si256(luma, lowByte);
    const __m256i odd = _mm256_srli_epi16(luma, 8);
    __m256i c[3];
    c[layout.r] = Interleave(_mm256_add_epi16(even, rOff), _mm256_add_epi16(odd, rOff));
    c[layout.g] = Interleave(_mm256_sub_epi16(even, gOff), _mm256_sub_epi16(odd, gOff));
    c[layout.b] = Interleave(_mm256_add_epi16(even, bOff), _mm256_add_epi16(odd, bOff));
    uint8_t* out = dst + static_cast<ptrdiff_t>(32) * i * layout.bytes;
    if (layout.bytes == 4) {
      Store4(c, out);
    } else {
      Store3(c, out);
    }
  }
}

}  // namespace LVNet
