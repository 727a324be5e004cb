# Context binaries of the second-form session's run tests, packed at build time into
# ${LV_VENDOR_FIXTURE_DIR}/qnn2run/; the tests wrap them in 10203 containers themselves: the
# seeded 3 x 3 conv with an 8-bit input whose codes are the pixel values over 255, a float
# batch of 4, a 16-bit HTP form, an 8-bit 2 x 2 x 3 output of scale 0.5 and offset -10, and a
# 16-bit 1 x 1 x 3 output.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)

set(lv_qnn2run_conv --seed 3 --device htp)
lv_vendor_fixture(NAME qnn2run/conv_u8_unit.bin FAMILY qnn
                  ARGS conv --dims 1,8,8,3 --channels 4 ${lv_qnn2run_conv} --type u8
                       --range input=0,1 --range output=-8,8)
lv_vendor_fixture(NAME qnn2run/conv_float_b4.bin FAMILY qnn
                  ARGS conv --dims 4,8,8,3 --channels 4 ${lv_qnn2run_conv} --type float)
lv_vendor_fixture(NAME qnn2run/conv_u16.bin FAMILY qnn
                  ARGS conv --dims 1,8,8,3 --channels 4 ${lv_qnn2run_conv} --type u16
                       --range input=-1,1 --range output=-8,8)
lv_vendor_fixture(NAME qnn2run/conv_u8_2x2.bin FAMILY qnn
                  ARGS conv --dims 1,2,2,3 --channels 3 ${lv_qnn2run_conv} --type u8
                       --range input=0,1 --range output=-5,122.5)
lv_vendor_fixture(NAME qnn2run/conv_u16_1x1.bin FAMILY qnn
                  ARGS conv --dims 1,1,1,3 --channels 3 ${lv_qnn2run_conv} --type u16
                       --range input=0,1 --range output=-8,8)
