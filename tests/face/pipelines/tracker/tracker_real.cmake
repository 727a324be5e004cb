# The tracking pipeline with the box detector behind its wrapper, the crop key points, the
# face alignment group and the forehead points on the cache's networks along the synthetic
# sequences, against the warped dlib points.
lv_add_face_real_model_executable(lv_pipeline_tracker_real_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracker_real_model.cpp)
target_link_libraries(lv_pipeline_tracker_real_model PRIVATE lv_testdata)
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.pipeline_tracker_real_model
    COMMAND $<TARGET_FILE:lv_pipeline_tracker_real_model> LABELS face)
  set_tests_properties(face.pipeline_tracker_real_model PROPERTIES
    FIXTURES_REQUIRED lv_face_ref TIMEOUT 3000)
endif()
