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

# The face mesh of the model cache through the session on the stand-in; a program of its own,
# as it needs the cache and a sample photo.
add_executable(lv_qnn_session1_real_model
  ${CMAKE_CURRENT_SOURCE_DIR}/qnn/qnn_session1_real_model.cpp
  ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn/QnnContextBinary.cpp)
target_link_libraries(lv_qnn_session1_real_model PRIVATE lvnet lv_platform lv_opencv
                      ${LV_OPENCV_dnn_LIBRARY} GTest::gtest GTest::gtest_main)
target_include_directories(lv_qnn_session1_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests
  ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn ${CMAKE_CURRENT_SOURCE_DIR}/qnn)
target_compile_definitions(lv_qnn_session1_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample")
get_property(lv_qnn1_real_testlibs GLOBAL PROPERTY LV_TESTLIB_TARGETS)
if(lv_qnn1_real_testlibs)
  add_dependencies(lv_qnn_session1_real_model ${lv_qnn1_real_testlibs})
endif()
lv_add_realmodel_test(lvnet.qnn_session1_face_mesh_real_model
  COMMAND $<TARGET_FILE:lv_qnn_session1_real_model> LABELS lvnet)
