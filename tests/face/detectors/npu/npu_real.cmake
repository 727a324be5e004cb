# The accelerator alignment aggregator on the cache's networks 38 + 39, 72 and 73 through the
# TFLite engine of the test runtime: against its stages run one after another, and three
# pasted faces against each alone.
lv_add_face_real_model_executable(lv_npu_alignment_real_model TESTLIB
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/npu_alignment_real_model.cpp)
# The faces start from dlib's reference boxes; every case needs the test runtime.
if(TARGET lvface_ref AND LV_BUILD_TEST_RUNTIMES)
  lv_add_realmodel_test(face.npu_alignment_real_model
    COMMAND $<TARGET_FILE:lv_npu_alignment_real_model> LABELS face)
  set_tests_properties(face.npu_alignment_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
