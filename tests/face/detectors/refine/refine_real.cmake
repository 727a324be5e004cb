# The cache's eye and forehead refiner networks on the sample photos after the alignment
# network: against dlib's eye points, the eye mirrored, the forehead above the brows.
# lv_lvonnx_graph_run is the adapter tests' OpenCV runner (tests/models).
if(TARGET lvface_ref)
  lv_add_realmodel_test(face.refine_graph_real_model
    COMMAND ${LV_FACE_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/refine_graph_real_model.py
    LABELS face
    ENVIRONMENT "LVONNX_RUN=$<TARGET_FILE:lv_lvonnx_graph_run>"
                "LV_TESTDATA_REF_DIR=${LV_TESTDATA_REF_DIR}")
  set_tests_properties(face.refine_graph_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()

# The eye refiner and the forehead detector themselves on networks 66 and 68.
add_executable(lv_refiners_real_model ${CMAKE_CURRENT_LIST_DIR}/refiners_real_model.cpp)
target_sources(lv_refiners_real_model PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mouth_real_model.cpp)
target_link_libraries(lv_refiners_real_model PRIVATE lvnet lv_face lv_opencv
                      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
target_include_directories(lv_refiners_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/tests/face)
target_compile_definitions(lv_refiners_real_model PRIVATE
  LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample" LV_TESTDATA_REF_DIR="${LV_TESTDATA_REF_DIR}"
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib")
get_property(lv_refine_real_testlibs GLOBAL PROPERTY LV_TESTLIB_TARGETS)
if(lv_refine_real_testlibs)
  add_dependencies(lv_refiners_real_model ${lv_refine_real_testlibs})
endif()
# Network 72 runs on the TFLite engine of the test runtime.
lv_add_engine_realmodel_test(face.refiners_real_model
  COMMAND $<TARGET_FILE:lv_refiners_real_model> LABELS face)
if(TARGET lvface_ref)
  set_tests_properties(face.refiners_real_model PROPERTIES FIXTURES_REQUIRED lv_face_ref)
endif()
