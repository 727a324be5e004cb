# The cache's face parsing networks 69 and 73 through the MNN stand-in on the sample photos
# after the alignment network, against the face mesh, the person mask and dlib's outlines.
add_executable(lv_parsing_real_model ${CMAKE_CURRENT_LIST_DIR}/parsing_real_model.cpp)
target_link_libraries(lv_parsing_real_model PRIVATE lv_face lv_platform lv_opencv
                      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
target_include_directories(lv_parsing_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/tests/face)
target_compile_definitions(lv_parsing_real_model PRIVATE
  LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample" LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}")
lv_add_realmodel_test(face.parsing_real_model COMMAND $<TARGET_FILE:lv_parsing_real_model> LABELS face)
if(TARGET lvface_ref)
  set_tests_properties(face.parsing_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
