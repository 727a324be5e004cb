# The stand-in runtimes' core is tested on its own in this binary.
target_link_libraries(lv_lvnet_tests PRIVATE lv_standin_runtime)
