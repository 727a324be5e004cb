# "libdmabufheap.so" and "libcdsprpc.so", both over memfd: the device-memory libraries'
# function tables for the allocator tests, with switches the tests set through dlsym.
add_library(dmabufheap_test SHARED ${CMAKE_CURRENT_LIST_DIR}/memory/DmabufHeapTest.cpp)
set_target_properties(dmabufheap_test PROPERTIES OUTPUT_NAME dmabufheap
  CXX_VISIBILITY_PRESET default)
add_library(cdsprpc_test SHARED ${CMAKE_CURRENT_LIST_DIR}/memory/CdspRpcTest.cpp)
set_target_properties(cdsprpc_test PROPERTIES OUTPUT_NAME cdsprpc
  CXX_VISIBILITY_PRESET default)
