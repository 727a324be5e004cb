# The adapter tool lvonnx.py and model_smoke: blocks, synthetic models, containers and the
# manifest on a cache the test builds itself, run on OpenCV DNN; then the real cache's
# manifest through model_smoke, and the adapters on the converted networks.
find_library(LV_OPENCV_dnn_LIBRARY opencv_dnn REQUIRED)
find_program(LV_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_executable(lv_model_smoke ${PROJECT_SOURCE_DIR}/tools/models/model_smoke.cpp)
target_link_libraries(lv_model_smoke PRIVATE lv_opencv ${LV_OPENCV_dnn_LIBRARY} nlohmann_json::nlohmann_json)
add_executable(lv_lvonnx_graph_run ${CMAKE_CURRENT_LIST_DIR}/lvonnx_graph_run.cpp)
target_link_libraries(lv_lvonnx_graph_run PRIVATE lv_opencv ${LV_OPENCV_dnn_LIBRARY})

set(lv_lvonnx_environment ${LV_TEST_ENVIRONMENT}
    "LVONNX_RUN=$<TARGET_FILE:lv_lvonnx_graph_run>" "LV_MODEL_SMOKE=$<TARGET_FILE:lv_model_smoke>"
    "LV_SAMPLE_DIR=${PROJECT_SOURCE_DIR}/build/sample")
# Uses the cache's converted networks when it has them, stand-ins of the same names otherwise.
add_test(NAME lvonnx.tool
  COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_lvonnx.py)
set_tests_properties(lvonnx.tool PROPERTIES LABELS models
  ENVIRONMENT "${lv_lvonnx_environment};LV_MODEL_CACHE=${LV_MODEL_CACHE}")

# The same adapter checks on the converted mesh and segmentation networks, which must be there.
lv_add_realmodel_test(lvonnx.real_networks
  COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_lvonnx.py PointsTest BuiltCacheTest
  LABELS models
  ENVIRONMENT ${lv_lvonnx_environment} "LV_MODEL_CACHE=${LV_MODEL_CACHE}" "LVONNX_REQUIRE_REAL=1")

lv_add_realmodel_test(lvonnx.model_smoke
  COMMAND $<TARGET_FILE:lv_model_smoke> ${LV_MODEL_MANIFEST}
  LABELS models)

# The cache's own files: digests, graphs, names and shapes, and the first-bytes tests.
lv_add_realmodel_test(lvonnx.check_cache
  COMMAND ${LV_DEBIAN_PYTHON} ${PROJECT_SOURCE_DIR}/tools/models/lvonnx.py check --cache ${LV_MODEL_CACHE}
  LABELS models)
