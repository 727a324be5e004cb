#pragma once
// The JSON value type of every configuration reader and writer: objects keep their keys
// in insertion order, integers are 64-bit, and floating numbers are read in extended
// precision and narrowed only when a reader converts them.

#include <algorithm>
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
// keep their low 32 bits); other types raise its type error.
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
