# The crop key-point networks and detectors on the cache's networks 17, 18, 19 and the
# 5-point variant, against dlib's reference points on the sample photos.
lv_add_face_real_model_executable(lv_crop_landmark_real_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crop_real_model.cpp)
# The gates need dlib's reference points.
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.crop_landmark_real_model
    COMMAND $<TARGET_FILE:lv_crop_landmark_real_model> LABELS face)
  set_tests_properties(face.crop_landmark_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
