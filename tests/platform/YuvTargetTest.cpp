/*
 * Tests an emulation of GL_EXT_YUV_target from three sides: the shader rewrite as plain text, the
 * conversion between YUV planes in a hardware buffer and float RGBA, and the rewrite as it acts
 * through glShaderSource on a live driver. The text tests call the rewriter directly and search
 * its output for fragments. The codec tests write and read samples through a helper that follows
 * the offsets and strides of the buffer's layout, so the same code serves several plane orders and
 * both sample depths. The driver tests share one context; each starts with no pending GL error,
 * and its teardown drops string overrides and expects no error left.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <android/hardware_buffer.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PbufferContext.h"
#include "lv_platform/GLIdentity.h"
#include "lv_platform/HardwareBufferBacking.h"
#include "lv_platform/LogCapture.h"
#include "lv_platform/YuvTarget.h"

namespace {

// ---- the source rewrite, as text ---------------------------------------------------------

struct TextCase {
  // Shown by SCOPED_TRACE, so a failed search can be told apart from those of the other cases.
  const char* name;
  const char* source;
  std::vector<const char*> present;  // in the rewritten text
  // Searched in the whole rewritten text, comments and inserted declarations included. A fragment
  // that is also the tail of a replacement needs a leading character: " texture(s_y" has a space
  // because "lv_yuvTarget_texture(s_y" still contains the bare call.
  std::vector<const char*> absent;
};

// Counts matches by restarting the search one character after the last hit, so overlapping matches
// count too: "aa" occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A source that does not enable the extension has to come back byte for byte. The near misses are
// a directive inside either kind of comment, the disable behaviour, a longer extension name with
// the same beginning, and an empty source.
TEST(YuvTargetTest, SourcesWithoutTheExtensionStayAsTheyAre) {
  const char* const sources[] = {
      "#version 320 es\nprecision highp float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n",
      // Named only in a comment, or switched off.
      "#version 320 es\n// needs #extension GL_EXT_YUV_target : require on devices\nvoid main() "
      "{}\n",
      "#version 320 es\n/* #extension GL_EXT_YUV_target : require */\nvoid main() {}\n",
      "#version 320 es\n#extension GL_EXT_YUV_target : disable\nvoid main() {}\n",
      "#version 320 es\n#extension GL_EXT_YUV_target_other : require\nvoid main() {}\n",
      "",
  };
  for (const char* source : sources) {
    EXPECT_FALSE(lv_platform::UsesYuvTarget(source)) << source;
    EXPECT_EQ(lv_platform::RewriteYuvTargetSource(source), source);
  }
  // The directive is recognised without a space before the colon, with extra spaces around the #
  // and the name, and with enable as well as require.
  EXPECT_TRUE(lv_platform::UsesYuvTarget("#extension GL_EXT_YUV_target: require\n"));
  EXPECT_TRUE(lv_platform::UsesYuvTarget("  #  extension   GL_EXT_YUV_target : enable\n"));
}

