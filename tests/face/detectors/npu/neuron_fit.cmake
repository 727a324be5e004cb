# The accelerator detectors on the cache's Neuron models through the Neuron stand-in, against
# the TFL3 networks through the TFLite engine of the test runtime: network 38 raw and packed,
# network 73 packed, and the alignment aggregator with both.
lv_add_face_real_model_executable(lv_neuron_fit_real_model TESTLIB
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/neuron_fit_real_model.cpp)
# The faces start from dlib's reference boxes; every case needs the test runtimes.
if(TARGET lvface_ref AND LV_BUILD_TEST_RUNTIMES)
  lv_add_realmodel_test(face.neuron_fit_real_model
    COMMAND $<TARGET_FILE:lv_neuron_fit_real_model> LABELS face)
  set_tests_properties(face.neuron_fit_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
