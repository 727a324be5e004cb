# `lucernova beautify` on the sample photos with the library's own face detector and the
# cache's models (compiled in, or through --models); where the astronaut's face is comes from
# dlib's reference points.
if(TARGET lvface_ref)
  add_executable(lv_tools_beautify_real_model ${CMAKE_CURRENT_LIST_DIR}/beautify_faces_real_model.cpp)
  target_link_libraries(lv_tools_beautify_real_model PRIVATE Lucernova nlohmann_json::nlohmann_json
                        GTest::gtest GTest::gtest_main)
  add_dependencies(lv_tools_beautify_real_model lucernova)
  target_compile_definitions(lv_tools_beautify_real_model PRIVATE
    LV_TOOL_PATH="$<TARGET_FILE:lucernova>"
    LV_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
    LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample"
    LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}")
  lv_add_realmodel_test(tools.beautify_faces_real_model
    COMMAND $<TARGET_FILE:lv_tools_beautify_real_model> LABELS tools)
  set_tests_properties(tools.beautify_faces_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
