# The crop key-point networks and detectors on the cache's networks 17, 18, 19 and the
# 5-point variant, against dlib's reference points on the sample photos.
add_executable(lv_crop_landmark_real_model ${CMAKE_CURRENT_LIST_DIR}/crop_real_model.cpp)
target_link_libraries(lv_crop_landmark_real_model PRIVATE lv_face lv_opencv
                      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
target_include_directories(lv_crop_landmark_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(lv_crop_landmark_real_model PRIVATE
  LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample" LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}")
# The gates need dlib's reference points.
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.crop_landmark_real_model
    COMMAND $<TARGET_FILE:lv_crop_landmark_real_model> LABELS face)
  set_tests_properties(face.crop_landmark_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
