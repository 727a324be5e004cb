# The crop preparer and the cropped-face alignmentor against the one-stage alignmentor on the
# cache's alignment networks and the sample photos.
add_executable(lv_cropped_alignment_real_model
               ${CMAKE_CURRENT_LIST_DIR}/cropped_real_model.cpp)
target_link_libraries(lv_cropped_alignment_real_model PRIVATE lv_face lv_opencv
                      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
target_include_directories(lv_cropped_alignment_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(lv_cropped_alignment_real_model PRIVATE
  LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample" LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}")
lv_add_realmodel_test(face.cropped_alignment_real_model
  COMMAND $<TARGET_FILE:lv_cropped_alignment_real_model> LABELS face)
if(TARGET lvface_ref)
  set_tests_properties(face.cropped_alignment_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