// Each case runs one source through the rewriter and looks for fragments that must or must not
// appear. Searching for fragments instead of comparing whole texts lets the inserted declarations
// grow without touching every case.
TEST(YuvTargetTest, RewriteRules) {
  // For a yuv output the user's main is renamed and a new main calls it before storing the result,
  // so an early return in the user's code still reaches the conversion. A colour of vec4(0.5) is
  // clamped as YUV, converted with the full-range 601 standard and stored with alpha 1.0.
  const std::vector<TextCase> cases = {
      {"the extension line goes and the external-image extension comes in its place",
       "#version 320 es\n#extension GL_EXT_YUV_target : require\nvoid main() {}\n",
       {"#extension GL_OES_EGL_image_external_essl3 : require\n", "#define yuvCscStandardEXT int",
        "const int itu_601 = 0;", "const int itu_601_full_range = 1;", "const int itu_709 = 2;",
        "highp vec3 rgb_2_yuv(", "highp vec3 yuv_2_rgb("},
       {"GL_EXT_YUV_target", "lv_yuvTargetColor"}},
      {"an external-image line already there is not repeated",
       "#version 320 es\n#extension GL_EXT_YUV_target:require\n"
       "#extension GL_OES_EGL_image_external_essl3 : require\nvoid main() {}\n",
       {"#extension GL_OES_EGL_image_external_essl3 : require\n"},
       {"GL_EXT_YUV_target"}},
      {"the Y2Y sampler becomes external and its lookups convert",
       "#version 320 es\n#extension GL_EXT_YUV_target : require\nprecision highp float;\n"
       "uniform highp __samplerExternal2DY2YEXT s_y, s_z;\nin vec2 v;\nout vec4 o;\n"
       "void main() {\n  o = texture(s_y, v) + texture( s_z , v) + texelFetch(s_y, ivec2(0), 0)\n"
       "      + textureProj(s_y, vec3(v, 1.0));\n  ivec2 size = textureSize(s_y, 0);\n}\n",
       {"uniform highp samplerExternalOES s_y, s_z;", "lv_yuvTarget_texture(s_y, v)",
        "lv_yuvTarget_texture( s_z , v)", "lv_yuvTarget_texelFetch(s_y, ivec2(0), 0)",
        "lv_yuvTarget_textureProj(s_y, vec3(v, 1.0))", "textureSize(s_y, 0)"},
       {"__samplerExternal2DY2YEXT", " texture(s_y", "lv_yuvTarget_textureSize"}},
      {"a plain external sampler and 2D samplers keep their lookups",
       "#version 320 es\n#extension GL_EXT_YUV_target : require\n"
       "#extension GL_OES_EGL_image_external_essl3 : require\nprecision highp float;\n"
       "uniform samplerExternalOES s_rgb;\nuniform sampler2D s_2d;\nuniform "
       "__samplerExternal2DY2YEXT s_yuv;\nin vec2 v;\nout vec4 o;\n"
       "void main() { o = texture(s_rgb, v) + texture(s_2d, v) + texture(s_yuv, v); }\n",
       {"o = texture(s_rgb, v) + texture(s_2d, v) + lv_yuvTarget_texture(s_yuv, v);"},
       {}},
      {"lookups in comments are left alone",
       "#version 320 es\n#extension GL_EXT_YUV_target : require\n"
       "uniform __samplerExternal2DY2YEXT s;\n// texture(s, v)\n/* texture(s, v) */\n"
       "void main() {}\n",
       {"// texture(s, v)\n", "/* texture(s, v) */"},
       {}},
      {"a Y2Y sampler parameter is converted inside its function",
       "#version 320 es\n#extension GL_EXT_YUV_target : require\nprecision highp float;\n"
       "vec3 yuvAt(in __samplerExternal2DY2YEXT t, vec2 p) { return texture(t, p).xyz; }\n"
       "void main() {}\n",
       {"vec3 yuvAt(in samplerExternalOES t, vec2 p) { return lv_yuvTarget_texture(t, p).xyz; }"},
       {}},
      {"the yuv output becomes a private variable stored as RGB after main",
       "#version 320 es\n#extension GL_EXT_YUV_target : require\nprecision highp float;\n"
       "layout (yuv) out vec4 color;\nvoid main(void) {\n  color = vec4(0.5);\n}\n",
       {"layout(location = 0) out highp vec4 lv_yuvTargetColor;", "\nvec4 color;\n",
        "void lv_yuvTargetMain(void) {",
        "void main() {\n  lv_yuvTargetMain();\n  lv_yuvTargetColor = "
        "vec4(yuv_2_rgb(clamp(color.xyz, 0.0, 1.0), itu_601_full_range), 1.0);\n}\n"},
       {"layout (yuv)", "out vec4 color"}},
      {"yuv among other layout identifiers, with a precision",
       "#version 320 es\n#extension GL_EXT_YUV_target : require\nprecision mediump float;\n"
       "layout( yuv ) out highp vec4 c;\nvoid main() { c = vec4(0.0); }\n",
       {"\nhighp vec4 c;\n", "void lv_yuvTargetMain() {", "clamp(c.xyz, 0.0, 1.0)"},
       {"yuv )"}},
      {"an ordinary output is left as it is",
       "#version 320 es\n#extension GL_EXT_YUV_target : require\nprecision highp float;\n"
       "layout(location = 0) out vec4 o;\nvoid main() { o = vec4(0.0); }\n",
       {"layout(location = 0) out vec4 o;", "void main() {"},
       {"lv_yuvTargetMain", "lv_yuvTargetColor"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rewritten = lv_platform::RewriteYuvTargetSource(c.source);
    for (const char* part : c.present) {
      EXPECT_NE(rewritten.find(part), std::string::npos) << part << "\n---\n" << rewritten;
    }
    for (const char* part : c.absent) {
      EXPECT_EQ(rewritten.find(part), std::string::npos) << part << "\n---\n" << rewritten;
    }
    // Exactly one mention must remain whether the rewriter added the directive or the source
    // already had it. A presence check alone would accept a duplicate.
    EXPECT_EQ(Occurrences(rewritten, "GL_OES_EGL_image_external_essl3"), 1u) << rewritten;
    EXPECT_EQ(Occurrences(rewritten, "#define yuvCscStandardEXT"), 1u);
  }
}

// Declarations go after every extension directive and outside #if blocks (an extension
// directive after code does not compile), and the original numbering resumes after them.
TEST(YuvTargetTest, DeclarationsFollowTheDirectivesAndKeepTheNumbering) {
  // The external-image directive sits inside an #ifdef here, so declarations placed right behind
  // it would exist only when the condition holds. The macro ending in a semicolon and a space is
  // one that real shaders carry and must pass through unchanged.
  const std::string source =
      "#version 320 es\n"                                       // 1
      "#define SWAP_UV; \n"                                     // 2
      "#extension GL_EXT_YUV_target : require\n"                // 3
      "#ifdef GL_OES_EGL_image_external_essl3\n"                // 4
      "#extension GL_OES_EGL_image_external_essl3 : require\n"  // 5
      "#endif\n"                                                // 6
      "precision highp float;\n";                               // 7
  const std::string rewritten = lv_platform::RewriteYuvTargetSource(source);
  // The type macro marks where the inserted block of declarations lies; the two order checks below
  // compare its position with the last directive and the first line of code.
  const size_t declarations = rewritten.find("#define yuvCscStandardEXT");
  ASSERT_NE(declarations, std::string::npos);
  // If the #endif were lost, find would give npos, the largest size_t, and this comparison would
  // fail as well.
  EXPECT_GT(declarations, rewritten.find("#endif\n"));
  EXPECT_LT(declarations, rewritten.find("precision highp float;"));
  EXPECT_NE(rewritten.find("\n#line 7\nprecision highp float;"), std::string::npos) << rewritten;
  // The dropped line leaves an empty one, so lines 1-6 keep their numbers too.
  const std::string head = "#version 320 es\n#define SWAP_UV; \n";
  EXPECT_EQ(rewritten.compare(0, head.size() + 2, head + "\n#"), 0) << rewritten;
}

// ---- the codec -------------------------------------------------------------------------------

struct PlaneBuffer {
  AHardwareBuffer* buffer = nullptr;
  AHardwareBuffer_Desc desc{};
  lv_platform::HardwareBufferLayout layout;

  // Allocates with CPU read and write usage because the tests touch the memory directly. Failures
  // are reported with EXPECT, since the ASSERT macros return from the function and cannot be used
  // in a constructor.
  PlaneBuffer(uint32_t width, uint32_t height, uint32_t format) {
    desc.width = width;
    desc.height = height;
    desc.layers = 1;
    desc.format = format;
    desc.usage = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;
    EXPECT_EQ(AHardwareBuffer_allocate(&desc, &buffer), 0);
    // Reads the description back so that desc holds what the allocator settled on, such as the
    // stride, which the request leaves at zero.
    AHardwareBuffer_describe(buffer, &desc);
    EXPECT_TRUE(lv_platform::GetHardwareBufferLayout(buffer, &layout));
  }
  ~PlaneBuffer() { AHardwareBuffer_release(buffer); }
  // A copy would release the same buffer reference a second time in its destructor.
  PlaneBuffer(const PlaneBuffer&) = delete;
  PlaneBuffer& operator=(const PlaneBuffer&) = delete;

  // The depth is taken from the layout and not from the requested format, so the helpers below
  // need no list of formats.
  bool TenBit() const { return layout.bytesPerPixel == 2; }
  // x and y count samples of the given plane, not pixels. In a 5x3 image the chroma of pixel (4,
  // 2) is at (2, 1) in planes 1 and 2. Interleaved chroma needs no special case, because the two
  // planes differ in offset and step over each other by pixelStride.
  uint8_t* At(uint32_t plane, uint32_t x, uint32_t y) const {
    const auto& p = layout.planes[plane];
    return layout.data + p.offset + static_cast<size_t>(y) * p.rowStride +
           static_cast<size_t>(x) * p.pixelStride;
  }
  // The code of a sample: 8 bits, or the 10 high bits of a little-endian word.
  uint32_t Code(uint32_t plane, uint32_t x, uint32_t y) const {
    const uint8_t* p = At(plane, x, y);
    // Bytes C0 FF form the word 0xFFC0, and shifting out the six low bits gives 1023.
    return TenBit() ? static_cast<uint32_t>(p[0] | (p[1] << 8)) >> 6 : p[0];
  }
  // Writes the inverse of Code and expects a code within the sample's depth. For ten bits, 1023 is
  // stored as C0 FF: the two low bits of the code go to the top of the first byte and the eight
  // high bits fill the second, leaving the six unused bits zero.
  void SetCode(uint32_t plane, uint32_t x, uint32_t y, uint32_t code) const {
    uint8_t* p = At(plane, x, y);
    if (TenBit()) {
      p[0] = static_cast<uint8_t>((code << 6) & 0xff);
      p[1] = static_cast<uint8_t>(code >> 2);
    } else {
      p[0] = static_cast<uint8_t>(code);
    }
  }
  // Collects luma, then plane 1, then plane 2, each row by row. Padding at row ends and the unused
  // low bits of ten-bit words are left out, so two buffers compare equal when their codes do. A
  // 5x3 image gives 15 luma codes and 3x2 for each chroma plane, 27 in all.
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (uint32_t y = 0; y < desc.height; ++y)
      for (uint32_t x = 0; x < desc.width; ++x) codes.push_back(Code(0, x, y));
    // Halving rounds up because an odd last column or row still has a chroma sample of its own.
    for (uint32_t plane = 1; plane < 3; ++plane)
      for (uint32_t y = 0; y < (desc.height + 1) / 2; ++y)
        for (uint32_t x = 0; x < (desc.width + 1) / 2; ++x) codes.push_back(Code(plane, x, y));
    return codes;
  }
};

constexpr uint32_t kYuvFormats[] = {
    AHARDWAREBUFFER_FORMAT_YCrCb_420_SP, AHARDWAREBUFFER_FORMAT_IMPLEMENTATION_DEFINED,
    AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, AHARDWAREBUFFER_FORMAT_YCbCr_P010};

// Planes to RGB and back give the same codes: luma per pixel, chroma per 2x2 block, odd
// edges included. The stand-in's own layouts (Cr first, or Cb first for P010) are used.
TEST(YuvTargetTest, CodecRoundTripsEveryCode) {
  // The codec is a pair of functions, toBacking from planes to RGBA and fromBacking the other way.
  // Both are checked before use, as calling an empty one would end the test run instead of failing
  // one test.
  const lv_platform::HardwareBufferYuvCodec codec = lv_platform::YuvTargetCodec();
  ASSERT_TRUE(codec.toBacking && codec.fromBacking);
  // The fixed seed yields the same codes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // 1x1 is a single cut block, 5x3 is odd in both directions, 7x6 and 66x9 are odd in just one,
  // and 4x4 has whole blocks only.
  const uint32_t sizes[][2] = {{1, 1}, {4, 4}, {5, 3}, {7, 6}, {66, 9}};
  for (uint32_t format : kYuvFormats) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << format << std::dec << " "
                                      << size[0] << "x" << size[1]);
      PlaneBuffer source(size[0], size[1], format);
      // Both ranges are powers of two, so the remainder below reaches every code evenly, the
      // extremes included.
      const uint32_t maxCode = source.TenBit() ? 1023 : 255;
      for (uint32_t plane = 0; plane < 3; ++plane) {
        const uint32_t w = plane == 0 ? size[0] : (size[0] + 1) / 2;
        const uint32_t h = plane == 0 ? size[1] : (size[1] + 1) / 2;
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) source.SetCode(plane, x, y, random() % (maxCode + 1));
      }
      // The RGBA side is tightly packed, four floats per pixel with no row padding, unlike the
      // planes.
      std::vector<float> rgba(static_cast<size_t>(size[0]) * size[1] * 4, 1.0f);
      codec.toBacking(source.desc, source.layout, rgba.data());
      // Packing goes into a second buffer, so the source's own samples cannot stand in for ones
      // the codec failed to write.
      PlaneBuffer packed(size[0], size[1], format);
      codec.fromBacking(packed.desc, rgba.data(), packed.layout);
      // Random codes often lie outside the RGB cube: luma 0 with Cb 255 and a neutral Cr gives a
      // negative green. The exact match therefore needs such values kept in the floats; clamping
      // RGB to 0..1 on the way would change the codes.
      EXPECT_EQ(packed.Codes(), source.Codes());
    }
  }
}

