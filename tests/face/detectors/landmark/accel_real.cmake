# The 130-point landmark networks 38 and 39 of the cache against the 142-point network 33 on
# the sample photos; network 38 runs through the TFLite engine on the test runtime.
add_executable(lv_accel_landmark_real_model ${CMAKE_CURRENT_LIST_DIR}/accel_real_model.cpp)
target_link_libraries(lv_accel_landmark_real_model PRIVATE lvnet lv_face lv_opencv
                      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
target_include_directories(lv_accel_landmark_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(lv_accel_landmark_real_model PRIVATE
  LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample" LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}"
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib")
get_property(lv_accel_real_testlibs GLOBAL PROPERTY LV_TESTLIB_TARGETS)
if(lv_accel_real_testlibs)
  add_dependencies(lv_accel_landmark_real_model ${lv_accel_real_testlibs})
endif()
# The crops come from dlib's reference boxes; network 38 needs the test runtime.
if(TARGET lvface_ref)
  if(LV_BUILD_TEST_RUNTIMES)
    lv_add_realmodel_test(face.accel_landmark_real_model
      COMMAND $<TARGET_FILE:lv_accel_landmark_real_model> LABELS face)
  else()
    lv_add_realmodel_test(face.accel_landmark_real_model
      COMMAND $<TARGET_FILE:lv_accel_landmark_real_model> --gtest_filter=-*OnTheEngine*
      LABELS face)
  endif()
  set_tests_properties(face.accel_landmark_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
