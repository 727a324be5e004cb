# BlazeFace front-128 of the model cache, packed as SNPE containers, through the SNPE engine on
# the stand-in library against cv::dnn; a program of its own, since it reads the sample photos.
add_executable(lv_snpe_blazeface_real_model
  ${CMAKE_CURRENT_SOURCE_DIR}/snpe/snpe_blazeface_real_model.cpp)
target_link_libraries(lv_snpe_blazeface_real_model PRIVATE lvnet lv_opencv
                      GTest::gtest GTest::gtest_main)
target_include_directories(lv_snpe_blazeface_real_model PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(lv_snpe_blazeface_real_model PRIVATE
  LV_TESTLIB_DIR="${PROJECT_BINARY_DIR}/testlib" LV_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/build/sample")
get_property(lv_snpe_real_testlibs GLOBAL PROPERTY LV_TESTLIB_TARGETS)
if(lv_snpe_real_testlibs)
  add_dependencies(lv_snpe_blazeface_real_model ${lv_snpe_real_testlibs})
endif()
lv_add_realmodel_test(lvnet.snpe_blazeface_real_model
  COMMAND $<TARGET_FILE:lv_snpe_blazeface_real_model> LABELS lvnet)
