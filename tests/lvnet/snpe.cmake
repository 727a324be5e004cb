# Fresh-process probes of the SNPE runtime table and of environment path lists, both of which
# keep process-wide state.
add_executable(lv_snpe_probe ${CMAKE_CURRENT_SOURCE_DIR}/snpe/snpe_probe.cpp)
target_link_libraries(lv_snpe_probe PRIVATE lvnet)
add_executable(lv_env_probe ${CMAKE_CURRENT_SOURCE_DIR}/common/env_probe.cpp)
target_link_libraries(lv_env_probe PRIVATE lvnet)
add_dependencies(lv_lvnet_tests lv_snpe_probe lv_env_probe)
target_compile_definitions(lv_lvnet_tests PRIVATE
  LV_SNPE_PROBE_PATH="$<TARGET_FILE:lv_snpe_probe>"
  LV_ENV_PROBE_PATH="$<TARGET_FILE:lv_env_probe>")
