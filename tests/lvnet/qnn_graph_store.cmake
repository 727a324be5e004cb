# Model libraries of the QNN graph store's tests, one per function-record size the store hands
# over (440, 368, 320): they compose the graphs a test sets up and keep what they were handed.
set(lv_qnn_store_libs "${CMAKE_CURRENT_BINARY_DIR}/qnn_store_libs")
foreach(bytes IN ITEMS 440 368 320)
  set(probe lv_qnn_store_probe_${bytes})
  add_library(${probe} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/qnn/qnn_store_probe.cpp)
  target_include_directories(${probe} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
  target_compile_definitions(${probe} PRIVATE LV_RECORD_BYTES=${bytes})
  set_target_properties(${probe} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${lv_qnn_store_libs}")
  add_dependencies(lv_lvnet_tests ${probe})
endforeach()
target_compile_definitions(lv_lvnet_tests PRIVATE LV_QNN_STORE_PROBE_DIR="${lv_qnn_store_libs}")
