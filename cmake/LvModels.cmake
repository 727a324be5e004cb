# The model cache tools/models/setup_models.sh fills (never part of the repository), and the
# tests that run real networks from it.
set(LV_MODEL_CACHE "${PROJECT_BINARY_DIR}/model-cache" CACHE PATH
    "Folder of the model cache that tools/models/setup_models.sh fills")
option(LV_EMBED_MODELS "Compile the cache's models into the library as blobs" OFF)
# CI sets CI=true: there a test that needs the real models fails without them, never skips.
if("$ENV{CI}" STREQUAL "true")
  set(lv_require_real_models_default ON)
else()
  set(lv_require_real_models_default OFF)
endif()
option(LV_REQUIRE_REAL_MODELS "Tests that need the model cache fail, not skip, without it"
       ${lv_require_real_models_default})
option(LV_BUILD_TEST_RUNTIMES "Build the test-only accelerator runtimes into the build tree"
       ${LV_BUILD_TESTS})

set(LV_MODEL_MANIFEST "${LV_MODEL_CACHE}/manifest.json")
if(LV_REQUIRE_REAL_MODELS)
  set(lv_require_real_models_value 1)
else()
  set(lv_require_real_models_value 0)
endif()

# lv_add_realmodel_test(NAME COMMAND command [args...] [LABELS label...] [ENVIRONMENT var=value...])
# A test that reads the model cache: it carries the label realmodel and gets LV_MODEL_MANIFEST
# (the manifest's path) and LV_REQUIRE_REAL_MODELS (1 or 0) in its environment. Without the
# manifest it is skipped (exit 77) unless LV_REQUIRE_REAL_MODELS is on; then it fails, saying so.
function(lv_add_realmodel_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_COMMAND)
    message(FATAL_ERROR "lv_add_realmodel_test(${name}) needs a COMMAND")
  endif()
  add_test(NAME ${name}
    COMMAND sh -c [=[
manifest=$1 require=$2
shift 2
if [ ! -f "$manifest" ]; then
  if [ "$require" = 1 ]; then
    echo "no model manifest at $manifest (run tools/models/setup_models.sh), and real models are required" >&2
    exit 1
  fi
  echo "skipped: no model manifest at $manifest (run tools/models/setup_models.sh)"
  exit 77
fi
exec "$@"
]=] lv-realmodel "${LV_MODEL_MANIFEST}" ${lv_require_real_models_value} ${ARG_COMMAND})
  set(labels realmodel ${ARG_LABELS})
  set(environment "LV_MODEL_MANIFEST=${LV_MODEL_MANIFEST}"
      "LV_REQUIRE_REAL_MODELS=${lv_require_real_models_value}" ${LV_TEST_ENVIRONMENT}
      ${ARG_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}" SKIP_RETURN_CODE 77 ENVIRONMENT "${environment}")
endfunction()

# A real-model test whose cases named *OnTheEngine* run networks on the engines of the test
# runtime: without the test runtimes (LV_BUILD_TEST_RUNTIMES off) those cases are left out.
function(lv_add_engine_realmodel_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND;LABELS" ${ARGN})
  set(command ${ARG_COMMAND})
  if(NOT LV_BUILD_TEST_RUNTIMES)
    list(APPEND command --gtest_filter=-*OnTheEngine*)
  endif()
  lv_add_realmodel_test(${name} COMMAND ${command} LABELS ${ARG_LABELS})
endfunction()
