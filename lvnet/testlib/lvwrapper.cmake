# "liblvwrapper.so": the SNPE wrapper library's entry points over recorded calls, for the
# wrapper-library engine's tests.
add_library(lvwrapper_test SHARED ${CMAKE_CURRENT_LIST_DIR}/lvwrapper/LvWrapperTest.cpp)
set_target_properties(lvwrapper_test PROPERTIES OUTPUT_NAME lvwrapper
  CXX_VISIBILITY_PRESET default)
