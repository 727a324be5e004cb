# The age, age-division, gender and identity networks of the model cache on the sample photos,
# on the 142 points the alignmentor finds from dlib's box.
add_executable(lv_attribute_real_model ${CMAKE_CURRENT_LIST_DIR}/attribute_real_model.cpp)
target_link_libraries(lv_attribute_real_model PRIVATE lv_face lv_testdata lv_opencv
                      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
target_include_directories(lv_attribute_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR})
target_compile_definitions(lv_attribute_real_model PRIVATE
  LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample" LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}")
# The faces' points come from dlib's boxes.
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.attribute_real_model
    COMMAND $<TARGET_FILE:lv_attribute_real_model> LABELS face)
  set_tests_properties(face.attribute_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
