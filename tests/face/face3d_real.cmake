# The 3D face alignment with the mesh-fit network: tied to the glue's own crop camera on a
# composite written at test time, and on the cache's models 74 and 75 against solvePnP of
# dlib's points, the face mesh of the same crop and the rolled sequence S1.
add_executable(lv_face3d_tests ${CMAKE_CURRENT_LIST_DIR}/face3d_mesh_fit_tie.cpp
               ${CMAKE_CURRENT_LIST_DIR}/face3d_real_model.cpp)
target_link_libraries(lv_face3d_tests PRIVATE lv_face lv_testdata lv_opencv
                      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
target_include_directories(lv_face3d_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/platform/src/mnn/adapters)
target_compile_definitions(lv_face3d_tests PRIVATE
  LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample" LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}"
  LV_FACE3D_OVERLAY_DIR="${CMAKE_BINARY_DIR}/face3d_overlays")
add_test(NAME face.face3d_mesh_fit COMMAND lv_face3d_tests --gtest_filter=Face3DMeshFit.*)
set_tests_properties(face.face3d_mesh_fit PROPERTIES LABELS face ENVIRONMENT "${LV_TEST_ENVIRONMENT}")
# The real-model gates need dlib's reference points.
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.face3d_real_model
    COMMAND $<TARGET_FILE:lv_face3d_tests> --gtest_filter=Face3DRealModel.* LABELS face)
  set_tests_properties(face.face3d_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
