#pragma once
// The JSON value type of every configuration reader and writer: objects keep their keys
// in insertion order, integers are 64-bit, and floating numbers are read in extended
// precision and narrowed only when a reader converts them.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace LVCore {

// nlohmann's order-keeping object map, under the name the library's readers use.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
using lv_workaround_fifo_map = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;

using lv_json = nlohmann::basic_json<lv_workaround_fifo_map, std::vector, std::string, bool,
                                     std::int64_t, std::uint64_t, long double>;


// The member `key` of `object`; null when `object` is null, is not an object or lacks the key.
inline const lv_json* JsonFind(const lv_json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

inline const lv_json* JsonFind(const lv_json& object, const char* key) {
  return JsonFind(&object, key);
}

// An integer setting as the configuration readers take it. nlohmann casts a floating value
// straight to the integer type, which is undefined out of range; this truncates toward zero
// and saturates instead. Booleans and integers go through the reader (true is 1, integers
// keep their low 32 bits); other types raise its type error. Effect files are read with the
// checked readers at the end of this header, which refuse what this saturates.
inline int32_t JsonToInt32(const lv_json& value) {
  if (value.is_number_float()) {
    const long double d = *value.get_ptr<const lv_json::number_float_t*>();
    if (std::isnan(d)) return 0;
    if (d >= static_cast<long double>(INT32_MAX)) return INT32_MAX;
    if (d <= static_cast<long double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(d);
  }
  return value.get<int32_t>();
}

}  // namespace LVCore

// nlohmann's generic float writer hands a long double to "%.*g", which reads a double and
// prints garbage; this one formats with the "L" length modifier and otherwise matches it.
template <>
inline void nlohmann::detail::serializer<LVCore::lv_json>::dump_float(
    number_float_t x, std::false_type /*is_ieee_single_or_double*/) {
  static constexpr auto digits = std::numeric_limits<number_float_t>::max_digits10;
  std::ptrdiff_t len = std::snprintf(number_buffer.data(), number_buffer.size(), "%.*Lg",
                                     digits, x);
  if (len <= 0 || static_cast<std::size_t>(len) >= number_buffer.size()) {
    o->write_characters("null", 4);
    return;
  }
  if (thousands_sep != '\0') {
    const auto end = std::remove(number_buffer.begin(), number_buffer.begin() + len,
                                 thousands_sep);
    std::fill(end, number_buffer.end(), '\0');
    len = end - number_buffer.begin();
  }
  if (decimal_point != '\0' && decimal_point != '.') {
    const auto pos = std::find(number_buffer.begin(), number_buffer.begin() + len,
                               decimal_point);
    if (pos != number_buffer.begin() + len) *pos = '.';
  }
  o->write_characters(number_buffer.data(), static_cast<std::size_t>(len));
  const bool intLike = std::none_of(number_buffer.begin(), number_buffer.begin() + len,
                                    [](char c) { return c == '.' || c == 'e'; });
  if (intLike) o->write_characters(".0", 2);
}

namespace LVCore {

// The readers of effect files. A number its setting cannot hold is refused as a value of the
// wrong JSON kind is: each raises the reader's type error, so a load fails as it does for a
// string in a number's place, and nothing is narrowed by an undefined cast.

[[noreturn]] inline void ThrowJsonValueError(const lv_json& value, const char* expected) {
  throw lv_json::type_error::create(
      302, std::string("value ") + value.dump() + " is not " + expected, &value);
}

// A 32-bit integer: booleans (true is 1), integers and floating values in the 32-bit range.
// A floating value with a fraction is truncated toward zero when `truncate` is set, refused
// otherwise.
inline int32_t JsonToCheckedInt32(const lv_json& value, bool truncate = false) {
  constexpr const char* kExpected = "a 32-bit integer";
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const int64_t n = *value.get_ptr<const lv_json::number_integer_t*>();
    if (n < INT32_MIN || n > INT32_MAX) ThrowJsonValueError(value, kExpected);
    return static_cast<int32_t>(n);
  }
  if (value.is_number_unsigned()) {
    const uint64_t n = *value.get_ptr<const lv_json::number_unsigned_t*>();
    if (n > static_cast<uint64_t>(INT32_MAX)) ThrowJsonValueError(value, kExpected);
    return static_cast<int32_t>(n);
  }
  if (value.is_number_float()) {
    const long double d = *value.get_ptr<const lv_json::number_float_t*>();
    if (!std::isfinite(d)) ThrowJsonValueError(value, kExpected);
    const long double whole = std::trunc(d);
    if (whole != d && !truncate) ThrowJsonValueError(value, kExpected);
    if (whole < static_cast<long double>(INT32_MIN) || whole > static_cast<long double>(INT32_MAX))
      ThrowJsonValueError(value, kExpected);
    return static_cast<int32_t>(whole);
  }
  return value.get<int32_t>();  // booleans; the reader's type error for other kinds
}

// A 32-bit float: booleans, integers and finite floating values that round to a finite float
// (a written FLT_MAX reads back in extended precision a little above it).
inline float JsonToCheckedFloat(const lv_json& value) {
  if (value.is_number_float()) {
    const long double d = *value.get_ptr<const lv_json::number_float_t*>();
    // FLT_MAX plus half its unit in the last place rounds to infinity.
    const long double limit = static_cast<long double>(FLT_MAX) + std::ldexp(1.0L, 103);
    if (!std::isfinite(d) || std::fabs(d) >= limit)
      ThrowJsonValueError(value, "a finite 32-bit float");
    if (std::fabs(d) > static_cast<long double>(FLT_MAX)) return d > 0 ? FLT_MAX : -FLT_MAX;
    return static_cast<float>(d);
  }
  return value.get<float>();  // booleans and integers; the reader's type error for other kinds
}

}  // namespace LVCore
