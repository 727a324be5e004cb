# DLA-muxer packages of the Neuron tests, made from the Neuron test networks (and two of their
# own) by tools/models/pack_vendor.py: stored zips whose bytes 4 to 7 are zero, and one whose
# zip headers ask for version 2.0 (0x14), which a Neuron engine does not take for a package.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)

set(lv_neuron_fixture_dir ${LV_VENDOR_FIXTURE_DIR}/neuron)
set(lv_neuron_u8 "u8,scale=0.00392156862745098,zero=0")

# Two inputs added into one output.
lv_vendor_fixture(NAME neuron/muxer_sum.nbg FAMILY neuron
  ARGS sum --dims 1,4,4,3 --input ${lv_neuron_u8} EXTRA_OUTPUTS neuron/muxer_sum.nbg.onnx)
# One input of four bytes per pixel echoed into two outputs: padded dims 1 x 1 x 1 x 8 with 4
# bytes, and 1 x 1 x 1 x 4 with 8 bytes.
lv_vendor_fixture(NAME neuron/muxer_formats.nbg FAMILY neuron
  ARGS synthetic --graph echo --dims 1,1,1,4 --count 2 --input ${lv_neuron_u8}
       --output u8,channels=8,pixel=4 --output u8,channels=4,pixel=8
  EXTRA_OUTPUTS neuron/muxer_formats.nbg.onnx)
# The first of them alone, runnable with its one input.
lv_vendor_fixture(NAME neuron/muxer_echo4.nbg FAMILY neuron
  ARGS synthetic --graph echo --dims 1,1,1,4 --input ${lv_neuron_u8} --output u8,channels=8,pixel=4
  EXTRA_OUTPUTS neuron/muxer_echo4.nbg.onnx)
# One channel in pixels of two bytes padded to three channels: a pixel of the camera's
# three-channel image is wider than the input's.
lv_vendor_fixture(NAME neuron/muxer_narrow.nbg FAMILY neuron
  ARGS synthetic --dims 1,8,8,1 --seed 9 --input ${lv_neuron_u8},channels=3,pixel=2 --output u8
  EXTRA_OUTPUTS neuron/muxer_narrow.nbg.onnx)

function(lv_neuron_muxer name)
  cmake_parse_arguments(ARG "" "" "MEMBERS;ARGS" ${ARGN})
  set(args muxer)
  set(depends)
  foreach(member IN LISTS ARG_MEMBERS)
    string(REPLACE "=" ";" parts "${member}")
    list(GET parts 1 file)
    list(APPEND args --member "${member}")
    list(APPEND depends ${lv_neuron_fixture_dir}/${file})
  endforeach()
  list(TRANSFORM args REPLACE "=([^=]+)$" "=${lv_neuron_fixture_dir}/\\1")
  lv_vendor_fixture(NAME neuron/${name} FAMILY neuron ARGS ${args} ${ARG_ARGS}
    DEPENDS ${depends})
endfunction()

# Three networks told apart by their inputs' channels (3, 4 and 2).
lv_neuron_muxer(muxer_three.zip MEMBERS conv=u8_conv.nbg rgba=rgba_conv.nbg
  two=u8_two_channel.nbg)
lv_neuron_muxer(muxer_three_v20.zip MEMBERS conv=u8_conv.nbg rgba=rgba_conv.nbg
  two=u8_two_channel.nbg ARGS --version-needed 20)
lv_neuron_muxer(muxer_sum.zip MEMBERS sum=muxer_sum.nbg)
lv_neuron_muxer(muxer_formats.zip MEMBERS formats=muxer_formats.nbg)
lv_neuron_muxer(muxer_echo4.zip MEMBERS echo4=muxer_echo4.nbg)
lv_neuron_muxer(muxer_batch2.zip MEMBERS batch2=u8_conv_batch2.nbg)
lv_neuron_muxer(muxer_px16.zip MEMBERS px16=px16_conv.nbg)
lv_neuron_muxer(muxer_i16.zip MEMBERS i16=i16_conv.nbg)
lv_neuron_muxer(muxer_narrow.zip MEMBERS narrow=muxer_narrow.nbg)

# The selfie segmentation of the model cache chosen by name from a muxer package of three; a
# program of its own, since it loads the stand-in from the test-library folder for the whole
# process.
add_executable(lv_neuron_muxer_selfie_real_model
  ${CMAKE_CURRENT_SOURCE_DIR}/neuron/neuron_muxer_selfie_real_model.cpp)
target_link_libraries(lv_neuron_muxer_selfie_real_model PRIVATE lvnet lv_opencv
                      GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(lv_neuron_muxer_selfie_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample")
foreach(lv_neuron_muxer_dep IN ITEMS neuron_runtime7_test dmabufheap_test)
  if(TARGET ${lv_neuron_muxer_dep})
    add_dependencies(lv_neuron_muxer_selfie_real_model ${lv_neuron_muxer_dep})
  endif()
endforeach()
lv_add_realmodel_test(lvnet.neuron_muxer_selfie_real_model
  COMMAND $<TARGET_FILE:lv_neuron_muxer_selfie_real_model> LABELS lvnet)
