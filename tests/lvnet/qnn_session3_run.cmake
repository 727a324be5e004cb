# The third-form QNN session's run fixtures: the conv graph of the QNN fixtures at model batch
# 2 in 8-bit fixed point, and in 16-bit fixed point made for the HTP.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)

lv_vendor_fixture(NAME qnn/run3_conv_u8_batch2.bin FAMILY qnn
                  ARGS conv --dims 2,8,8,3 --channels 4 --seed 3 --device htp --type u8
                       --range input=-1,1 --range output=-8,8)
lv_vendor_fixture(NAME qnn/run3_conv_u16.bin FAMILY qnn
                  ARGS conv --dims 1,8,8,3 --channels 4 --seed 3 --device htp --type u16
                       --range input=-1,1 --range output=-8,8)

# Two inputs echoed to two outputs in 8-bit fixed point: input 1 is bound by Init.
set(lv_run3_two_inputs_onnx ${LV_VENDOR_FIXTURE_DIR}/qnn/run3_two_inputs.onnx)
add_custom_command(OUTPUT ${lv_run3_two_inputs_onnx}
  COMMAND ${LV_VENDOR_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/qnn/run3_two_inputs.py
          ${lv_run3_two_inputs_onnx}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qnn/run3_two_inputs.py ${lv_vendor_pack_inputs}
  COMMENT "Writing the two-input echo graph" VERBATIM)
lv_vendor_fixture(NAME qnn/run3_two_inputs.bin FAMILY qnn
                  ARGS pack --onnx ${lv_run3_two_inputs_onnx} --device htp --type u8
                       --range input=0,1 --range output=0,1 --range second=0,1
                       --range second_out=0,1
                  DEPENDS ${lv_run3_two_inputs_onnx})
