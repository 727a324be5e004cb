# The second-form QNN session's own files: the 8-bit conv graph in a container with a metadata
# document, and a model library that composes the graphs of a context binary (named by the
# variable LV_QNN_PROBE_BINARY) without offering "QnnModel_freeGraphsInfo".
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)
lv_vendor_fixture(NAME qnn/session2_u8_10204.bin FAMILY qnn
                  ARGS container --binary ${LV_VENDOR_FIXTURE_DIR}/qnn/conv_u8.bin --format 10204
                       --meta model=conv --meta input=rgb
                  DEPENDS ${LV_VENDOR_FIXTURE_DIR}/qnn/conv_u8.bin)

add_library(lv_qnn_session2_nofree SHARED ${CMAKE_CURRENT_SOURCE_DIR}/qnn/qnn_session2_nofree.cpp)
target_include_directories(lv_qnn_session2_nofree PRIVATE ${PROJECT_SOURCE_DIR}/platform/include
  ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn)
target_link_libraries(lv_qnn_session2_nofree PRIVATE ${CMAKE_DL_LIBS})
# The loader matches the System V ELF identification exactly; unique symbols would change it.
target_compile_options(lv_qnn_session2_nofree PRIVATE -fno-gnu-unique)
set_target_properties(lv_qnn_session2_nofree PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/qnn_session2_libs")
add_dependencies(lv_lvnet_tests lv_qnn_session2_nofree)
target_compile_definitions(lv_lvnet_tests PRIVATE
  LV_QNN_SESSION2_NOFREE="$<TARGET_FILE:lv_qnn_session2_nofree>")
