# SNPE containers of the backend's and the stand-in's tests, packed at build time into
# ${LV_VENDOR_FIXTURE_DIR}/snpe/ (see vendor_fixtures.cmake). Echo models repeat their input,
# range [-1, 1] on both sides unless said; tensor names "input", "output", then "input_1",
# "output_1", ...; converter version 2.10.0 unless said.
include(${CMAKE_CURRENT_LIST_DIR}/vendor_fixtures.cmake)

# Echo models of a few shapes, plain and scrambled.
lv_vendor_fixture(NAME snpe/echo_rgb8.dlc FAMILY snpe ARGS echo --dims 1,8,8,3)
lv_vendor_fixture(NAME snpe/echo_rgb8_scrambled.dlc FAMILY snpe
                  ARGS echo --dims 1,8,8,3 --scrambled)
lv_vendor_fixture(NAME snpe/echo_gray8.dlc FAMILY snpe ARGS echo --dims 1,8,8,1)
lv_vendor_fixture(NAME snpe/echo_gray8_scrambled.dlc FAMILY snpe
                  ARGS echo --dims 1,8,8,1 --scrambled)
lv_vendor_fixture(NAME snpe/echo_1x7x7x1.dlc FAMILY snpe ARGS echo --dims 1,7,7,1)
lv_vendor_fixture(NAME snpe/echo_5x1x1x1.dlc FAMILY snpe ARGS echo --dims 5,1,1,1)
lv_vendor_fixture(NAME snpe/echo_1x5.dlc FAMILY snpe ARGS echo --dims 1,5)
# Two inputs, [1,8,8,3] and [1,4,4,1], each echoed to its own output.
lv_vendor_fixture(NAME snpe/echo_two_inputs.dlc FAMILY snpe
                  ARGS echo --dims 1,8,8,3 --dims 1,4,4,1)

# The version marker: major 1 and no marker at all, on both roads; everything else as
# echo_rgb8.
lv_vendor_fixture(NAME snpe/echo_rgb8_major1.dlc FAMILY snpe
                  ARGS echo --dims 1,8,8,3 --converter-version 1.68.0)
lv_vendor_fixture(NAME snpe/echo_rgb8_major1_scrambled.dlc FAMILY snpe
                  ARGS echo --dims 1,8,8,3 --converter-version 1.68.0 --scrambled)
lv_vendor_fixture(NAME snpe/echo_rgb8_nomarker.dlc FAMILY snpe
                  ARGS echo --dims 1,8,8,3 --no-marker)
lv_vendor_fixture(NAME snpe/echo_rgb8_nomarker_scrambled.dlc FAMILY snpe
                  ARGS echo --dims 1,8,8,3 --no-marker --scrambled)

# Scrambled files of 32 + n bytes with n modulo 4 = 0, 1, 2, 3 (the tail of the scrambling).
foreach(r IN ITEMS 0 1 2 3)
  lv_vendor_fixture(NAME snpe/echo_rgb8_scrambled_mod${r}.dlc FAMILY snpe
                    ARGS echo --dims 1,8,8,3 --scrambled --size-mod4 ${r})
endforeach()

# Seeded convolutions: 3 x 3, 3 -> 4 channels over [1,16,16,3], the output range the conv's
# bounds over [-1, 1], with the NHWC graph beside it for cv::dnn; and a global average with a
# 1 x 1 conv to 10 channels, output [1,1,1,10].
lv_vendor_fixture(NAME snpe/conv_rgb16.dlc FAMILY snpe
                  ARGS conv --dims 1,16,16,3 --channels 4 --seed 16
                       --onnx-out ${LV_VENDOR_FIXTURE_DIR}/snpe/conv_rgb16.onnx
                  EXTRA_OUTPUTS snpe/conv_rgb16.onnx)
lv_vendor_fixture(NAME snpe/conv_rgb16_scrambled.dlc FAMILY snpe
                  ARGS conv --dims 1,16,16,3 --channels 4 --seed 16 --scrambled)
lv_vendor_fixture(NAME snpe/out10.dlc FAMILY snpe
                  ARGS conv --dims 1,8,8,3 --channels 10 --pool --seed 10
                       --onnx-out ${LV_VENDOR_FIXTURE_DIR}/snpe/out10.onnx
                  EXTRA_OUTPUTS snpe/out10.onnx)
