# Small libraries of the QNN runtime and model-library tests: a backend library with only the
# provider query (and, on request, the device-initialisation roles), a library with no QNN
# entry point, and a model library built for the oldest record size that keeps its arguments.
set(lv_qnn_runtime_libs "${CMAKE_CURRENT_BINARY_DIR}/qnn_runtime_libs")
function(lv_qnn_runtime_test_library name source)
  add_library(${name} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/qnn/${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${lv_qnn_runtime_libs}")
  add_dependencies(lv_lvnet_tests ${name})
endfunction()
lv_qnn_runtime_test_library(lv_qnn_tiny_provider qnn_tiny_provider.cpp)
lv_qnn_runtime_test_library(lv_qnn_empty_library qnn_empty_library.cpp)
lv_qnn_runtime_test_library(lv_qnn_compose_320 qnn_compose_probe.cpp)
target_compile_definitions(lv_qnn_compose_320 PRIVATE LV_RECORD_BYTES=320)
target_compile_definitions(lv_lvnet_tests PRIVATE
  LV_QNN_TINY_PROVIDER="$<TARGET_FILE:lv_qnn_tiny_provider>"
  LV_QNN_EMPTY_LIBRARY="$<TARGET_FILE:lv_qnn_empty_library>"
  LV_QNN_COMPOSE_LIBRARY_DIR="${lv_qnn_runtime_libs}")