// Known colours land in the planes where a reader of the memory expects them: NV21 order
// in a 0x23 buffer, Cb first in P010, codes in the high bits.
TEST(YuvTargetTest, CodecPacksKnownColours) {
  const lv_platform::HardwareBufferYuvCodec codec = lv_platform::YuvTargetCodec();
  // A colour with its expected codes at both depths, since the ten-bit codes are rounded on their
  // own and are not the eight-bit ones scaled up.
  struct Colour {
    float rgb[3];
    uint32_t y8, cb8, cr8, y10, cb10, cr10;
  };
  // The codes are the fraction times 255 or 1023, rounded. Red has luma 0.299, giving 76.2 and
  // 305.9, so 76 and 306. Neutral chroma is 0.5, giving 127.5 and 511.5, so 128 and 512.
  const Colour colours[] = {
      {{1.0f, 1.0f, 1.0f}, 255, 128, 128, 1023, 512, 512},
      {{0.0f, 0.0f, 0.0f}, 0, 128, 128, 0, 512, 512},
      {{1.0f, 0.0f, 0.0f}, 76, 84, 255, 306, 339, 1023},
      {{0.0f, 0.0f, 1.0f}, 29, 255, 107, 117, 1023, 428},
      // Out of range values clamp.
      {{2.0f, 2.0f, 2.0f}, 255, 128, 128, 1023, 512, 512},
  };
  for (const Colour& c : colours) {
    SCOPED_TRACE(testing::Message() << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2]);
    std::vector<float> rgba;
    // All four pixels are alike, so averaging the block leaves the chroma of the single colour.
    for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {c.rgb[0], c.rgb[1], c.rgb[2], 1.0f});

    PlaneBuffer nv21(2, 2, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
    codec.fromBacking(nv21.desc, rgba.data(), nv21.layout);
    const uint8_t* luma = nv21.layout.data;
    // The lower of the two chroma offsets is where the interleaved pairs begin. Reading raw bytes
    // from there, instead of asking the layout which plane is which, makes the test check the
    // order in memory itself.
    const uint8_t* chroma =
        nv21.layout.data + std::min(nv21.layout.planes[1].offset, nv21.layout.planes[2].offset);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(luma[i], c.y8);
      // The second row is found through rowStride, because a two-pixel row may be padded.
      EXPECT_EQ(luma[nv21.layout.planes[0].rowStride + i], c.y8);
    }
    EXPECT_EQ(chroma[0], c.cr8);
    EXPECT_EQ(chroma[1], c.cb8);

    PlaneBuffer p010(2, 2, AHARDWAREBUFFER_FORMAT_YCbCr_P010);
    codec.fromBacking(p010.desc, rgba.data(), p010.layout);
    // Puts the bytes together low byte first, independent of the byte order of the machine running
    // the test.
    auto word = [](const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); };
    const uint8_t* uv = p010.layout.data + p010.layout.planes[1].offset;
    // Comparing the whole word also requires the six low bits to be zero: luma 306 must be stored
    // as 19584.
    EXPECT_EQ(word(p010.layout.data), c.y10 << 6);
    EXPECT_EQ(word(uv), c.cb10 << 6);
    // One ten-bit sample takes two bytes, so Cr follows Cb at byte 2.
    EXPECT_EQ(word(uv + 2), c.cr10 << 6);
  }
}

