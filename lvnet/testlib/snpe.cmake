# "libSNPE.so", the SNPE stand-in on the stand-in runtimes' core, in four variants of one name,
# each in its own folder under the test-library folder: major 1; major 2; major 2 without the
# version query; major 2 lacking some later entry points the SNPE backend calls (its run and
# output reads meet missing names, its loading and initialisation do not).
lv_add_snpe_standin(snpe1_test OUTPUT_DIR "${LV_TESTLIB_DIR}/snpe1" MAJOR 1 BUILD 1.7.3.test)
lv_add_snpe_standin(snpe2_test OUTPUT_DIR "${LV_TESTLIB_DIR}/snpe2" MAJOR 2 BUILD 2.7.3.test)
lv_add_snpe_standin(snpenoquery_test OUTPUT_DIR "${LV_TESTLIB_DIR}/snpenoquery" MAJOR 2
  BUILD 2.7.3.noquery HIDE Snpe_Util_GetLibraryVersion)
lv_add_snpe_standin(snpe2partial_test OUTPUT_DIR "${LV_TESTLIB_DIR}/snpe2partial" MAJOR 2
  BUILD 2.7.3.partial HIDE Snpe_SNPE_ExecuteUserBuffers Snpe_IUserBuffer_GetEncoding_Ref
  Snpe_UserBufferEncodingTfN_SetQuantizedStepSize)
# Deferred to the end of the top directory, so this rule runs after every other install rule:
# the install of any component fails if one of them shipped a stand-in "libSNPE.so".
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL install CODE [=[
  foreach(lv_installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if(lv_installed MATCHES "libSNPE\\.so")
      message(FATAL_ERROR "the SNPE stand-in must never be installed, but ${lv_installed} was")
    endif()
  endforeach()
]=] ALL_COMPONENTS)
