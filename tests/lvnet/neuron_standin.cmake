# The Neuron stand-in runtime's own control header, for its tests.
target_include_directories(lv_lvnet_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/runtimes/neuron)
# The selfie segmentation package of the model cache through the stand-in.
add_executable(lv_neuron_selfie_real_model
  ${CMAKE_CURRENT_SOURCE_DIR}/neuron/neuron_selfie_real_model.cpp)
target_link_libraries(lv_neuron_selfie_real_model PRIVATE lv_platform lv_opencv
                      GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(lv_neuron_selfie_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample")
if(TARGET neuron_runtime7_test)
  add_dependencies(lv_neuron_selfie_real_model neuron_runtime7_test)
endif()
lv_add_realmodel_test(lvnet.neuron_selfie_real_model
  COMMAND $<TARGET_FILE:lv_neuron_selfie_real_model> LABELS lvnet)
