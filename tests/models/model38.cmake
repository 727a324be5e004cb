# The accelerator landmark network's adapter row, its transpose block and per-point offsets,
# on the converted mesh when the cache has it and on its stand-in otherwise; then required.
add_test(NAME lvonnx.model38
  COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_lvonnx_model38.py)
set_tests_properties(lvonnx.model38 PROPERTIES LABELS models
  ENVIRONMENT "${lv_lvonnx_environment};LV_MODEL_CACHE=${LV_MODEL_CACHE}")
lv_add_realmodel_test(lvonnx.model38_real
  COMMAND ${LV_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_lvonnx_model38.py
  LABELS models
  ENVIRONMENT ${lv_lvonnx_environment} "LV_MODEL_CACHE=${LV_MODEL_CACHE}" "LVONNX_REQUIRE_REAL=1")
