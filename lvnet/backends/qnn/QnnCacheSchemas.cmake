# The first QNN generation's model cache documents (two field orders) and the metadata document
# of model containers that carry one: our FlatBuffers schemas compiled by flatc into headers of
# the build tree (lvnet/backends/qnn/<schema>_generated.h).
# The readers use only the header-only part of FlatBuffers (verifier and table accessors).
find_program(LV_FLATC flatc REQUIRED)
find_path(LV_FLATBUFFERS_INCLUDE flatbuffers/flatbuffers.h REQUIRED)
set(lv_qnn_cache_out ${PROJECT_BINARY_DIR}/generated/lvnet/backends/qnn)
set(lv_qnn_cache_headers "")
foreach(layout IN ITEMS CacheLayoutA CacheLayoutB MetadataDocument)
  set(schema ${CMAKE_CURRENT_SOURCE_DIR}/backends/qnn/Qnn${layout}.fbs)
  set(header ${lv_qnn_cache_out}/Qnn${layout}_generated.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${lv_qnn_cache_out}
    COMMAND ${LV_FLATC} --cpp -o ${lv_qnn_cache_out} ${schema}
    DEPENDS ${schema} ${LV_FLATC}
    COMMENT "Compiling the QNN document schema Qnn${layout}"
    VERBATIM)
  list(APPEND lv_qnn_cache_headers ${header})
endforeach()
target_sources(lvnet PRIVATE ${lv_qnn_cache_headers})
target_include_directories(lvnet SYSTEM PRIVATE ${LV_FLATBUFFERS_INCLUDE})
