# The third-form QNN session's run fixtures: the conv graph of the QNN fixtures at model batch
# 2 in 8-bit fixed point, and in 16-bit fixed point made for the HTP.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)

lv_vendor_fixture(NAME qnn/run3_conv_u8_batch2.bin FAMILY qnn
                  ARGS conv --dims 2,8,8,3 --channels 4 --seed 3 --device htp --type u8
                       --range input=-1,1 --range output=-8,8)
lv_vendor_fixture(NAME qnn/run3_conv_u16.bin FAMILY qnn
                  ARGS conv --dims 1,8,8,3 --channels 4 --seed 3 --device htp --type u16
                       --range input=-1,1 --range output=-8,8)
