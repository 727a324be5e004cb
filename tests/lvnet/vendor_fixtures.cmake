# Model files of the accelerator backends' tests, packed at build time by
# tools/models/pack_vendor.py into ${PROJECT_BINARY_DIR}/vendor_fixtures/ (LV_VENDOR_FIXTURE_DIR
# in lv_lvnet_tests). A family's list lives in its own tests/lvnet/<family>_fixtures.cmake,
# which includes this file first (the step files are included in name order):
#
#   include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)
#   lv_vendor_fixture(NAME snpe/echo_8x8x3.dlc FAMILY snpe ARGS echo --dims 1,8,8,3)
#
# runs `pack_vendor.py <FAMILY> <ARGS...> --out <fixture dir>/<NAME>`; EXTRA_OUTPUTS names
# further files the command writes (relative to the fixture dir), DEPENDS further inputs.
include_guard(GLOBAL)

find_program(LV_VENDOR_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(LV_VENDOR_FIXTURE_DIR ${PROJECT_BINARY_DIR}/vendor_fixtures)
file(GLOB lv_vendor_pack_sources CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/tools/models/vendor_pack/*.py)
set(lv_vendor_pack_inputs ${PROJECT_SOURCE_DIR}/tools/models/pack_vendor.py
    ${PROJECT_SOURCE_DIR}/tools/models/lvnet_container_keys.json ${lv_vendor_pack_sources})
target_compile_definitions(lv_lvnet_tests PRIVATE
  LV_VENDOR_FIXTURE_DIR="${LV_VENDOR_FIXTURE_DIR}")

function(lv_vendor_fixture)
  cmake_parse_arguments(ARG "" "NAME;FAMILY" "ARGS;EXTRA_OUTPUTS;DEPENDS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_FAMILY OR NOT ARG_ARGS)
    message(FATAL_ERROR "lv_vendor_fixture needs NAME, FAMILY and ARGS")
  endif()
  if(ARG_NAME MATCHES "(^|/)\\.\\.(/|$)" OR IS_ABSOLUTE "${ARG_NAME}")
    message(FATAL_ERROR "lv_vendor_fixture(${ARG_NAME}): NAME is a path inside the fixture dir")
  endif()
  set(output ${LV_VENDOR_FIXTURE_DIR}/${ARG_NAME})
  set(outputs ${output})
  foreach(extra IN LISTS ARG_EXTRA_OUTPUTS)
    list(APPEND outputs ${LV_VENDOR_FIXTURE_DIR}/${extra})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${LV_VENDOR_PYTHON} ${PROJECT_SOURCE_DIR}/tools/models/pack_vendor.py
            ${ARG_FAMILY} ${ARG_ARGS} --out ${output}
    DEPENDS ${lv_vendor_pack_inputs} ${ARG_DEPENDS}
    COMMENT "Packing the ${ARG_FAMILY} test model ${ARG_NAME}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "${ARG_NAME}" target)
  add_custom_target(lv_vendor_fixture_${target} DEPENDS ${outputs})
  add_dependencies(lv_lvnet_tests lv_vendor_fixture_${target})
endfunction()

# The packer's own tests, and the packed models of the model cache.
add_test(NAME lvnet.pack_vendor
  COMMAND ${LV_VENDOR_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/vendor/test_pack_vendor.py)
set_tests_properties(lvnet.pack_vendor PROPERTIES LABELS lvnet)
lv_add_realmodel_test(lvnet.pack_vendor_cache
  COMMAND ${LV_VENDOR_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/vendor/test_pack_vendor.py
  LABELS lvnet
  ENVIRONMENT "LV_MODEL_CACHE=${LV_MODEL_CACHE}" "VENDOR_CACHE=1")
