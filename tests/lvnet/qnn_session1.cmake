# The first-generation session's probe model library: composes nothing and keeps its graph
# configurations and the stand-in's state when its graph list is freed.
add_library(lv_qnn_compose1_probe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/qnn/qnn_compose1_probe.cpp)
target_include_directories(lv_qnn_compose1_probe PRIVATE ${PROJECT_SOURCE_DIR}/platform/include
  ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn)
# The loader matches the System V ELF identification exactly; unique symbols would change it.
target_compile_options(lv_qnn_compose1_probe PRIVATE -fno-gnu-unique)
set_target_properties(lv_qnn_compose1_probe PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/qnn_session1_libs")
add_dependencies(lv_lvnet_tests lv_qnn_compose1_probe)
target_compile_definitions(lv_lvnet_tests PRIVATE
  LV_QNN_COMPOSE1_PROBE="$<TARGET_FILE:lv_qnn_compose1_probe>")
