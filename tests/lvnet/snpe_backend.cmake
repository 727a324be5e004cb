# A "libSNPE.so" of major 2 lacking names the SNPE engine's loading and initialisation call
# (the memory road's container open, one builder setter, the runtime query), so the engine's
# tests meet null slots there.
if(LV_BUILD_TEST_RUNTIMES)
  lv_add_snpe_standin(snpe2noinit_test OUTPUT_DIR "${PROJECT_BINARY_DIR}/testlib/snpe2noinit"
    MAJOR 2 BUILD 2.7.3.noinit
    HIDE Snpe_DlContainer_OpenBuffer Snpe_SNPEBuilder_SetInitCacheMode Snpe_Util_IsRuntimeAvailable)
  add_dependencies(lv_lvnet_tests snpe2noinit_test)
endif()
