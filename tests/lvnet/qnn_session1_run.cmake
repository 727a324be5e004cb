# Context binaries of the first-generation session's run tests, packed at build time into
# ${LV_VENDOR_FIXTURE_DIR}/qnn1run/: the seeded 3 x 3 conv to 4 channels with an 8-bit input
# whose codes are the pixel values over 255, a batch of 4, a four-channel float input, and a
# 16-bit HTP form; the tests wrap them in cache documents and containers themselves.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)

set(lv_qnn1run_out --range output=-8,8)
lv_vendor_fixture(NAME qnn1run/conv_u8_unit.bin FAMILY qnn
                  ARGS conv --dims 1,8,8,3 --channels 4 --seed 3 --device htp --type u8
                       --range input=0,1 ${lv_qnn1run_out})
lv_vendor_fixture(NAME qnn1run/conv_float_b4.bin FAMILY qnn
                  ARGS conv --dims 4,8,8,3 --channels 4 --seed 3 --device htp --type float)
lv_vendor_fixture(NAME qnn1run/conv_float_rgba.bin FAMILY qnn
                  ARGS conv --dims 1,8,8,4 --channels 4 --seed 3 --device htp --type float)
lv_vendor_fixture(NAME qnn1run/conv_u16.bin FAMILY qnn
                  ARGS conv --dims 1,8,8,3 --channels 4 --seed 3 --device htp --type u16
                       --range input=-1,1 ${lv_qnn1run_out})
