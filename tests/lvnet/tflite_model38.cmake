# The accelerator landmark network of the model cache through the TFLite engine on the test
# runtime, against the network runner; a program of its own, since it needs lv_face.
add_executable(lv_tflite_model38_real_model
  ${CMAKE_CURRENT_SOURCE_DIR}/neuropilot/tflite_model38_real_model.cpp)
target_link_libraries(lv_tflite_model38_real_model PRIVATE lvnet lv_face lv_opencv
                      GTest::gtest GTest::gtest_main)
target_include_directories(lv_tflite_model38_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(lv_tflite_model38_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample")
get_property(lv_model38_testlibs GLOBAL PROPERTY LV_TESTLIB_TARGETS)
if(lv_model38_testlibs)
  add_dependencies(lv_tflite_model38_real_model ${lv_model38_testlibs})
endif()
lv_add_realmodel_test(lvnet.tflite_model38_real_model
  COMMAND $<TARGET_FILE:lv_tflite_model38_real_model> LABELS lvnet)
