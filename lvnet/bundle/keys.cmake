# Constants of the JSON model bundle's hashed keys, generated from the one committed list
# tools/models/lvnet_bundle_keys.json (the bundle writer reads the same file).
set(lv_bundle_keys_file ${PROJECT_SOURCE_DIR}/tools/models/lvnet_bundle_keys.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lv_bundle_keys_file})
file(READ ${lv_bundle_keys_file} lv_bundle_keys_json)
string(JSON lv_bundle_addend GET "${lv_bundle_keys_json}" addend)
string(JSON lv_bundle_key_count LENGTH "${lv_bundle_keys_json}" keys)
set(lv_bundle_required models backend performance mean scale file extra options)
set(lv_bundle_key_lines "")
set(lv_bundle_seen_pairs "")
set(lv_bundle_seen_fields "")
math(EXPR lv_bundle_last "${lv_bundle_key_count} - 1")
foreach(i RANGE ${lv_bundle_last})
  string(JSON field GET "${lv_bundle_keys_json}" keys ${i} field)
  string(JSON key GET "${lv_bundle_keys_json}" keys ${i} key)
  string(JSON seed GET "${lv_bundle_keys_json}" keys ${i} seed)
  string(JSON hash GET "${lv_bundle_keys_json}" keys ${i} hash)
  if(NOT hash MATCHES "^(0|[1-9][0-9]*)$" OR NOT seed MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${lv_bundle_keys_file}: field ${field} needs a decimal hash and seed")
  endif()
  if("${hash}/${seed}" IN_LIST lv_bundle_seen_pairs OR field IN_LIST lv_bundle_seen_fields)
    message(FATAL_ERROR "${lv_bundle_keys_file}: field ${field} repeats a field or a pair")
  endif()
  list(APPEND lv_bundle_seen_pairs "${hash}/${seed}")
  list(APPEND lv_bundle_seen_fields ${field})
  string(SUBSTRING ${field} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${field} 1 -1 rest)
  string(APPEND lv_bundle_key_lines
    "constexpr HashedKey kKey${first}${rest}{\"${hash}\", ${seed}u, \"${key}\"};\n")
endforeach()
foreach(field IN LISTS lv_bundle_required)
  if(NOT field IN_LIST lv_bundle_seen_fields)
    message(FATAL_ERROR "${lv_bundle_keys_file}: no key for the field ${field}")
  endif()
endforeach()
set(lv_bundle_keys_header ${PROJECT_BINARY_DIR}/generated/lvnet/bundle/BundleKeys.h)
file(CONFIGURE OUTPUT ${lv_bundle_keys_header} CONTENT
"#pragma once
// Generated from tools/models/lvnet_bundle_keys.json; do not edit.
#include <cstdint>

namespace LVNet {
namespace BundleKeys {

struct HashedKey {
  const char* hash;  // decimal text of the key's seeded hash
  uint32_t seed;
  const char* text;  // the key text the bundle writer uses
};

constexpr uint32_t kHashAddend = ${lv_bundle_addend}u;
${lv_bundle_key_lines}
}  // namespace BundleKeys
}  // namespace LVNet
")
target_include_directories(lvnet PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
