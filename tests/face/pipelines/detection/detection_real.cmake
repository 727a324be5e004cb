# The detection pipeline with the chained box detector and the face alignment group on the
# cache's networks and the sample photos, against dlib's reference boxes.
lv_add_face_real_model_executable(lv_pipeline_detection_real_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/detection_real_model.cpp)
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.pipeline_detection_real_model
    COMMAND $<TARGET_FILE:lv_pipeline_detection_real_model> LABELS face)
  set_tests_properties(face.pipeline_detection_real_model PROPERTIES
    FIXTURES_REQUIRED lv_face_ref)
endif()
