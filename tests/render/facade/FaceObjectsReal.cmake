# The exported face detector and face tracker on the cache's networks, the sample photos and
# the synthetic sequence S1, against dlib's reference points.
add_executable(lv_face_objects_real_model ${CMAKE_CURRENT_LIST_DIR}/FaceObjectsRealModel.cpp)
target_link_libraries(lv_face_objects_real_model PRIVATE lv_render lv_testdata lv_opencv
                      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
target_include_directories(lv_face_objects_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(lv_face_objects_real_model PRIVATE
  LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample" LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}"
  LV_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
if(TARGET lvface_ref)
  lv_add_realmodel_test(render.face_objects_detector_real_model
    COMMAND $<TARGET_FILE:lv_face_objects_real_model>
      --gtest_filter=FaceObjectsRealModel.DetectorFindsEachPhotoFaceWithPointsAttributesAndItsFile
    LABELS render face)
  set_tests_properties(render.face_objects_detector_real_model PROPERTIES
    FIXTURES_REQUIRED lv_face_ref)
  lv_add_realmodel_test(render.face_objects_tracker_real_model
    COMMAND $<TARGET_FILE:lv_face_objects_real_model>
      --gtest_filter=FaceObjectsRealModel.TrackerKeepsOneIdAndThePointsAlongS1
    LABELS render face)
  set_tests_properties(render.face_objects_tracker_real_model PROPERTIES
    FIXTURES_REQUIRED lv_face_ref TIMEOUT 1200)
endif()
