# lv_embed_shaders(<target> <directory>)
# Builds every <directory>/*.glsl into the target as bytes: the generated
# "EmbeddedShaders.inc", included by one source of the target, defines
#   kEmbeddedShaders[] = { { "<file name without .glsl>", text, length }, ..., { nullptr } }
# Each text is followed by a zero byte that the length leaves out. Run with -P, this file
# writes the .inc itself.

if(CMAKE_SCRIPT_MODE_FILE)
  # "|" separates the files: the list is part of the command line, so adding or removing
  # a shader changes the command and regenerates the file.
  string(REPLACE "|" ";" shader_files "${SHADER_FILES}")
  set(body "")
  set(entries "")
  set(index 0)
  foreach(shader_file IN LISTS shader_files)
    get_filename_component(name "${shader_file}" NAME_WLE)
    file(READ "${shader_file}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR length "${hex_length} / 2")
    # Sixteen bytes a line.
    set(bytes "")
    set(offset 0)
    while(offset LESS hex_length)
      string(SUBSTRING "${hex}" ${offset} 32 chunk)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," chunk "${chunk}")
      string(APPEND bytes "  ${chunk}\n")
      math(EXPR offset "${offset} + 32")
    endwhile()
    string(APPEND body "// ${name}.glsl\nstatic const unsigned char kEmbeddedShader${index}[] = {\n${bytes}  0x00};\n")
    string(APPEND entries "    {\"${name}\", reinterpret_cast<const char*>(kEmbeddedShader${index}), ${length}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(content "// Generated from the .glsl files of ${SHADER_DIR}; do not edit.\n${body}\n")
  string(APPEND content "static const struct {\n  const char* name;\n  const char* text;\n")
  string(APPEND content "  unsigned long length;\n} kEmbeddedShaders[] = {\n${entries}")
  string(APPEND content "    {nullptr, nullptr, 0},\n};\n")
  # Replaced only when it changes, so regenerating an unchanged set rebuilds nothing.
  file(WRITE "${OUTPUT}.tmp" "${content}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

function(lv_embed_shaders target directory)
  file(GLOB shader_files CONFIGURE_DEPENDS ${directory}/*.glsl)
  list(SORT shader_files)
  list(JOIN shader_files "|" joined_files)
  set(output_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders)
  set(output ${output_dir}/EmbeddedShaders.inc)
  file(MAKE_DIRECTORY ${output_dir})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSHADER_DIR=${directory} -DSHADER_FILES=${joined_files}
            -DOUTPUT=${output} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    DEPENDS ${shader_files} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Embedding the shaders of ${directory}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  target_include_directories(${target} PRIVATE ${output_dir})
endfunction()
