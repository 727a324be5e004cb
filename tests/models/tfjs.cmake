# The TFJS graph converter: a synthetic graph with every operator it converts, its
# refusals of bad files, and the real FaceRes model when the model cache holds it.
find_library(LV_OPENCV_dnn_LIBRARY opencv_dnn REQUIRED)
# Debian's Python, which has the onnx and numpy packages scripts/setup.sh installs.
find_program(LV_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_executable(lv_tfjs_onnx_run ${CMAKE_CURRENT_LIST_DIR}/tfjs_onnx_run.cpp)
target_link_libraries(lv_tfjs_onnx_run PRIVATE lv_opencv ${LV_OPENCV_dnn_LIBRARY})
add_test(NAME tfjs2onnx.synthetic
  COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_tfjs2onnx.py
          --runner $<TARGET_FILE:lv_tfjs_onnx_run> synthetic)
set_tests_properties(tfjs2onnx.synthetic PROPERTIES LABELS models ENVIRONMENT "${LV_TEST_ENVIRONMENT}")

# The model cache's extracted FaceRes, on the sample photos scripts/sample.sh unpacks.
lv_add_realmodel_test(tfjs2onnx.faceres
  COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_tfjs2onnx.py
          --runner $<TARGET_FILE:lv_tfjs_onnx_run> faceres ${LV_MODEL_CACHE}/src
          ${PROJECT_SOURCE_DIR}/build/sample
  LABELS models)

# The model cache's extracted iris network.
lv_add_realmodel_test(tfjs2onnx.iris
  COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_tfjs2onnx.py
          --runner $<TARGET_FILE:lv_tfjs_onnx_run> iris ${LV_MODEL_CACHE}/src
  LABELS models)
