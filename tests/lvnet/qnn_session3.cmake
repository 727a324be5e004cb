# The third-form QNN session's own fixture: the 16-bit conv graph made for the GPU in a 10203
# container, whose backend code (2) no HTP session takes.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)
lv_vendor_fixture(NAME qnn/session3_gpu_10203.bin FAMILY qnn
                  ARGS container --binary ${LV_VENDOR_FIXTURE_DIR}/qnn/conv_u16.bin --format 10203
                  DEPENDS ${LV_VENDOR_FIXTURE_DIR}/qnn/conv_u16.bin)
