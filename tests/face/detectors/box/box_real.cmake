# The box detectors and the re-detector on the cache's box networks and the sample photos,
# against dlib's reference boxes; model 10 runs through the TFLite engine on the test runtime.
lv_add_face_real_model_executable(lv_box_real_model TESTLIB
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/box_real_model.cpp)
# The face gates need dlib's reference boxes.
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.box_real_model COMMAND $<TARGET_FILE:lv_box_real_model> LABELS face)
  set_tests_properties(face.box_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
