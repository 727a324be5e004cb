# Model files of the first QNN generation's tests, packed at build time into
# ${LV_VENDOR_FIXTURE_DIR}/qnn1/ (see vendor_fixtures.cmake): the seeded 3 x 3 conv from an
# 8 x 8 x 3 input "input" to 4 channels "output" as an HTP context binary in float, 8-bit and
# 16-bit fixed point (input range [-1, 1], output range [-8, 8]), each as a plain cache
# document (.doc), a 10200 container and a scrambled 10201 container; the float one also as a
# 10202 container and as a 10200 container of device code 2.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)

set(lv_qnn1_conv --dims 1,8,8,3 --channels 4 --seed 3 --device htp)
set(lv_qnn1_ranges --range input=-1,1 --range output=-8,8)
foreach(type IN ITEMS float u8 u16)
  set(ranges "")
  if(NOT type STREQUAL "float")
    set(ranges ${lv_qnn1_ranges})
  endif()
  set(binary ${LV_VENDOR_FIXTURE_DIR}/qnn1/conv_${type}.bin)
  lv_vendor_fixture(NAME qnn1/conv_${type}.bin FAMILY qnn
                    ARGS conv ${lv_qnn1_conv} --type ${type} ${ranges})
  foreach(form IN ITEMS doc 10200 10201)
    lv_vendor_fixture(NAME qnn1/conv_${type}.${form} FAMILY qnn
                      ARGS cache-file --binary ${binary} --form ${form} DEPENDS ${binary})
  endforeach()
endforeach()
lv_vendor_fixture(NAME qnn1/conv_float.10202 FAMILY qnn
                  ARGS cache-file --binary ${LV_VENDOR_FIXTURE_DIR}/qnn1/conv_float.bin
                       --form 10202
                  DEPENDS ${LV_VENDOR_FIXTURE_DIR}/qnn1/conv_float.bin)
lv_vendor_fixture(NAME qnn1/conv_float_gpu.10200 FAMILY qnn
                  ARGS cache-file --binary ${LV_VENDOR_FIXTURE_DIR}/qnn1/conv_float.bin
                       --form 10200 --device-code 2
                  DEPENDS ${LV_VENDOR_FIXTURE_DIR}/qnn1/conv_float.bin)

# The packer's first-generation documents and containers.
add_test(NAME lvnet.pack_vendor_qnn1
  COMMAND ${LV_VENDOR_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/vendor/test_pack_vendor_qnn1.py)
set_tests_properties(lvnet.pack_vendor_qnn1 PROPERTIES LABELS lvnet)
