# The third-form QNN session's run fixtures: the conv graph of the QNN fixtures at model batch
# 2 in 8-bit fixed point, and in 16-bit fixed point made for the HTP.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)

lv_vendor_fixture(NAME qnn/run3_conv_u8_batch2.bin FAMILY qnn
                  ARGS conv --dims 2,8,8,3 --channels 4 --seed 3 --device htp --type u8
                       --range input=-1,1 --range output=-8,8)
lv_vendor_fixture(NAME qnn/run3_conv_u16.bin FAMILY qnn
                  ARGS conv --dims 1,8,8,3 --channels 4 --seed 3 --device htp --type u16
                       --range input=-1,1 --range output=-8,8)

# Two inputs echoed to two outputs in 8-bit fixed point: input 1 is bound by Init.
set(lv_run3_two_inputs_onnx ${LV_VENDOR_FIXTURE_DIR}/qnn/run3_two_inputs.onnx)
add_custom_command(OUTPUT ${lv_run3_two_inputs_onnx}
  COMMAND ${LV_VENDOR_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/qnn/run3_two_inputs.py
          ${lv_run3_two_inputs_onnx}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qnn/run3_two_inputs.py ${lv_vendor_pack_inputs}
  COMMENT "Writing the two-input echo graph" VERBATIM)
lv_vendor_fixture(NAME qnn/run3_two_inputs.bin FAMILY qnn
                  ARGS pack --onnx ${lv_run3_two_inputs_onnx} --device htp --type u8
                       --range input=0,1 --range output=0,1 --range second=0,1
                       --range second_out=0,1
                  DEPENDS ${lv_run3_two_inputs_onnx})

# The face mesh of the model cache through the session on the stand-in; a program of its own,
# as it needs the cache and a sample photo. Its model library carries the cache's 8-bit mesh
# binary, which must be in the cache when the tree is configured (else the program is given a
# library path that does not exist, and fails).
set(lv_run3_mesh_binary ${LV_MODEL_CACHE}/vendor/qnn/face_landmark_u8.bin)
set(lv_run3_qnn_sources ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn)
set(lv_run3_mesh_library_dir ${PROJECT_BINARY_DIR}/testlib/qnn/mesh)
set(lv_run3_mesh_library ${lv_run3_mesh_library_dir}/libLvQnnMeshModel.so)
if(LV_BUILD_TEST_RUNTIMES AND EXISTS ${lv_run3_mesh_binary})
  set(lv_run3_mesh_source ${CMAKE_CURRENT_BINARY_DIR}/qnn_mesh_model_binary.cpp)
  add_custom_command(OUTPUT ${lv_run3_mesh_source}
    COMMAND ${CMAKE_COMMAND} -DIN=${lv_run3_mesh_binary} -DOUT=${lv_run3_mesh_source}
            -DNAME=kLvQnnTestModelBinary -P ${lv_run3_qnn_sources}/EmbedBytes.cmake
    DEPENDS ${lv_run3_mesh_binary} ${lv_run3_qnn_sources}/EmbedBytes.cmake
    COMMENT "Embedding the face mesh binary in its model library" VERBATIM)
  add_library(lv_qnn_mesh_model SHARED ${lv_run3_qnn_sources}/QnnTestModel.cpp
    ${lv_run3_qnn_sources}/QnnContextBinary.cpp ${lv_run3_mesh_source})
  set_target_properties(lv_qnn_mesh_model PROPERTIES OUTPUT_NAME LvQnnMeshModel NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${lv_run3_mesh_library_dir})
  target_compile_definitions(lv_qnn_mesh_model PRIVATE LV_QNN_TEST_MODEL_RECORD_BYTES=440)
  target_include_directories(lv_qnn_mesh_model PRIVATE ${lv_run3_qnn_sources}
    ${PROJECT_SOURCE_DIR}/platform/include)
  target_link_libraries(lv_qnn_mesh_model PRIVATE ${CMAKE_DL_LIBS})
  # The loaders recognise a model library by the System V identification, byte 7 included.
  target_compile_options(lv_qnn_mesh_model PRIVATE -fno-gnu-unique)
endif()

add_executable(lv_qnn_session3_real_model
  ${CMAKE_CURRENT_SOURCE_DIR}/qnn/qnn_session3_real_model.cpp
  ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn/QnnContextBinary.cpp)
target_link_libraries(lv_qnn_session3_real_model PRIVATE lvnet lv_platform lv_opencv
                      ${LV_OPENCV_dnn_LIBRARY} GTest::gtest GTest::gtest_main)
target_include_directories(lv_qnn_session3_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests
  ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn ${CMAKE_CURRENT_SOURCE_DIR}/qnn)
target_compile_definitions(lv_qnn_session3_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample"
  LV_QNN_MESH_MODEL_LIBRARY="${lv_run3_mesh_library}")
get_property(lv_run3_real_testlibs GLOBAL PROPERTY LV_TESTLIB_TARGETS)
if(lv_run3_real_testlibs)
  add_dependencies(lv_qnn_session3_real_model ${lv_run3_real_testlibs})
endif()
if(TARGET lv_qnn_mesh_model)
  add_dependencies(lv_qnn_session3_real_model lv_qnn_mesh_model)
endif()
lv_add_realmodel_test(lvnet.qnn_session3_face_mesh_real_model
  COMMAND $<TARGET_FILE:lv_qnn_session3_real_model> LABELS lvnet)
