# The 130-point landmark networks 38 and 39 of the cache against the 142-point network 33 on
# the sample photos; network 38 runs through the TFLite engine on the test runtime.
lv_add_face_real_model_executable(lv_accel_landmark_real_model TESTLIB
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/accel_real_model.cpp)
# The crops come from dlib's reference boxes; network 38 needs the test runtime.
if(TARGET lvface_ref)
  lv_add_engine_realmodel_test(face.accel_landmark_real_model
    COMMAND $<TARGET_FILE:lv_accel_landmark_real_model> LABELS face)
  set_tests_properties(face.accel_landmark_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
