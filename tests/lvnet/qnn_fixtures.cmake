# Context binaries and containers of the QNN stand-in's tests, packed at build time into
# ${LV_VENDOR_FIXTURE_DIR}/qnn/ (see vendor_fixtures.cmake): a seeded 3 x 3 conv from an
# 8 x 8 x 3 input "input" to 4 channels "output", its fixed-point forms over the input range
# [-1, 1] and the output range [-8, 8], and the graph the test model library carries.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)

set(lv_qnn_conv --dims 1,8,8,3 --channels 4 --seed 3)
set(lv_qnn_ranges --range input=-1,1 --range output=-8,8)
lv_vendor_fixture(NAME qnn/conv_float.bin FAMILY qnn
                  ARGS conv ${lv_qnn_conv} --device htp --type float)
lv_vendor_fixture(NAME qnn/conv_float_cpu.bin FAMILY qnn
                  ARGS conv ${lv_qnn_conv} --device cpu --type float)
lv_vendor_fixture(NAME qnn/conv_u8.bin FAMILY qnn
                  ARGS conv ${lv_qnn_conv} --device htp --type u8 ${lv_qnn_ranges})
lv_vendor_fixture(NAME qnn/conv_u16.bin FAMILY qnn
                  ARGS conv ${lv_qnn_conv} --device gpu --type u16 ${lv_qnn_ranges})
lv_vendor_fixture(NAME qnn/conv_u8_10203.bin FAMILY qnn
                  ARGS container --binary ${LV_VENDOR_FIXTURE_DIR}/qnn/conv_u8.bin --format 10203
                  DEPENDS ${LV_VENDOR_FIXTURE_DIR}/qnn/conv_u8.bin)
# The model library's graph, packed with the same arguments as lvnet/testlib/qnn.cmake.
lv_vendor_fixture(NAME qnn/model_graph.bin FAMILY qnn
                  ARGS conv --dims 1,8,8,3 --channels 4 --seed 7 --device htp --type float
                       --graph model_graph)

# The QNN family's own tests, and the QNN models of the model cache.
add_test(NAME lvnet.pack_vendor_qnn
  COMMAND ${LV_VENDOR_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/vendor/test_pack_vendor_qnn.py)
set_tests_properties(lvnet.pack_vendor_qnn PROPERTIES LABELS lvnet)
lv_add_realmodel_test(lvnet.pack_vendor_qnn_cache
  COMMAND ${LV_VENDOR_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/vendor/test_pack_vendor_qnn.py
  LABELS lvnet
  ENVIRONMENT "LV_MODEL_CACHE=${LV_MODEL_CACHE}" "VENDOR_CACHE=1")
