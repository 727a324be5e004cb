# The packer's Neuron module: round trips, determinism and refusals; and the Neuron packages
# of the model cache read back.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)
add_test(NAME lvnet.neuron_pack
  COMMAND ${LV_VENDOR_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/neuron/test_neuron_pack.py)
set_tests_properties(lvnet.neuron_pack PROPERTIES LABELS lvnet)
lv_add_realmodel_test(lvnet.neuron_pack_cache
  COMMAND ${LV_VENDOR_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/neuron/test_neuron_pack.py
  LABELS lvnet
  ENVIRONMENT "LV_MODEL_CACHE=${LV_MODEL_CACHE}" "VENDOR_CACHE=1")
