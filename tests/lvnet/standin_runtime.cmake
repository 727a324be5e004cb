# The stand-in runtimes' core is tested on its own in this binary, and through two libraries
# built on it (the same source twice), whose control entries the tests reach with dlsym.
target_link_libraries(lv_lvnet_tests PRIVATE lv_standin_runtime)
foreach(copy IN ITEMS A B)
  add_library(lv_standin_control_${copy} SHARED
    ${CMAKE_CURRENT_SOURCE_DIR}/standin/control_library.cpp)
  target_link_libraries(lv_standin_control_${copy} PRIVATE lv_standin_runtime)
  add_dependencies(lv_lvnet_tests lv_standin_control_${copy})
  target_compile_definitions(lv_lvnet_tests PRIVATE
    LV_STANDIN_CONTROL_${copy}="$<TARGET_FILE:lv_standin_control_${copy}>")
endforeach()
