# Neuron test networks, seeded, each beside its channel-last graph (<name>.onnx): the stand-in
# runtime's tests and the Neuron sessions' run them and compare with OpenCV DNN on the graph.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)

set(lv_neuron_u8 "u8,scale=0.00392156862745098,zero=0")
# (x - 128) x 256 of a byte x reads as x / 255.
set(lv_neuron_i16 "i16,scale=0.000015318627450980392,zero=-32768")
function(lv_neuron_fixture name)
  lv_vendor_fixture(NAME neuron/${name} FAMILY neuron ARGS synthetic ${ARGN}
    EXTRA_OUTPUTS neuron/${name}.onnx)
endfunction()

lv_neuron_fixture(u8_conv.nbg --dims 1,8,8,3 --seed 1 --input ${lv_neuron_u8} --output u8)
lv_neuron_fixture(i16_conv.nbg --dims 1,8,8,3 --seed 2 --input ${lv_neuron_i16} --output i16)
lv_neuron_fixture(f32_conv.nbg --dims 1,8,8,3 --seed 3 --input f32 --output f32)
# Three channels at the start of 16-byte pixels.
lv_neuron_fixture(px16_conv.nbg --dims 1,8,8,3 --seed 4 --input ${lv_neuron_u8},channels=16
  --output u8)
# A four-channel padded input, as a camera's RGBA frame lies in memory.
lv_neuron_fixture(rgba_conv.nbg --dims 1,8,8,3 --seed 5 --input ${lv_neuron_u8},channels=4
  --output u8)
lv_neuron_fixture(rgba_conv_10100.pkg --dims 1,8,8,3 --seed 5
  --input ${lv_neuron_u8},channels=4 --output u8 --layout 10100)
lv_neuron_fixture(u8_conv_10100.pkg --dims 1,8,8,3 --seed 1 --input ${lv_neuron_u8}
  --output u8 --layout 10100)
lv_neuron_fixture(u8_conv_10101.pkg --dims 1,8,8,3 --seed 1 --input ${lv_neuron_u8}
  --output u8 --layout 10101)
lv_neuron_fixture(i16_conv_10100.pkg --dims 1,8,8,3 --seed 2 --input ${lv_neuron_i16}
  --output i16 --layout 10100)
lv_neuron_fixture(pool_u8.nbg --graph pool --dims 1,8,8,3 --out-channels 5 --seed 6
  --input ${lv_neuron_u8} --output u8)
# Eleven inputs and outputs; and outputs of one and three channels in 16-byte pixels.
lv_neuron_fixture(echo11.nbg --graph echo --count 11 --dims 1,2,2,1 --input ${lv_neuron_u8}
  --output u8)
lv_neuron_fixture(pitch16.nbg --graph echo --dims 1,4,4,1 --dims 1,4,4,3
  --input ${lv_neuron_u8} --output u8,channels=1,pixel=16 --output u8,channels=3,pixel=16)
# Two images per run, and a two-channel input (no image conversion gives two channels).
lv_neuron_fixture(u8_conv_batch2.nbg --dims 2,8,8,3 --seed 7 --input ${lv_neuron_u8}
  --output u8)
lv_neuron_fixture(u8_two_channel.nbg --dims 1,8,8,2 --seed 8 --input ${lv_neuron_u8}
  --output u8)
