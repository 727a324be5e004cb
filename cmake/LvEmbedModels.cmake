# With LV_EMBED_MODELS, every model file the cache's manifest lists (resources/model/<file
# number>) is compiled into lv_face as a read-only blob, with a table face/net/EmbeddedModels.cpp
# reads. Each blob's source is written at build time from its model file and carries the file's
# SHA-256, so a changed file rebuilds its object (a compiler cache too, since .incbin reads the
# file behind the preprocessor's back). Without the option nothing is generated.
#
# Run as a script (cmake -DLV_EMBED_MODEL_FILE=... -DLV_EMBED_MODEL_SOURCE=...
# -DLV_EMBED_MODEL_SYMBOL=... -P LvEmbedModels.cmake) it writes one blob's source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(SHA256 "${LV_EMBED_MODEL_FILE}" lv_sha256)
  # A path inside an assembler string: backslashes and quotes escaped, twice (C++ then as).
  string(REPLACE "\\" "\\\\" lv_path "${LV_EMBED_MODEL_FILE}")
  string(REPLACE "\"" "\\\"" lv_path "${lv_path}")
  string(REPLACE "\\" "\\\\" lv_path "${lv_path}")
  string(REPLACE "\"" "\\\"" lv_path "${lv_path}")
  set(sym "${LV_EMBED_MODEL_SYMBOL}")
  file(WRITE "${LV_EMBED_MODEL_SOURCE}.tmp" "\
// Generated from a model file; do not edit.
__asm__(
    \".section .rodata.${sym},\\\"a\\\",@progbits\\n\"
    \"/* sha256 ${lv_sha256} */\\n\"
    \".balign 64\\n\"
    \".globl ${sym}_begin\\n.hidden ${sym}_begin\\n.type ${sym}_begin,@object\\n\"
    \".globl ${sym}_end\\n.hidden ${sym}_end\\n\"
    \"${sym}_begin:\\n\"
    \".incbin \\\"${lv_path}\\\"\\n\"
    \"${sym}_end:\\n\"
    \".size ${sym}_begin, ${sym}_end - ${sym}_begin\\n\"
    \".previous\\n\");
")
  file(RENAME "${LV_EMBED_MODEL_SOURCE}.tmp" "${LV_EMBED_MODEL_SOURCE}")
  return()
endif()

if(NOT LV_EMBED_MODELS)
  return()
endif()

if(NOT EXISTS "${LV_MODEL_MANIFEST}")
  message(FATAL_ERROR "LV_EMBED_MODELS is on but the model manifest ${LV_MODEL_MANIFEST} is "
                      "missing: run tools/models/setup_models.sh or set LV_MODEL_CACHE")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LV_MODEL_MANIFEST}")
file(READ "${LV_MODEL_MANIFEST}" lv_manifest)
string(JSON lv_model_count ERROR_VARIABLE lv_json_error LENGTH "${lv_manifest}" models)
if(lv_json_error)
  message(FATAL_ERROR "model manifest ${LV_MODEL_MANIFEST}: no models list (${lv_json_error})")
endif()

get_filename_component(lv_cache_dir "${LV_MODEL_MANIFEST}" DIRECTORY)
set(lv_embed_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded-models")
set(lv_embed_sources)
set(lv_embed_numbers)
set(lv_embed_table "// Generated from the model manifest; do not edit.\n")
set(lv_embed_rows)
if(lv_model_count GREATER 0)
  math(EXPR lv_last "${lv_model_count} - 1")
  foreach(lv_index RANGE ${lv_last})
    string(JSON lv_number ERROR_VARIABLE lv_json_error GET "${lv_manifest}" models ${lv_index}
           file_number)
    if(lv_json_error OR NOT lv_number MATCHES "^[0-9]+$")
      message(FATAL_ERROR "model manifest ${LV_MODEL_MANIFEST}: model ${lv_index} has no "
                          "decimal file_number")
    endif()
    if(lv_number IN_LIST lv_embed_numbers)
      message(FATAL_ERROR "model manifest ${LV_MODEL_MANIFEST}: file number ${lv_number} is "
                          "listed twice")
    endif()
    string(JSON lv_file ERROR_VARIABLE lv_json_error GET "${lv_manifest}" models ${lv_index} file)
    if(NOT lv_file STREQUAL "resources/model/${lv_number}")
      message(FATAL_ERROR "model manifest ${LV_MODEL_MANIFEST}: model ${lv_number} names the "
                          "file '${lv_file}', not resources/model/${lv_number}")
    endif()
    set(lv_path "${lv_cache_dir}/resources/model/${lv_number}")
    if(NOT EXISTS "${lv_path}" OR IS_DIRECTORY "${lv_path}")
      message(FATAL_ERROR "model file ${lv_path} that ${LV_MODEL_MANIFEST} lists is missing")
    endif()
    list(APPEND lv_embed_numbers ${lv_number})

    set(lv_symbol "lv_embedded_model_${lv_number}")
    set(lv_source "${lv_embed_dir}/model_${lv_number}.cpp")
    add_custom_command(OUTPUT "${lv_source}"
      COMMAND ${CMAKE_COMMAND} "-DLV_EMBED_MODEL_FILE=${lv_path}"
              "-DLV_EMBED_MODEL_SOURCE=${lv_source}" "-DLV_EMBED_MODEL_SYMBOL=${lv_symbol}"
              -P "${CMAKE_CURRENT_LIST_FILE}"
      DEPENDS "${lv_path}" "${CMAKE_CURRENT_LIST_FILE}"
      COMMENT "Embedding model ${lv_number}"
      VERBATIM)
    list(APPEND lv_embed_sources "${lv_source}")
    string(APPEND lv_embed_table
      "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char "
      "${lv_symbol}_begin[];\n"
      "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char "
      "${lv_symbol}_end[];\n")
    string(APPEND lv_embed_rows "    {\"${lv_number}\", ${lv_symbol}_begin, ${lv_symbol}_end},\n")
  endforeach()
endif()
string(APPEND lv_embed_table
  "namespace {\n// The last row, of no file, closes the table.\n"
  "constexpr EmbeddedModelRow kEmbeddedModelRows[] = {\n${lv_embed_rows}    {nullptr, nullptr, nullptr},\n};\n}\n")

# Written only when it changes, so a new configuration alone rebuilds nothing.
file(WRITE "${lv_embed_dir}/EmbeddedModelTable.inc.tmp" "${lv_embed_table}")
file(COPY_FILE "${lv_embed_dir}/EmbeddedModelTable.inc.tmp"
     "${lv_embed_dir}/EmbeddedModelTable.inc" ONLY_IF_DIFFERENT)
file(REMOVE "${lv_embed_dir}/EmbeddedModelTable.inc.tmp")

target_sources(lv_face PRIVATE ${lv_embed_sources})
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/net/EmbeddedModels.cpp" PROPERTIES
  COMPILE_DEFINITIONS LV_EMBED_MODELS=1 INCLUDE_DIRECTORIES "${lv_embed_dir}"
  OBJECT_DEPENDS "${lv_embed_dir}/EmbeddedModelTable.inc")
