# Test networks of the second-interface Neuron session (the rest are neuron_fixtures.cmake's):
# networks tagged for the runtimes of major 5 and 6, and twelve inputs and outputs.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)
foreach(lv_s5_target IN ITEMS 5 6)
  lv_vendor_fixture(NAME neuron/u8_conv_t${lv_s5_target}.nbg FAMILY neuron
    ARGS synthetic --dims 1,8,8,3 --seed 1 --input ${lv_neuron_u8} --output u8
         --target ${lv_s5_target}
    EXTRA_OUTPUTS neuron/u8_conv_t${lv_s5_target}.nbg.onnx)
  lv_vendor_fixture(NAME neuron/u8_conv_t${lv_s5_target}_10100.pkg FAMILY neuron
    ARGS synthetic --dims 1,8,8,3 --seed 1 --input ${lv_neuron_u8} --output u8
         --target ${lv_s5_target} --layout 10100
    EXTRA_OUTPUTS neuron/u8_conv_t${lv_s5_target}_10100.pkg.onnx)
endforeach()
lv_vendor_fixture(NAME neuron/echo12.nbg FAMILY neuron
  ARGS synthetic --graph echo --count 12 --dims 1,2,2,1 --input ${lv_neuron_u8} --output u8
  EXTRA_OUTPUTS neuron/echo12.nbg.onnx)

# The selfie segmentation of the model cache through the session, packed and raw, at the
# runtime majors 5, 6 and 7; a program of its own, since it loads the stand-in from the
# test-library folder for the whole process and reads the sample photos.
add_executable(lv_neuron_session5_selfie_real_model
  ${CMAKE_CURRENT_SOURCE_DIR}/neuron/neuron_session5_selfie_real_model.cpp)
target_link_libraries(lv_neuron_session5_selfie_real_model PRIVATE lvnet lv_opencv
                      GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(lv_neuron_session5_selfie_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample")
foreach(lv_s5_dep IN ITEMS neuron_runtime7_test dmabufheap_test)
  if(TARGET ${lv_s5_dep})
    add_dependencies(lv_neuron_session5_selfie_real_model ${lv_s5_dep})
  endif()
endforeach()
lv_add_realmodel_test(lvnet.neuron_session5_selfie_real_model
  COMMAND $<TARGET_FILE:lv_neuron_session5_selfie_real_model> LABELS lvnet)
