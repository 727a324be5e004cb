# lv_add_library(NAME SOURCES ... [DEPS ...])
# One static library per source folder; the shared library links all of them.
function(lv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_definitions(${name} PRIVATE LUCERNOVA_BUILDING)
  set_property(GLOBAL APPEND PROPERTY LV_FOLDER_LIBRARIES ${name})
endfunction()

# The environment of every test: leak detection stays on, with the suppressions of
# tests/lsan.supp (allocations of the GL driver and the sanitizer runtime, never ours).
# The runtime's tracking of __tls_get_addr guesses the bounds of a dynamic TLS block from
# a header that this C library does not write, and its leak scan then faults on a made-up
# range; off, the blocks are still scanned as the heap blocks they are.
set(LV_TEST_ENVIRONMENT
    "LSAN_OPTIONS=suppressions='${PROJECT_SOURCE_DIR}/tests/lsan.supp':intercept_tls_get_addr=0")

# lv_add_test(NAME LABEL label SOURCES ... LIBS ...)
# One GoogleTest binary per library; every test carries its library's label.
function(lv_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${LV_TEST_ENVIRONMENT}"
    DISCOVERY_TIMEOUT 60)
endfunction()
