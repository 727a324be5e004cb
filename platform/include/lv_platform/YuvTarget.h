#pragma once
// GL_EXT_YUV_target on a driver that lacks it.
//
// A YUV hardware buffer is backed by an RGBA16F texture holding the RGB of each pixel
// (HardwareBufferGL.h); the codec below fills that backing from the planes and packs it
// back at CPU lock. Both directions and the shader side use one fixed conversion:
// full-range BT.601, Y, Cb and Cr spanning 0 to 1 with chroma centred on 0.5, each pixel
// taking the chroma of its 2x2 block.
//
// Program sources that enable the extension are rewritten when they are handed to
// glShaderSource and the driver does not list GL_EXT_YUV_target (glGetString, overrides
// included); every other source reaches the driver untouched. The rewrite:
// - drops the extension's #extension line and enables GL_OES_EGL_image_external_essl3;
// - turns __samplerExternal2DY2YEXT into samplerExternalOES, and its texture, textureProj
//   and texelFetch lookups into calls that convert the backing's RGB to (Y, Cb, Cr);
//   a lookup on a plain samplerExternalOES still returns RGB;
// - turns a `layout(yuv) out` variable into a private one and adds a location-0 output
//   that receives its (Y, Cb, Cr), clamped to 0..1, as RGB after the shader's main;
// - supplies yuvCscStandardEXT, itu_601 (limited range), itu_601_full_range and itu_709
//   (limited range) and the functions rgb_2_yuv and yuv_2_rgb.
// Limited range maps to 8-bit codes over 255 (Y 16..235, chroma 128 +/- 112); full range
// to Y = E'y and chroma 0.5 + E'pb / E'pr.
// Sampler names are matched by identifier: a Y2Y sampler's name is not reused for a
// sampler of another type elsewhere in the same source.

#include <string>

#include "lv_platform/HardwareBufferGL.h"

namespace lv_platform {

// True when `source` enables GL_EXT_YUV_target (an #extension line with require, enable
// or warn).
bool UsesYuvTarget(const std::string& source);

// `source` rewritten to run without the extension; unchanged when it does not use it.
// Line numbers after the added declarations match the original.
std::string RewriteYuvTargetSource(const std::string& source);

// The codec of YUV buffers (0x11, 0x22, 0x23 with 8-bit samples, 0x36 P010 with 10-bit
// codes in the high bits): planes to RGB, and RGB to planes with Y per pixel and chroma
// averaged over each 2x2 block. The GL import uses it from the start.
HardwareBufferYuvCodec YuvTargetCodec();

}  // namespace lv_platform
