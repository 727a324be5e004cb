# The selfie segmentation package of the model cache through the Neuron session of the
# runtime's first interface on the stand-in; a program of its own, since it loads the
# stand-in from the test-library folder for the whole process.
add_executable(lv_neuron_session_selfie_real_model
  ${CMAKE_CURRENT_SOURCE_DIR}/neuron/neuron_session_selfie_real_model.cpp)
target_link_libraries(lv_neuron_session_selfie_real_model PRIVATE lvnet lv_opencv
                      GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(lv_neuron_session_selfie_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample")
foreach(lv_neuron_session_dep IN ITEMS neuron_runtime7_test dmabufheap_test)
  if(TARGET ${lv_neuron_session_dep})
    add_dependencies(lv_neuron_session_selfie_real_model ${lv_neuron_session_dep})
  endif()
endforeach()
lv_add_realmodel_test(lvnet.neuron_session_selfie_real_model
  COMMAND $<TARGET_FILE:lv_neuron_session_selfie_real_model> LABELS lvnet)
