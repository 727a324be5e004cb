# "libSNPE.so" with only the version family, in three variants of one name, each in its own
# folder under the test-library folder: major 1, major 2, and major 2 without the version
# query.
foreach(variant IN ITEMS 1 2 noquery)
  set(target snpe${variant}_test)
  add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/snpe/SnpeVersionTest.cpp)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME SNPE CXX_VISIBILITY_PRESET default
    LIBRARY_OUTPUT_DIRECTORY "${LV_TESTLIB_DIR}/snpe${variant}")
  if(variant STREQUAL "noquery")
    target_compile_definitions(${target} PRIVATE LV_SNPE_TEST_MAJOR=2
      LV_SNPE_TEST_NO_VERSION_QUERY LV_SNPE_TEST_BUILD="2.7.3.noquery")
  else()
    target_compile_definitions(${target} PRIVATE LV_SNPE_TEST_MAJOR=${variant}
      LV_SNPE_TEST_BUILD="${variant}.7.3.test")
  endif()
endforeach()
