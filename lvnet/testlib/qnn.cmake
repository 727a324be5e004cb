# The QNN stand-in (platform/runtimes/qnn/): one source set on the stand-in runtimes' core,
# built as the QNN backend libraries under the names the search lists and the flavour rules
# read, and as "libQnnSystem.so", each in a folder under <testlib>/qnn/:
#   htp/          libQnnHtp.so and the other HTP names (stubs, Hta), libQnnSystem.so
#   htp/camera/   libQnnHtp.so, libQnnHtpAltPrepV69Stub.so
#   cpu/, gpu/    libQnnCpu.so / libQnnGpu.so with libQnnSystem.so
#   nointerface/  backend names without "QnnInterface_getProviders"
#   nosystem/     libQnnSystem.so without "QnnSystemInterface_getProviders"
#   model/<bytes>/libLvQnnTestModel.so, a model library per function-record size
#   model/first/, model/first-empty/  libLvQnnTestModel.so of the first generation (the
#                 second composes no graph)
# The further names of a variant are symbolic links to its file: the loader takes them for one
# library, so every name of a variant loaded in one process shares its state (and the system
# interface of htp/ follows the version set on htp/libQnnHtp.so).
set(lv_qnn_source_dir ${PROJECT_SOURCE_DIR}/platform/runtimes/qnn)
set(lv_qnn_testlib_dir ${LV_TESTLIB_DIR}/qnn)

add_library(lv_qnn_standin_core STATIC ${lv_qnn_source_dir}/QnnStandIn.cpp
  ${lv_qnn_source_dir}/QnnContextBinary.cpp)
set_target_properties(lv_qnn_standin_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(lv_qnn_standin_core PUBLIC ${lv_qnn_source_dir})
target_link_libraries(lv_qnn_standin_core PUBLIC lv_standin_runtime lv_platform)

# A variant: its exported names, linked once, then linked to under further names and folders.
function(lv_qnn_standin_variant target folder name)
  cmake_parse_arguments(ARG "" "" "DEFINES;COPIES" ${ARGN})
  add_library(${target} SHARED ${lv_qnn_source_dir}/QnnStandInExports.cpp)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${lv_qnn_testlib_dir}/${folder})
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  target_link_libraries(${target} PRIVATE lv_qnn_standin_core -Wl,--exclude-libs,ALL
    -Wl,-Bsymbolic)
  set(copies)
  foreach(copy IN LISTS ARG_COPIES)
    get_filename_component(copy_dir ${lv_qnn_testlib_dir}/${copy} DIRECTORY)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${copy_dir}
         COMMAND ${CMAKE_COMMAND} -E create_symlink
         ${lv_qnn_testlib_dir}/${folder}/lib${name}.so ${lv_qnn_testlib_dir}/${copy})
  endforeach()
  if(copies)
    add_custom_command(TARGET ${target} POST_BUILD ${copies} VERBATIM)
  endif()
endfunction()

lv_qnn_standin_variant(lv_qnn_standin htp QnnHtp COPIES
  htp/libQnnHtpStub.so htp/libQnnHtpAltPrepStub.so htp/libQnnHtpAltPrepV69Stub.so
  htp/libQnnDspV65Stub.so htp/libQnnDspV66Stub.so htp/libQnnHta.so htp/libQnnSystem.so
  htp/camera/libQnnHtp.so htp/camera/libQnnHtpAltPrepV69Stub.so
  cpu/libQnnCpu.so cpu/libQnnSystem.so gpu/libQnnGpu.so gpu/libQnnSystem.so)
lv_qnn_standin_variant(lv_qnn_standin_nointerface nointerface QnnHtp
  DEFINES LV_QNN_WITHOUT_INTERFACE
  COPIES nointerface/libQnnCpu.so nointerface/libQnnGpu.so)
lv_qnn_standin_variant(lv_qnn_standin_nosystem nosystem QnnSystem
  DEFINES LV_QNN_WITHOUT_SYSTEM_INTERFACE)

