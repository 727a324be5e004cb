# The face detector on the cache's networks (as if compiled in) and the sample photos, against
# dlib's reference boxes.
lv_add_face_real_model_executable(lv_face_impl_real_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/impl_real_model.cpp)
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.impl_detector_real_model
    COMMAND $<TARGET_FILE:lv_face_impl_real_model> LABELS face)
  set_tests_properties(face.impl_detector_real_model PROPERTIES
    FIXTURES_REQUIRED lv_face_ref)
endif()
