# The scrambling tests compare the generated key constants with the committed key file.
target_compile_definitions(lv_lvnet_tests PRIVATE
  LV_CONTAINER_KEYS_JSON="${PROJECT_SOURCE_DIR}/tools/models/lvnet_container_keys.json")
