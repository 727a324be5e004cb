# The TFJS graph converter: a synthetic graph with every operator it converts, its
# refusals of bad files, and the real FaceRes model when the model cache holds it.
find_library(LV_OPENCV_dnn_LIBRARY opencv_dnn)
find_program(LV_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(LV_OPENCV_dnn_LIBRARY AND LV_DEBIAN_PYTHON)
  add_executable(lv_tfjs_onnx_run ${CMAKE_CURRENT_LIST_DIR}/tfjs_onnx_run.cpp)
  target_link_libraries(lv_tfjs_onnx_run PRIVATE lv_opencv ${LV_OPENCV_dnn_LIBRARY})
  add_test(NAME tfjs2onnx.synthetic
    COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_tfjs2onnx.py
            --runner $<TARGET_FILE:lv_tfjs_onnx_run> synthetic)
  set_tests_properties(tfjs2onnx.synthetic PROPERTIES LABELS models)

  if(DEFINED LV_MODEL_CACHE AND NOT LV_MODEL_CACHE STREQUAL "")
    set(lv_tfjs_cache ${LV_MODEL_CACHE})
  elseif(DEFINED ENV{LV_MODEL_CACHE} AND NOT "$ENV{LV_MODEL_CACHE}" STREQUAL "")
    set(lv_tfjs_cache $ENV{LV_MODEL_CACHE})
  else()
    set(lv_tfjs_cache ${CMAKE_BINARY_DIR}/model-cache)
  endif()
  add_test(NAME tfjs2onnx.faceres
    COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_tfjs2onnx.py
            --runner $<TARGET_FILE:lv_tfjs_onnx_run> faceres ${lv_tfjs_cache}/src
            ${PROJECT_SOURCE_DIR}/build/sample)
  set(lv_tfjs_env "")
  if(LV_REQUIRE_REAL_MODELS)
    set(lv_tfjs_env "LV_REQUIRE_REAL_MODELS=1")
  endif()
  set_tests_properties(tfjs2onnx.faceres PROPERTIES LABELS "models;realmodel" SKIP_RETURN_CODE 77
    ENVIRONMENT "${lv_tfjs_env}")
endif()
