# The Neuron stand-in runtime's own control header, for its tests.
target_include_directories(lv_lvnet_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/runtimes/neuron)