# The test model library's graph: a seeded 3 x 3 conv over an 8 x 8 x 3 float input.
find_program(LV_QNN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
file(GLOB lv_qnn_pack_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/models/vendor_pack/*.py)
set(lv_qnn_model_binary ${CMAKE_CURRENT_BINARY_DIR}/qnn_test_model.bin)
set(lv_qnn_model_source ${CMAKE_CURRENT_BINARY_DIR}/qnn_test_model_binary.cpp)
add_custom_command(OUTPUT ${lv_qnn_model_binary}
  COMMAND ${LV_QNN_PYTHON} ${PROJECT_SOURCE_DIR}/tools/models/pack_vendor.py qnn conv
          --dims 1,8,8,3 --channels 4 --seed 7 --device htp --type float --graph model_graph
          --out ${lv_qnn_model_binary}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/models/pack_vendor.py ${lv_qnn_pack_sources}
  COMMENT "Packing the QNN test model library's graph" VERBATIM)
add_custom_command(OUTPUT ${lv_qnn_model_source}
  COMMAND ${CMAKE_COMMAND} -DIN=${lv_qnn_model_binary} -DOUT=${lv_qnn_model_source}
          -DNAME=kLvQnnTestModelBinary -P ${lv_qnn_source_dir}/EmbedBytes.cmake
  DEPENDS ${lv_qnn_model_binary} ${lv_qnn_source_dir}/EmbedBytes.cmake VERBATIM)
foreach(bytes IN ITEMS 320 368 384 408 432 440 448)
  add_library(lv_qnn_test_model_${bytes} SHARED ${lv_qnn_source_dir}/QnnTestModel.cpp
    ${lv_qnn_source_dir}/QnnContextBinary.cpp ${lv_qnn_model_source})
  set_target_properties(lv_qnn_test_model_${bytes} PROPERTIES OUTPUT_NAME LvQnnTestModel
    NO_SONAME ON LIBRARY_OUTPUT_DIRECTORY ${lv_qnn_testlib_dir}/model/${bytes})
  target_compile_definitions(lv_qnn_test_model_${bytes} PRIVATE
    LV_QNN_TEST_MODEL_RECORD_BYTES=${bytes})
  target_include_directories(lv_qnn_test_model_${bytes} PRIVATE ${lv_qnn_source_dir}
    ${PROJECT_SOURCE_DIR}/platform/include)
  target_link_libraries(lv_qnn_test_model_${bytes} PRIVATE ${CMAKE_DL_LIBS})
  # The loaders recognise a model library by the System V identification, byte 7 included.
  target_compile_options(lv_qnn_test_model_${bytes} PRIVATE -fno-gnu-unique)
endforeach()
foreach(variant IN ITEMS first first-empty)
  string(REPLACE "-" "_" variant_id ${variant})
  add_library(lv_qnn_test_model_${variant_id} SHARED ${lv_qnn_source_dir}/QnnTestModel1.cpp
    ${lv_qnn_source_dir}/QnnContextBinary.cpp ${lv_qnn_model_source})
  set_target_properties(lv_qnn_test_model_${variant_id} PROPERTIES OUTPUT_NAME LvQnnTestModel
    NO_SONAME ON LIBRARY_OUTPUT_DIRECTORY ${lv_qnn_testlib_dir}/model/${variant})
  if(variant STREQUAL "first-empty")
    target_compile_definitions(lv_qnn_test_model_${variant_id} PRIVATE
      LV_QNN_TEST_MODEL_NO_GRAPHS)
  endif()
  target_include_directories(lv_qnn_test_model_${variant_id} PRIVATE ${lv_qnn_source_dir}
    ${PROJECT_SOURCE_DIR}/platform/include)
  target_link_libraries(lv_qnn_test_model_${variant_id} PRIVATE ${CMAKE_DL_LIBS})
  # Without unique symbols the linker keeps the plain System V ABI byte in the ELF
  # identification, which the first-generation loader matches exactly.
  target_compile_options(lv_qnn_test_model_${variant_id} PRIVATE -fno-gnu-unique)
endforeach()
# Deferred like the TFLite test runtime's check: no QNN test library is ever installed.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL install CODE [=[
  foreach(lv_installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if(lv_installed MATCHES "libQnn[A-Za-z0-9]*\\.so|libLvQnnTestModel\\.so")
      message(FATAL_ERROR "a QNN test library must never be installed, but ${lv_installed} was")
    endif()
  endforeach()
]=] ALL_COMPONENTS)
