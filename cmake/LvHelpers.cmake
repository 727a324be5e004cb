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

# lv_add_test(NAME LABEL label SOURCES ... LIBS ...)
# One GoogleTest binary per library; every test carries its library's label.
function(lv_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
    DISCOVERY_TIMEOUT 60)
endfunction()
