# The age, age-division, gender and identity networks of the model cache on the sample photos,
# on the 142 points the alignmentor finds from dlib's box.
lv_add_face_real_model_executable(lv_attribute_real_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/attribute_real_model.cpp)
# Its video frames come from the test data's sequence maker; its includes start at the root.
target_link_libraries(lv_attribute_real_model PRIVATE lv_testdata)
target_include_directories(lv_attribute_real_model PRIVATE ${PROJECT_SOURCE_DIR})
# The faces' points come from dlib's boxes.
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.attribute_real_model
    COMMAND $<TARGET_FILE:lv_attribute_real_model> LABELS face)
  set_tests_properties(face.attribute_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
