# The TFLite converter: a fixture network through every operator form it emits, with
# damaged copies of it, and the cache's mesh and segmentation networks when it holds them.
find_library(LV_OPENCV_dnn_LIBRARY opencv_dnn REQUIRED)
find_program(LV_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_executable(lv_onnx_run ${CMAKE_CURRENT_LIST_DIR}/onnx_run.cpp)
target_link_libraries(lv_onnx_run PRIVATE lv_opencv ${LV_OPENCV_dnn_LIBRARY})
add_test(NAME tflite2onnx.fixture
  COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_tflite2onnx.py
          --runner $<TARGET_FILE:lv_onnx_run> fixture)
set_tests_properties(tflite2onnx.fixture PROPERTIES LABELS models ENVIRONMENT "${LV_TEST_ENVIRONMENT}")

# The mesh overlay PNG is written to the build's tests/models folder, to be looked at.
lv_add_realmodel_test(tflite2onnx.real
  COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_tflite2onnx.py
          --runner $<TARGET_FILE:lv_onnx_run> --out ${CMAKE_CURRENT_BINARY_DIR} real
          ${LV_MODEL_CACHE}/src ${PROJECT_SOURCE_DIR}/build/sample
  LABELS models)
