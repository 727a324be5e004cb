# The cache's face parsing networks 69 and 73 through the MNN stand-in on the sample photos
# after the alignment network, against the face mesh, the person mask and dlib's outlines.
lv_add_face_real_model_executable(lv_parsing_real_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parsing_real_model.cpp)
# The MNN stand-in runs the networks; the face tests' headers are included by their own paths.
target_link_libraries(lv_parsing_real_model PRIVATE lv_platform)
target_include_directories(lv_parsing_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests/face)
lv_add_realmodel_test(face.parsing_real_model COMMAND $<TARGET_FILE:lv_parsing_real_model> LABELS face)
if(TARGET lvface_ref)
  set_tests_properties(face.parsing_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
