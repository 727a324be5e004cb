# The Neuron stand-in runtime (platform/runtimes/neuron/): "libneuron_runtime.7.so" in the
# test-library folder, and the same library under the older names, each in a folder of its
# own (neuron6/, neuron5/, neuron/), for the runtime table's search cases. Each reports the
# version of its name (the plain name 5) until a test sets another.
set(lv_neuron_standin_dir ${PROJECT_SOURCE_DIR}/platform/runtimes/neuron)
add_library(lv_neuron_standin_core STATIC ${lv_neuron_standin_dir}/CompiledNetwork.cpp)
set_target_properties(lv_neuron_standin_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(lv_neuron_standin_core PUBLIC ${lv_neuron_standin_dir})
target_link_libraries(lv_neuron_standin_core PUBLIC lv_standin_runtime lv_platform)
foreach(variant IN ITEMS 7 6 5 plain)
  set(target neuron_runtime${variant}_test)
  add_library(${target} SHARED ${lv_neuron_standin_dir}/NeuronStandIn.cpp
    ${lv_neuron_standin_dir}/NeuronStandInV2.cpp
    ${lv_neuron_standin_dir}/NeuronStandInMuxer.cpp)
  target_link_libraries(${target} PRIVATE lv_neuron_standin_core)
  if(variant STREQUAL "plain")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME neuron_runtime
      LIBRARY_OUTPUT_DIRECTORY "${LV_TESTLIB_DIR}/neuron")
    target_compile_definitions(${target} PRIVATE LV_NEURON_STANDIN_MAJOR=5
      LV_NEURON_STANDIN_MINOR=0 LV_NEURON_STANDIN_PATCH=3)
  else()
    # "libneuron_runtime.<n>.so" with no shorter link name beside it.
    set_target_properties(${target} PROPERTIES OUTPUT_NAME neuron_runtime SUFFIX ".${variant}.so")
    if(NOT variant STREQUAL "7")
      set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${LV_TESTLIB_DIR}/neuron${variant}")
    endif()
    target_compile_definitions(${target} PRIVATE LV_NEURON_STANDIN_MAJOR=${variant}
      LV_NEURON_STANDIN_MINOR=1 LV_NEURON_STANDIN_PATCH=2)
  endif()
endforeach()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL install CODE [=[
  foreach(lv_installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if(lv_installed MATCHES "libneuron_runtime")
      message(FATAL_ERROR "the test runtime must never be installed, but ${lv_installed} was")
    endif()
  endforeach()
]=] ALL_COMPONENTS)
