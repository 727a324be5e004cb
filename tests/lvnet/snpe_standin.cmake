# The SNPE stand-in's tests reach its extra test entry through its own header.
target_include_directories(lv_lvnet_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/runtimes/snpe)
