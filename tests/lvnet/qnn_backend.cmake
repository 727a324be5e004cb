# The accelerator landmark detector on network 38 as a QNN container of the model cache,
# through the type-6 engine on the QNN stand-in, against the TFL3 network through the TFLite
# engine of the test runtime; a program of its own, since it needs lv_face.
add_executable(lv_qnn_fit_real_model ${CMAKE_CURRENT_SOURCE_DIR}/qnn/qnn_fit_real_model.cpp)
target_link_libraries(lv_qnn_fit_real_model PRIVATE lvnet lv_face lv_opencv
                      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
target_include_directories(lv_qnn_fit_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(lv_qnn_fit_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample"
  LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}")
get_property(lv_qnn_fit_testlibs GLOBAL PROPERTY LV_TESTLIB_TARGETS)
if(lv_qnn_fit_testlibs)
  add_dependencies(lv_qnn_fit_real_model ${lv_qnn_fit_testlibs})
endif()
# The faces start from dlib's reference boxes; every case needs the test runtimes.
if(TARGET lvface_ref AND LV_BUILD_TEST_RUNTIMES)
  lv_add_realmodel_test(lvnet.qnn_fit_real_model
    COMMAND $<TARGET_FILE:lv_qnn_fit_real_model> LABELS lvnet)
  set_tests_properties(lvnet.qnn_fit_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()

# The face mesh of the model cache through the type-6 engine of each session form on the
# stand-in; a program of its own, as it needs the cache and a sample photo.
add_executable(lv_qnn_backend_real_model ${CMAKE_CURRENT_SOURCE_DIR}/qnn/qnn_backend_real_model.cpp
  ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn/QnnContextBinary.cpp)
target_link_libraries(lv_qnn_backend_real_model PRIVATE lvnet lv_platform lv_opencv
                      ${LV_OPENCV_dnn_LIBRARY} GTest::gtest GTest::gtest_main)
target_include_directories(lv_qnn_backend_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests
  ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn ${CMAKE_CURRENT_SOURCE_DIR}/qnn)
target_compile_definitions(lv_qnn_backend_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample")
if(lv_qnn_fit_testlibs)
  add_dependencies(lv_qnn_backend_real_model ${lv_qnn_fit_testlibs})
endif()
lv_add_realmodel_test(lvnet.qnn_backend_face_mesh_real_model
  COMMAND $<TARGET_FILE:lv_qnn_backend_real_model> LABELS lvnet)
