# The crop preparer and the cropped-face alignmentor against the one-stage alignmentor on the
# cache's alignment networks and the sample photos.
lv_add_face_real_model_executable(lv_cropped_alignment_real_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cropped_real_model.cpp)
lv_add_realmodel_test(face.cropped_alignment_real_model
  COMMAND $<TARGET_FILE:lv_cropped_alignment_real_model> LABELS face)
if(TARGET lvface_ref)
  set_tests_properties(face.cropped_alignment_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
