# The two face parsers themselves on the cache's networks 69 and 73 after the 142-point
# alignment on the sample photos: each parser's maps against the face mesh, the person mask
# and dlib's outlines, and the accelerator parser (TFLite engine of the test runtime) against
# the CPU parser.
lv_add_face_real_model_executable(lv_parsing_detectors_real_model TESTLIB
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parsing_detectors_real_model.cpp)
if(TARGET lvface_ref)
  lv_add_engine_realmodel_test(face.parsing_detectors_real_model
    COMMAND $<TARGET_FILE:lv_parsing_detectors_real_model> LABELS face)
  set_tests_properties(face.parsing_detectors_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
