# The box detectors and the re-detector on the cache's box networks and the sample photos,
# against dlib's reference boxes; model 10 runs through the TFLite engine on the test runtime.
add_executable(lv_box_real_model ${CMAKE_CURRENT_LIST_DIR}/box_real_model.cpp)
target_link_libraries(lv_box_real_model PRIVATE lvnet lv_face lv_opencv
                      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
target_include_directories(lv_box_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(lv_box_real_model PRIVATE
  LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample" LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}"
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib")
get_property(lv_box_real_testlibs GLOBAL PROPERTY LV_TESTLIB_TARGETS)
if(lv_box_real_testlibs)
  add_dependencies(lv_box_real_model ${lv_box_real_testlibs})
endif()
# The face gates need dlib's reference boxes.
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.box_real_model COMMAND $<TARGET_FILE:lv_box_real_model> LABELS face)
  set_tests_properties(face.box_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
