# "libtflite_mtk.so": the NeuroPilot TFLite entry points on the stand-in runtimes' core, for
# the TFLite engine's tests. It reads only the TFL3 envelope, with an ONNX graph or an LVCM
# composite inside.
add_library(tflite_mtk_test SHARED ${CMAKE_CURRENT_LIST_DIR}/tflite_mtk/TFLiteMtkTest.cpp)
set_target_properties(tflite_mtk_test PROPERTIES OUTPUT_NAME tflite_mtk)
target_include_directories(tflite_mtk_test PRIVATE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform/src/mnn)
target_link_libraries(tflite_mtk_test PRIVATE lv_standin_runtime lv_platform lv_opencv
  nlohmann_json::nlohmann_json)
# Deferred to the end of the top directory, so this rule runs after every other install rule:
# the install of any component fails if one of them shipped this library.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL install CODE [=[
  foreach(lv_installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if(lv_installed MATCHES "libtflite_mtk\\.so")
      message(FATAL_ERROR "the test runtime must never be installed, but ${lv_installed} was")
    endif()
  endforeach()
]=] ALL_COMPONENTS)
