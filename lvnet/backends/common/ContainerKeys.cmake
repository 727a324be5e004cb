# Constants of the model containers' scrambling keys, generated from the one committed list
# tools/models/lvnet_container_keys.json (the model packer reads the same file).
set(lv_container_keys_file ${PROJECT_SOURCE_DIR}/tools/models/lvnet_container_keys.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lv_container_keys_file})
file(READ ${lv_container_keys_file} lv_container_keys_json)
set(lv_container_key_lines "")
foreach(family IN ITEMS snpe qnn)
  string(JSON key ERROR_VARIABLE key_error GET "${lv_container_keys_json}" keys ${family})
  if(key_error OR NOT key MATCHES "^0x[0-9A-Fa-f]+$")
    message(FATAL_ERROR "${lv_container_keys_file}: keys.${family} needs a hexadecimal text "
                        "such as \"0x1234ABCD\"")
  endif()
  string(LENGTH "${key}" key_length)
  if(key_length GREATER 10)
    message(FATAL_ERROR "${lv_container_keys_file}: keys.${family} is wider than 32 bits")
  endif()
  string(SUBSTRING ${family} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${family} 1 -1 rest)
  string(APPEND lv_container_key_lines "constexpr uint32_t k${first}${rest}ContainerKey = ${key}u;\n")
endforeach()
set(lv_container_keys_header ${PROJECT_BINARY_DIR}/generated/lvnet/backends/common/ContainerKeys.h)
file(CONFIGURE OUTPUT ${lv_container_keys_header} CONTENT
"#pragma once
// Generated from tools/models/lvnet_container_keys.json; do not edit.
#include <cstdint>

namespace LVNet {

${lv_container_key_lines}
}  // namespace LVNet
")
target_include_directories(lvnet PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
