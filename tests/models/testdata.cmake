# The test data tools of tools/testdata: dlib's reference points for the sample photos
# (written first, as the fixture the sequence tests read) and the synthetic face sequences.
if(TARGET lv_testdata_tests)
  set(lv_testdata_properties LABELS testdata ENVIRONMENT "${LV_TEST_ENVIRONMENT}")
  if(TARGET lvface_ref)
    # The tool fails unless it finds a face and 68 points in every photo.
    add_test(NAME testdata.lvface_ref
      COMMAND lvface_ref ${LV_TESTDATA_PREDICTOR} ${LV_TESTDATA_REF_DIR} ${LV_TESTDATA_PHOTOS})
    set_tests_properties(testdata.lvface_ref PROPERTIES LABELS testdata FIXTURES_SETUP lv_face_ref
      ENVIRONMENT "${LV_TEST_ENVIRONMENT}")
    list(APPEND lv_testdata_properties FIXTURES_REQUIRED lv_face_ref)
  endif()
  gtest_discover_tests(lv_testdata_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${lv_testdata_properties})
endif()
