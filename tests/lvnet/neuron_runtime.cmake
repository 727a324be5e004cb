# The Neuron runtime table's fresh-process probe, and a library that defines every name of the
# table under four file names, each in a folder of its own under neuron_names/.
add_executable(lv_neuron_probe ${CMAKE_CURRENT_SOURCE_DIR}/neuron/neuron_probe.cpp)
target_link_libraries(lv_neuron_probe PRIVATE lvnet)
set(lv_neuron_names_dir ${CMAKE_CURRENT_BINARY_DIR}/neuron_names)
foreach(variant IN ITEMS 7 6 5 plain)
  set(target lv_neuron_names_${variant})
  add_library(${target} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/neuron/neuron_names_library.cpp)
  target_link_libraries(${target} PRIVATE lv_platform)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME neuron_runtime
    LIBRARY_OUTPUT_DIRECTORY ${lv_neuron_names_dir}/${variant})
  if(variant STREQUAL "plain")
    target_compile_definitions(${target} PRIVATE LV_NEURON_NAMES_MAJOR=5)
  else()
    set_target_properties(${target} PROPERTIES SUFFIX ".${variant}.so")
    target_compile_definitions(${target} PRIVATE LV_NEURON_NAMES_MAJOR=${variant})
  endif()
  add_dependencies(lv_lvnet_tests ${target})
endforeach()
add_dependencies(lv_lvnet_tests lv_neuron_probe)
target_compile_definitions(lv_lvnet_tests PRIVATE
  LV_NEURON_PROBE_PATH="$<TARGET_FILE:lv_neuron_probe>"
  LV_NEURON_NAMES_DIR="${lv_neuron_names_dir}")
