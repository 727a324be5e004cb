# Model bundle tests: both forms of a small bundle written by tools/models/pack_mbundle.py at
# build time, and the model cache's bundle as a realmodel test.
find_program(LV_BUNDLE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(lv_bundle_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/bundle_fixture)
set(lv_bundle_fixture_files models.mbundle models.json faceparsing.tfl faceparsing_cpu.tfl
    facebox.tfl)
list(TRANSFORM lv_bundle_fixture_files PREPEND ${lv_bundle_fixture_dir}/)
add_custom_command(OUTPUT ${lv_bundle_fixture_files}
  COMMAND ${LV_BUNDLE_PYTHON} ${PROJECT_SOURCE_DIR}/tools/models/pack_mbundle.py
          --content ${CMAKE_CURRENT_SOURCE_DIR}/bundle/bundle_content.json
          --out ${lv_bundle_fixture_dir}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/models/pack_mbundle.py
          ${PROJECT_SOURCE_DIR}/tools/models/lvnet_bundle_keys.json
          ${PROJECT_SOURCE_DIR}/tools/models/lvonnx.py
          ${CMAKE_CURRENT_SOURCE_DIR}/bundle/bundle_content.json
  COMMENT "Packing the model bundle tests' small bundle")
add_custom_target(lv_bundle_test_fixture DEPENDS ${lv_bundle_fixture_files})
add_dependencies(lv_lvnet_tests lv_bundle_test_fixture)
target_compile_definitions(lv_lvnet_tests PRIVATE
  LV_BUNDLE_FIXTURE_DIR="${lv_bundle_fixture_dir}")

lv_add_realmodel_test(lvnet.model_bundle_cache
  COMMAND $<TARGET_FILE:lv_lvnet_tests> --gtest_also_run_disabled_tests
          --gtest_filter=ModelBundleCache.DISABLED_*
  LABELS lvnet)