// Each block's chroma is the mean over its pixels, which is the chroma of their mean
// colour; a block cut by an odd edge averages the pixels it has.
TEST(YuvTargetTest, CodecAveragesChromaOverEachBlock) {
  const lv_platform::HardwareBufferYuvCodec codec = lv_platform::YuvTargetCodec();
  const float red[] = {1.0f, 0.0f, 0.0f};
  const float blue[] = {0.0f, 0.0f, 1.0f};
  const float green[] = {0.1f, 0.8f, 0.3f};
  // 3x2: a red/blue block and a green column alone at the right.
  const float* layout3x2[] = {red, blue, green, blue, red, green};
  std::vector<float> mixed;
  // Rows are laid out top first: red, blue, green, then blue, red, green. The left block thus
  // holds two pixels of each primary.
  for (const float* p : layout3x2) mixed.insert(mixed.end(), {p[0], p[1], p[2], 1.0f});
  PlaneBuffer mixedPlanes(3, 2, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
  codec.fromBacking(mixedPlanes.desc, mixed.data(), mixedPlanes.layout);

  // Two reds and two blues average to (0.5, 0, 0.5). Their Cb fractions 0.331 and 1.0 average to
  // 0.666, which is code 170 by either route.
  const float mean[] = {0.5f, 0.0f, 0.5f};
  const float* uniform3x2[] = {mean, mean, green, mean, mean, green};
  std::vector<float> flat;
  for (const float* p : uniform3x2) flat.insert(flat.end(), {p[0], p[1], p[2], 1.0f});
  PlaneBuffer flatPlanes(3, 2, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
  codec.fromBacking(flatPlanes.desc, flat.data(), flatPlanes.layout);

  for (uint32_t plane = 1; plane < 3; ++plane) {
    // Three columns make two blocks. Block 1 covers only the green column, which is the same in
    // both images, so its codes differ only if pixels of the left block get into its average.
    for (uint32_t x = 0; x < 2; ++x) {
      EXPECT_EQ(mixedPlanes.Code(plane, x, 0), flatPlanes.Code(plane, x, 0))
          << "plane " << plane << " block " << x;
    }
  }
  // Red keeps 76 and blue 29 although they share a chroma block.
  EXPECT_EQ(mixedPlanes.Code(0, 0, 0), 76u);  // luma stays per pixel
  EXPECT_EQ(mixedPlanes.Code(0, 1, 0), 29u);
}

// A layout that cannot hold the chroma has to be turned down in both directions, with a warning
// each time and neither the floats nor the buffer's bytes touched.
TEST(YuvTargetTest, CodecRefusesALayoutWithoutChromaPlanes) {
  const lv_platform::HardwareBufferYuvCodec codec = lv_platform::YuvTargetCodec();
  PlaneBuffer planes(2, 2, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
  lv_platform::HardwareBufferLayout lumaOnly = planes.layout;
  lumaOnly.planeCount = 1;
  lv_platform::HardwareBufferLayout tooSmall = planes.layout;
  tooSmall.size = planes.layout.planes[0].rowStride;  // the chroma rows lie past it

  std::vector<std::string> lines;
  // The hook keeps only warnings under the codec's tag, so other log output cannot upset the count
  // below.
  lv_platform::SetLogCaptureHook([&](int priority, const char* tag, const char* text) {
    if (priority == ANDROID_LOG_WARN && std::string(tag) == "YuvTarget") lines.push_back(text);
  });
  // The source is white and the destination 0.25, values chosen apart so that data written by a
  // refused call would show. Sixteen floats are the 2x2 pixels with four channels each.
  const std::vector<float> white(16, 1.0f);
  std::vector<float> rgba(16, 0.25f);
  // The buffer was never filled, so its bytes are recorded instead of assumed to be zero; the copy
  // covers padding as well.
  const std::vector<uint8_t> before(planes.layout.data, planes.layout.data + planes.layout.size);
  for (const auto* layout : {&lumaOnly, &tooSmall}) {
    codec.toBacking(planes.desc, *layout, rgba.data());
    codec.fromBacking(planes.desc, white.data(), *layout);
  }
  // The hook refers to the local vector of lines and must be removed before that vector goes out
  // of scope.
  lv_platform::SetLogCaptureHook({});
  EXPECT_EQ(rgba, std::vector<float>(16, 0.25f));
  EXPECT_EQ(std::vector<uint8_t>(planes.layout.data, planes.layout.data + planes.layout.size),
            before);
  // Two layouts times two calls give four lines, in call order: unpacking, then packing, first for
  // the single-plane layout and then for the short one. ASSERT stops here when lines are missing,
  // before they are indexed.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "2x2 YUV buffer of format 0x23 not converted");
  EXPECT_EQ(lines[1], "2x2 YUV buffer of format 0x23 not packed");
}

// ---- the rewrite through glShaderSource, on the driver ---------------------------------------

// One ES 3 context for the suite, opened and closed around it so the display counts of
// the other suites in this binary are untouched.
lvtest::PbufferContext g_gl;

// Without its version line, which must be the fragment's.
constexpr const char* kVertexShader =
    "\nin vec2 a_position;\nin vec2 a_texCoord;\nout vec2 v_texCoord;\n"
    "void main() {\n  v_texCoord = a_texCoord;\n  gl_Position = vec4(a_position, 0.0, 1.0);\n}\n";

// Holds what the driver tests share: the current context, compiling with automatic cleanup, and
// reading back a shader's log and stored source.
class YuvTargetGLTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_gl = lvtest::OpenPbufferContext();
    ASSERT_NE(g_gl.context, EGL_NO_CONTEXT);
  }
  static void TearDownTestSuite() { lvtest::ClosePbufferContext(g_gl); }
  void SetUp() override {
    ASSERT_TRUE(g_gl.MakeCurrent());
    // glGetError hands out one recorded error per call, so it is repeated until none is left. The
    // check in TearDown then concerns this test alone.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    // Clearing here and not only in the test body covers a test that an ASSERT left early, which
    // would otherwise pass its overrides on to the next one.
    lv_platform::ClearGLStringOverrides();
    for (GLuint shader : m_shaders) glDeleteShader(shader);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // Returns the shader, or 0 if it did not compile, so tests of refused sources compare with 0.
  // The shader is recorded before compiling and is therefore deleted in TearDown in both cases.
  GLuint Compile(GLenum type, const std::string& source, std::string* log = nullptr) {
    const GLuint shader = glCreateShader(type);
    m_shaders.push_back(shader);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (log != nullptr) *log = InfoLog(shader);
    return ok == GL_TRUE ? shader : 0;
  }
  static std::string InfoLog(GLuint shader) {
    // Starts zeroed, so an empty log reads as an empty string; a longer log is cut to fit.
    char text[4096] = {};
    glGetShaderInfoLog(shader, sizeof(text), nullptr, text);
    return text;
  }
  // Returns the text the driver holds, which shows whether a rewrite took place on the way in.
  static std::string StoredSource(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    // The reported length counts the terminator and is 0 for a shader without source, so at least
    // one character is allocated. For "abc" it is 4, and the cut below brings the result back to
    // three characters.
    std::string text(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetShaderSource(shader, length, nullptr, &text[0]);
    return text.substr(0, text.find('\0'));
  }

  std::vector<GLuint> m_shaders;
};

// Fragment texts as the library's programs and camera applications write them.
const char* const kRealisticShaders[] = {
    // raw YUV in, RGBA out, with the define lines ahead of the extensions
    "#version 320 es\n#define SWAP_UV; \n#define USE_GL_ADAPTER; \n"
    "#extension GL_EXT_YUV_target : require\n#extension GL_OES_EGL_image_external_essl3 : "
    "require\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision "
    "mediump float;\n#endif\nuniform __samplerExternal2DY2YEXT s_texture;\nin vec2 "
    "v_texCoord;\nout vec4 vFragColor;\nvoid main() {\n  vec3 yuv = texture(s_texture, "
    "v_texCoord).xyz;\n#ifdef USE_GL_ADAPTER\n  float adapter = 0.00196;\n#else\n  float "
    "adapter = 0.0;\n#endif\n#ifdef SWAP_UV\n  vec2 chroma = clamp(yuv.zy + adapter, 0.0, "
    "1.0);\n#else\n  vec2 chroma = clamp(yuv.yz + adapter, 0.0, 1.0);\n#endif\n  vFragColor = "
    "vec4(yuv_2_rgb(vec3(yuv.x, chroma), itu_601_full_range), 1.0);\n}\n",
    // raw YUV in and out, medium precision
    "#version 320 es\n#extension GL_EXT_YUV_target : require\nprecision mediump float;\n"
    "uniform __samplerExternal2DY2YEXT s_texture;\nin vec2 v_texCoord;\nlayout(yuv) out vec4 "
    "vFragColor;\nvoid main() {\n  vec3 yuv = texture(s_texture, v_texCoord).xyz;\n  vFragColor "
    "= vec4(yuv.xzy, 1.0);\n}\n",
    // RGB in, raw YUV out through a standard held in a variable
    "#version 300 es\n#extension GL_EXT_YUV_target: require\n\nprecision mediump float;\nin "
    "vec2 v_texCoord;\nlayout(yuv) out vec4 FragColor;\n\nuniform sampler2D screenTexture;\n\n"
    "void main()\n{\n\tyuvCscStandardEXT conv_standard = itu_601_full_range;\n    vec4 "
    "rgbaColor = texture(screenTexture, v_texCoord);\n    vec3 yuv = rgb_2_yuv(rgbaColor.rgb, "
    "conv_standard);\n    FragColor = vec4 (yuv, 1.0);\n}",
    // a standard declared at global scope before the precision, the old extension name
    "#version 300 es\n/*\nRaw YUV to RGB with the HD matrix.\n*/\n#extension GL_EXT_YUV_target "
    ": require\n#extension GL_OES_EGL_image_external : require\n\nyuvCscStandardEXT "
    "conv_standard = itu_709;\n\nprecision mediump float;\n\nin vec2 v_texCoord;\nout vec4 "
    "outColor;\nuniform __samplerExternal2DY2YEXT sTexture;\n\nvoid main() {\n  highp vec3 "
    "srcYuv = texture(sTexture, v_texCoord).xyz;\n  outColor = vec4(yuv_2_rgb(srcYuv, "
    "conv_standard), 1.0);\n}\n",
    // the driver's RGB through a plain external sampler, written raw; an early return
    "#version 320 es\n#extension GL_EXT_YUV_target : require\n#extension "
    "GL_OES_EGL_image_external_essl3 : require\nprecision highp float;\nuniform "
    "samplerExternalOES s_texture;\nuniform bool u_skip;\nin vec2 v_texCoord;\nlayout(yuv) out "
    "vec4 vFragColor;\nvoid main() {\n  vFragColor = vec4(0.0, 0.5, 0.5, 1.0);\n  if (u_skip) "
    "return;\n  vFragColor = vec4(rgb_2_yuv(texture(s_texture, v_texCoord).rgb, "
    "itu_601_full_range), 1.0);\n}\n",
    // standards chosen at run time, two Y2Y samplers, a helper taking one
    "#version 310 es\n#extension GL_OES_EGL_image_external : require\n#extension "
    "GL_EXT_YUV_target : require\nprecision mediump float;\nuniform __samplerExternal2DY2YEXT "
    "osdTexture;\nuniform __samplerExternal2DY2YEXT bgTexture;\nuniform int u;\nin vec2 "
    "v_texCoord;\nout vec4 FragColor;\nyuvCscStandardEXT pick() { return u == 1 ? itu_601 : "
    "itu_601_full_range; }\nvec4 at(__samplerExternal2DY2YEXT s, ivec2 p) { return "
    "texelFetch(s, p, 0); }\nvoid main() {\n  vec4 osd = texture(osdTexture, v_texCoord);\n  "
    "vec3 rgb = yuv_2_rgb(at(bgTexture, ivec2(0)).xyz, pick());\n  FragColor = vec4(mix(rgb, "
    "yuv_2_rgb(osd.xyz, itu_709), osd.a), 1.0);\n}\n",
};

TEST_F(YuvTargetGLTest, RealisticProgramsCompileAndLink) {
  std::string log;
  for (const char* source : kRealisticShaders) {
    // Copies the text up to but not including the first newline, such as "#version 310 es". The
    // vertex source starts with a newline of its own, which ends this line.
    const std::string version(source, std::strchr(source, '\n'));
    const GLuint vertex = Compile(GL_VERTEX_SHADER, version + kVertexShader, &log);
    ASSERT_NE(vertex, 0u) << log;
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, source, &log);
    // The message includes the rewritten text, because that is what the driver compiled and what
    // its log speaks of.
    ASSERT_NE(fragment, 0u) << log << "\n---\n" << lv_platform::RewriteYuvTargetSource(source);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    char linkLog[2048] = {};
    glGetProgramInfoLog(program, sizeof(linkLog), nullptr, linkLog);
    EXPECT_EQ(linked, GL_TRUE) << linkLog << "\n---\n" << source;
    // Deleting the program also detaches both shaders, so TearDown can free them at once.
    glDeleteProgram(program);
  }
}

// What the extension refuses still fails: a second yuv output.
TEST_F(YuvTargetGLTest, ASecondYuvOutputStillFails) {
  // Everything else in this source is valid and main is empty, which leaves the second yuv output
  // as the reason for the failure.
  EXPECT_EQ(Compile(GL_FRAGMENT_SHADER,
                    "#version 320 es\n#extension GL_EXT_YUV_target : require\nprecision mediump "
                    "float;\nlayout(yuv) out vec4 a;\nlayout(yuv) out vec4 b;\nvoid main() {}\n"),
            0u);
}

TEST_F(YuvTargetGLTest, CompileErrorsKeepTheirLineNumbers) {
  std::string log;
  EXPECT_EQ(Compile(GL_FRAGMENT_SHADER,
                    "#version 320 es\n#extension GL_EXT_YUV_target : require\n"
                    "precision highp float;\nuniform __samplerExternal2DY2YEXT s;\nin vec2 v;\n"
                    "out vec4 o;\nvoid main() {\n  o = texture(s, v) + undefinedName;\n}\n",
                    &log),
            0u);
  EXPECT_NE(log.find("0:8("), std::string::npos) << log;
}

// Only sources that enable the extension are rewritten, and only while the driver lacks
// it; the pieces of a multi-string source are joined first.
TEST_F(YuvTargetGLTest, ShaderSourceRewritesOnlyWhatNeedsIt) {
  const std::string plain =
      "#version 320 es\nprecision highp float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  m_shaders.push_back(shader);
  const GLchar* text = plain.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  EXPECT_EQ(StoredSource(shader), plain);

  const std::string head = "#version 320 es\n#extension GL_EXT_YUV_target : require\n";
  const std::string body =
      "precision highp float;\nuniform __samplerExternal2DY2YEXT s;\nin vec2 v;\nout vec4 o;\n"
      "void main() { o = texture(s, v); }\n";
  const std::string tail = "// end\n";
  // The extra text lies beyond the length passed for this piece and must not reach the driver.
  const std::string padded = body + "garbage past the given length";
  const GLchar* pieces[] = {head.c_str(), padded.c_str(), tail.c_str()};
  // A negative length means the piece ends at its terminator; the other two are counted. Both ways
  // of giving a length are thus mixed in one call.
  const GLint lengths[] = {-1, static_cast<GLint>(body.size()), static_cast<GLint>(tail.size())};
  glShaderSource(shader, 3, pieces, lengths);
  // Equality with the rewrite of the joined text shows that the pieces were put together by their
  // lengths first. The directive is in one piece and the sampler in another, so rewriting each
  // alone could not give this result.
  EXPECT_EQ(StoredSource(shader), lv_platform::RewriteYuvTargetSource(head + body + tail));
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  EXPECT_EQ(ok, GL_TRUE) << InfoLog(shader);

  // A driver that lists the extension gets the source as written.
  const auto* driverList = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  ASSERT_NE(driverList, nullptr);
  // Extension names in the list are separated by spaces, hence the space before the appended one.
  lv_platform::SetGLStringOverride(GL_EXTENSIONS,
                                   (std::string(driverList) + " GL_EXT_YUV_target").c_str());
  glShaderSource(shader, 3, pieces, lengths);
  EXPECT_EQ(StoredSource(shader), head + body + tail);
  // A longer name that merely begins with it does not count.
  lv_platform::SetGLStringOverride(GL_EXTENSIONS, "GL_EXT_YUV_target_2 GL_OES_EGL_image");
  glShaderSource(shader, 3, pieces, lengths);
  EXPECT_EQ(StoredSource(shader), lv_platform::RewriteYuvTargetSource(head + body + tail));
  lv_platform::ClearGLStringOverride(GL_EXTENSIONS);

  // Malformed calls reach the driver, which reports them.
  glShaderSource(shader, -1, pieces, lengths);
  // Reading the error also clears it, which TearDown's check for a clean state depends on.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

}  // namespace
