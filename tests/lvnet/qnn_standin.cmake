# The QNN stand-in driven through its own entries: the test binary opens the libraries of
# <testlib>/qnn/ with dlopen, reads our context binaries with the stand-in's own reader for
# the graphs' ONNX models (run on cv::dnn as the reference), and reaches the control entries.
target_include_directories(lv_lvnet_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn)
target_sources(lv_lvnet_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn/QnnContextBinary.cpp)

# The face mesh of the model cache as our context binary (float, 8-bit, 16-bit) on the
# stand-in against cv::dnn; a program of its own, as it needs the cache and a sample photo.
add_executable(lv_qnn_standin_real_model ${CMAKE_CURRENT_SOURCE_DIR}/qnn/qnn_standin_real_model.cpp
  ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn/QnnContextBinary.cpp)
target_link_libraries(lv_qnn_standin_real_model PRIVATE lv_platform lv_opencv
                      ${LV_OPENCV_dnn_LIBRARY} GTest::gtest GTest::gtest_main)
target_include_directories(lv_qnn_standin_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests
  ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn)
target_compile_definitions(lv_qnn_standin_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample")
get_property(lv_qnn_real_testlibs GLOBAL PROPERTY LV_TESTLIB_TARGETS)
if(lv_qnn_real_testlibs)
  add_dependencies(lv_qnn_standin_real_model ${lv_qnn_real_testlibs})
endif()
lv_add_realmodel_test(lvnet.qnn_standin_face_mesh_real_model
  COMMAND $<TARGET_FILE:lv_qnn_standin_real_model> LABELS lvnet)
