/*
 * Packs a scalar's kind, bit width and lane count into a small value compared field by field, and
 * maps C++ types to it at compile time through halide_type_of.
 */
#pragma once
// Element type descriptor of runtime tensors.

#include <cstdint>

typedef enum halide_type_code_t {
  halide_type_int = 0,
  halide_type_uint = 1,
  halide_type_float = 2,
  halide_type_handle = 3,
} halide_type_code_t;

struct halide_type_t {
  uint8_t code;
  uint8_t bits;
  uint16_t lanes;

  // The casts keep only the low bits, so a width of 256 would be stored as 0.
  halide_type_t(halide_type_code_t c, int b, int l = 1)
      : code(static_cast<uint8_t>(c)), bits(static_cast<uint8_t>(b)), lanes(static_cast<uint16_t>(l)) {}
  halide_type_t() : code(0), bits(0), lanes(0) {}

  bool operator==(const halide_type_t& other) const {
    return code == other.code && bits == other.bits && lanes == other.lanes;
  }
  bool operator!=(const halide_type_t& other) const { return !(*this == other); }
  // Rounds up to whole bytes for one lane, ignoring lanes: 10 bits give 17 / 8 = 2.
  int bytes() const { return (bits + 7) / 8; }
};

// Has no general definition, so using a type without a specialization below fails at link time.
template <typename T>
halide_type_t halide_type_of();

template <>
inline halide_type_t halide_type_of<float>() { return halide_type_t(halide_type_float, 32); }
template <>
inline halide_type_t halide_type_of<double>() { return halide_type_t(halide_type_float, 64); }
template <>
inline halide_type_t halide_type_of<int32_t>() { return halide_type_t(halide_type_int, 32); }
template <>
inline halide_type_t halide_type_of<uint8_t>() { return halide_type_t(halide_type_uint, 8); }
template <>
inline halide_type_t halide_type_of<int8_t>() { return halide_type_t(halide_type_int, 8); }
