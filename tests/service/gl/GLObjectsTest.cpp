// The GL object wrappers on the shared surfaceless context: textures, render buffers, frame
// buffers, vertex and element buffers.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLRenderbuffer.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

// Every glPixelStorei of this binary passes through here, so a test can see the unpack
// alignment an upload used, which leaves no trace in GL state afterwards.
namespace {
// Null means that nothing is recorded. PixelStoreRecorder points it at its own member vector and
// clears it again on destruction, so two recorders must not overlap: the inner one's destructor
// would also end the recording of the outer one.
std::vector<std::pair<GLenum, GLint>>* g_pPixelStoreCalls = nullptr;
}  // namespace

// The dynamic linker finds this definition in the executable before the one in the GL library, so
// the calls made by the wrappers land here as well. Name, C linkage and signature must match the
// GL declaration exactly for that to work.
extern "C" GL_APICALL void GL_APIENTRY glPixelStorei(GLenum pname, GLint param) {
  using PixelStoreFn = void(GL_APIENTRY*)(GLenum, GLint);
  // RTLD_NEXT skips this definition and finds the next one in load order. A plain lookup could
  // return this very function, which would then call itself without end. The static keeps the
  // result after the first call.
  static const auto real = reinterpret_cast<PixelStoreFn>(dlsym(RTLD_NEXT, "glPixelStorei"));
  // The call is noted before it is forwarded, so the list also holds a value that GL would go on
  // to reject.
  if (g_pPixelStoreCalls != nullptr) g_pPixelStoreCalls->emplace_back(pname, param);
  if (real != nullptr) real(pname, param);
}

// Counts the completeness checks, which a Bind of an attached frame buffer must not make.
namespace {
// Points to a counter local to a test, or is null when nobody counts. The test sets it just before
// the Bind of interest and clears it right after, which keeps other checks out of the count and
// leaves no pointer to a dead local.
int* g_pStatusChecks = nullptr;
}  // namespace

extern "C" GL_APICALL GLenum GL_APIENTRY glCheckFramebufferStatus(GLenum target) {
  using CheckStatusFn = GLenum(GL_APIENTRY*)(GLenum);
  static const auto real =
      reinterpret_cast<CheckStatusFn>(dlsym(RTLD_NEXT, "glCheckFramebufferStatus"));
  if (g_pStatusChecks != nullptr) ++*g_pStatusChecks;
  // Zero is what GL itself returns when the check fails with an error, and it differs from
  // GL_FRAMEBUFFER_COMPLETE. If the real function cannot be found, a frame buffer therefore counts
  // as incomplete instead of passing unnoticed.
  return real != nullptr ? real(target) : 0;
}

namespace {

using ServiceEngine::GLElementBuffer;
using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::GLProgramDSP;
using ServiceEngine::GLRenderbuffer;
using ServiceEngine::GLTexture;
using ServiceEngine::GLVertexBufferObject;

class GLObjectsTest : public lvtest::GLTest {};

// Records the glPixelStorei calls made during its lifetime.
class PixelStoreRecorder {
 public:
  // The global holds the address of this object's member, so the recorder has to stay where it was
  // built for as long as it records.
  PixelStoreRecorder() { g_pPixelStoreCalls = &m_calls; }
  ~PixelStoreRecorder() { g_pPixelStoreCalls = nullptr; }
  // Keeps the order of the calls: {1, 4} means that 1 was set for the upload and 4 was put back
  // afterwards. The result is a copy, which tests take out before the recorder goes away.
  std::vector<GLint> UnpackAlignments() const {
    std::vector<GLint> values;
    for (const auto& call : m_calls)
      if (call.first == GL_UNPACK_ALIGNMENT) values.push_back(call.second);
    return values;
  }

 private:
  std::vector<std::pair<GLenum, GLint>> m_calls;
};

GLint UnpackAlignment() {
  GLint value = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
  return value;
}

// Leaves `texture` bound to GL_TEXTURE_2D. Some tests rely on this and query a level size right
// after it, while a test that checks which texture an upload left bound must read the binding
// before calling this.
GLint TexParameter(GLuint texture, GLenum pname) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, pname, &value);
  return value;
}

// Draws `texture` over a width x height RGBA8 target with nearest sampling and reads the
// target back, so one-channel textures can be compared texel by texel.
std::vector<uint8_t> SampleTexture(GLuint texture, int width, int height) {
  static const char* kVertex =
      "attribute vec2 a_pos;\n"
      "varying highp vec2 v_uv;\n"
      "void main() { v_uv = a_pos * 0.5 + 0.5; gl_Position = vec4(a_pos, 0.0, 1.0); }\n";
  static const char* kFragment =
      "precision highp float;\n"
      "uniform sampler2D s_tex;\n"
      "varying highp vec2 v_uv;\n"
      "void main() { gl_FragColor = texture2D(s_tex, v_uv); }\n";
  const GLuint program = GLProgramDSP::GenerateFromShaderData(kVertex, kFragment, "");
  EXPECT_NE(program, 0u);
  GLuint target = 0;
  GLuint frameBuffer = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &frameBuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, width, height);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Nearest filtering returns the stored texel without mixing in neighbours. It also makes a
  // texture without mipmaps complete; under a mipmap filter such a texture would sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glUniform1i(glGetUniformLocation(program, "s_tex"), 0);
  const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  const GLint position = glGetAttribLocation(program, "a_pos");
  glEnableVertexAttribArray(position);
  // The last argument is a client memory address only while no buffer is bound to GL_ARRAY_BUFFER;
  // with one bound, GL would take it as an offset into that buffer. This is why tests that bind a
  // vertex buffer set the binding back to 0.
  glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, quad);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(position);
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  // RGBA rows are a multiple of 4 bytes long, for example 12 bytes at width 3, so the default pack
  // alignment of 4 adds no padding and the vector of width * height * 4 bytes fits exactly.
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &frameBuffer);
  glDeleteTextures(1, &target);
  glDeleteProgram(program);
  return pixels;
}

// Queries whatever is bound to GL_FRAMEBUFFER at that moment, so the frame buffer under test has
// to be bound first.
GLint FramebufferAttachment(GLenum attachment, GLenum pname) {
  GLint value = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, pname, &value);
  return value;
}

// ---- GLTexture ----

TEST_F(GLObjectsTest, TextureWithInvalidSizeStaysAtDefaultsWithoutGLOrLog) {
  lvtest::LogCapture log;
  for (const auto& size : {std::make_pair(0, 100), std::make_pair(100, 0), std::make_pair(-1, 5)}) {
    // The unsigned 0u selects the constructor that takes a texture name, while nullptr in the next
    // line selects the one that takes pixel data. Both have to refuse a zero or negative side.
    GLTexture wrapped(size.first, size.second, 0u, GL_LUMINANCE);
    GLTexture owned(size.first, size.second, nullptr, GL_LUMINANCE);
    for (const GLTexture* texture : {&wrapped, &owned}) {
      EXPECT_FALSE(texture->m_bIsValid);
      EXPECT_EQ(texture->m_nTextureId, 0u);
      EXPECT_EQ(texture->m_nWidth, 0);
      EXPECT_EQ(texture->m_nHeight, 0);
      EXPECT_EQ(texture->m_nFormat, GL_RGBA) << "the format stays at its default too";
      EXPECT_FALSE(texture->m_bIsRef);
    }
  }
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLObjectsTest, BorrowedNameIsNeverDeleted) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);  // a name becomes a texture object at its first bind
  glBindTexture(GL_TEXTURE_2D, 0);
  {
    // A name other than 0 is borrowed: m_bIsRef is set and the destructor at the end of this block
    // leaves the texture alone. With name 0 the same constructor makes a texture of its own, as
    // the next test shows.
    GLTexture borrowed(64, 64, name, GL_RGBA);
    EXPECT_TRUE(borrowed.m_bIsValid);
    EXPECT_TRUE(borrowed.m_bIsRef);
    EXPECT_EQ(borrowed.m_nTextureId, name);
    EXPECT_EQ(borrowed.m_nWidth, 64);
  }
  EXPECT_EQ(glIsTexture(name), GL_TRUE);
  glDeleteTextures(1, &name);

  // A name that GL never made is wrapped just the same, without any GL call.
  GLTexture seven(64, 64, 7u, GL_RGBA);
  EXPECT_TRUE(seven.m_bIsValid);
  EXPECT_EQ(seven.m_nTextureId, 7u);
}

TEST_F(GLObjectsTest, OwnedTextureHasDefaultSamplingAndIsDeletedWithTheObject) {
  GLuint name = 0;
  {
    GLTexture texture(8, 4, 0u, GL_RGBA);
    name = texture.m_nTextureId;
    ASSERT_TRUE(texture.m_bIsValid);
    EXPECT_FALSE(texture.m_bIsRef);
    EXPECT_NE(name, 0u);
    EXPECT_EQ(TexParameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParameter(name, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    GLint width = 0;
    // Reads from the texture that the TexParameter calls above left bound. A width of 8 shows that
    // storage was allocated although no pixels were given.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 8);
  }
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

TEST_F(GLObjectsTest, TextureWithoutAContextIsInvalidAndLogged) {
  lvtest::LogCapture log;
  {
    // Declared before the texture, so the texture is also destroyed while no context is current.
    // Without a context GL cannot hand out a name, and the id stays 0.
    lvtest::ScopedNoCurrentContext none;
    GLTexture texture(8, 8, nullptr, GL_RGBA);
    EXPECT_FALSE(texture.m_bIsValid);
    EXPECT_EQ(texture.m_nTextureId, 0u);
  }
  EXPECT_TRUE(log.Contains("GLTexture construct with ref texId failed: id: 0, w*h = 8*8."));
}

// One-byte texels: rows are tightly packed in the caller's data whatever the width.
TEST_F(GLObjectsTest, OneChannelUploadUsesTheAlignmentOfTheWidthAndRestoresFour) {
  struct Case {
    int width;
    GLenum format;
    GLint alignment;
  };
  // The expected alignment is 4 for a width divisible by 4, 2 for other even widths and 1 for odd
  // ones. With width 6 and alignment 4, GL would step 8 bytes per row and read row 1 from byte 8
  // instead of byte 6, so 2 is needed.
  const Case cases[] = {{3, GL_LUMINANCE, 1}, {5, GL_ALPHA, 1},     {6, GL_LUMINANCE, 2},
                        {10, GL_ALPHA, 2},    {8, GL_LUMINANCE, 4}, {1, GL_LUMINANCE, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " format 0x" << std::hex << c.format);
    const int height = 5;
    std::vector<uint8_t> data(static_cast<std::size_t>(c.width) * height);
    // The values wrap at 256, but since 7 and 256 share no factor they repeat only after 256
    // texels. The largest case here has 10 * 5 = 50, so all texels differ and a shift by even one
    // texel is noticed.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(10 + 7 * i);
    // 8 is neither an expected upload alignment nor the restored value, so a constructor that left
    // the state alone would be caught. It is set before the recorder exists and so does not appear
    // in its list.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    std::vector<GLint> alignments;
    GLuint name = 0;
    std::unique_ptr<GLTexture> texture;
    {
      PixelStoreRecorder recorder;
      texture =
          std::make_unique<GLTexture>(c.width, height, data.data(), static_cast<int>(c.format));
      alignments = recorder.UnpackAlignments();
    }
    ASSERT_TRUE(texture->m_bIsValid);
    name = texture->m_nTextureId;
    // Exactly two calls in this order: the alignment for the upload, then 4. The value in force
    // before, 8 here, is not what gets restored.
    EXPECT_EQ(alignments, (std::vector<GLint>{c.alignment, 4}));
    EXPECT_EQ(UnpackAlignment(), 4);
    const std::vector<uint8_t> pixels = SampleTexture(name, c.width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const uint8_t expected = data[static_cast<std::size_t>(y) * c.width + x];
        const uint8_t* p = &pixels[(static_cast<std::size_t>(y) * c.width + x) * 4];
        // GL samples a luminance texel L as (L, L, L, 1) and an alpha texel A as (0, 0, 0, A), so
        // the byte to compare is red for one and alpha for the other. At width 3, texel (1, 2) is
        // data[7] = 59 and its pixel starts at byte 28.
        if (c.format == GL_LUMINANCE) {
          EXPECT_EQ(p[0], expected) << "texel " << x << "," << y;
        } else {
          EXPECT_EQ(p[3], expected) << "texel " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(GLObjectsTest, OtherFormatsLeaveTheCallersAlignmentForTheUploadThenFour) {
  // RGB rows of 3 texels are 9 bytes: the caller's alignment of 1 must be in force.
  const uint8_t data[3 * 3 * 2] = {255, 0,  0,  0,  255, 0,  0,  0,  255,
                                   10,  20, 30, 40, 50,  60, 70, 80, 90};
  // With an alignment of 4, GL would step 12 bytes per row instead of 9. The second row would then
  // start at data[12] and run to byte 21, past the end of the 18-byte array.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::vector<GLint> alignments;
  std::unique_ptr<GLTexture> texture;
  {
    PixelStoreRecorder recorder;
    texture = std::make_unique<GLTexture>(3, 2, data, GL_RGB);
    alignments = recorder.UnpackAlignments();
  }
  // A single entry: for GL_RGB the constructor sets no alignment before the upload and just sets 4
  // after it. Callers with tightly packed rows have to choose the alignment themselves.
  EXPECT_EQ(alignments, (std::vector<GLint>{4}));
  EXPECT_EQ(UnpackAlignment(), 4);
  const std::vector<uint8_t> pixels = SampleTexture(texture->m_nTextureId, 3, 2);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pixels[i * 4 + 0], data[i * 3 + 0]);
    EXPECT_EQ(pixels[i * 4 + 1], data[i * 3 + 1]);
    EXPECT_EQ(pixels[i * 4 + 2], data[i * 3 + 2]);
  }
}

TEST_F(GLObjectsTest, UploadTextureMapsTheMinifyingFilterForMipmaps) {
  struct Case {
    bool mipmap;
    GLint minFilter;
    GLint expectedMin;
  };
  // With mipmaps, GL_LINEAR becomes GL_LINEAR_MIPMAP_LINEAR and the other filters tried here
  // become GL_LINEAR_MIPMAP_NEAREST, even one that is a mipmap filter already. Without mipmaps the
  // filter is stored as given.
  const Case cases[] = {{true, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
                        {true, GL_NEAREST, GL_LINEAR_MIPMAP_NEAREST},
                        {true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_NEAREST},
                        {false, GL_NEAREST, GL_NEAREST},
                        {false, GL_LINEAR, GL_LINEAR}};
  std::vector<uint8_t> pixels(16 * 16 * 4, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mipmap " << c.mipmap << " min 0x" << std::hex << c.minFilter);
    GLuint name = 0;
    glGenTextures(1, &name);
    // The two wrap modes differ from each other, so swapping S and T inside UploadTexture would
    // show in the checks below.
    ASSERT_TRUE(GLTexture::UploadTexture(name, GL_RGBA, 16, 16, pixels.data(), c.mipmap, GL_REPEAT,
                                         GL_MIRRORED_REPEAT, c.minFilter, GL_NEAREST));
    // This has to be read before the first TexParameter call, which binds the texture itself and
    // would make the check pass in any case.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name) << "the texture stays bound";
    EXPECT_EQ(TexParameter(name, GL_TEXTURE_MIN_FILTER), c.expectedMin);
    EXPECT_EQ(TexParameter(name, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(TexParameter(name, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(TexParameter(name, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
    GLint level4Width = 0;
    // A 16 x 16 texture has levels of width 16, 8, 4, 2 and 1, so level 4 is the last one. A level
    // that was never made reports width 0.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 4, GL_TEXTURE_WIDTH, &level4Width);
    EXPECT_EQ(level4Width, c.mipmap ? 1 : 0) << "mipmaps are built only on request";
    glDeleteTextures(1, &name);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLObjectsTest, UploadTextureRefusesBadArgumentsWithoutGL) {
  GLuint name = 0;
  glGenTextures(1, &name);
  const uint8_t pixel[4] = {};
  // GL_LUMINANCE makes the recorder a good witness: an accepted upload of that format would set
  // the alignment at least once, so an empty list shows that each refused call returned before
  // reaching the upload.
  PixelStoreRecorder recorder;
  EXPECT_FALSE(GLTexture::UploadTexture(0, GL_LUMINANCE, 1, 1, pixel, false, GL_CLAMP_TO_EDGE,
                                        GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR));
  EXPECT_FALSE(GLTexture::UploadTexture(name, GL_LUMINANCE, 0, 1, pixel, false, GL_CLAMP_TO_EDGE,
                                        GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR));
  EXPECT_FALSE(GLTexture::UploadTexture(name, GL_LUMINANCE, 1, -1, pixel, false, GL_CLAMP_TO_EDGE,
                                        GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR));
  EXPECT_TRUE(recorder.UnpackAlignments().empty());
  glDeleteTextures(1, &name);
}

// The error GL raises for one glTexImage2D on a scratch texture, read straight from the driver.
GLenum RawUploadError(GLint internalFormat, GLenum format, GLenum type) {
  // GL holds an error until it is read. Without emptying the flags first, an older error would be
  // returned as if this upload had raised it.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint scratch = 0;
  glGenTextures(1, &scratch);
  glBindTexture(GL_TEXTURE_2D, scratch);
  // Eight bytes per texel are twice what RGBA with unsigned bytes needs, and a row of 4 RGBA
  // texels is 16 bytes, so GL stays inside the buffer even at an unpack alignment of 8.
  const std::vector<uint8_t> pixels(4 * 4 * 8, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, 4, 4, 0, format, type, pixels.data());
  const GLenum error = glGetError();
  glDeleteTextures(1, &scratch);
  return error;
}

// Builds the start of the expected log line, with the code in decimal and as eight hex digits:
// error 1282 gives "= 1282 (0x00000502), ". The text after this prefix is checked separately.
std::string UploadErrorPrefix(GLenum error) {
  char text[96];
  std::snprintf(text, sizeof(text), "GLTexture::UploadTexture:: glGetError() = %i (0x%.8x), ",
                static_cast<int>(error), static_cast<unsigned>(error));
  return text;
}

TEST_F(GLObjectsTest, UploadTextureReportsTheErrorItRaised) {
  // Internal formats outside the format table, which get RGBA / unsigned bytes: a real one
  // that GL refuses with that pair, and a value that names no format at all.
  struct Case {
    const char* name;
    GLint internalFormat;
  };
  const Case cases[] = {{"RGB565", GL_RGB565}, {"no format", 0x1234}};
  const std::vector<uint8_t> pixels(4 * 4 * 8, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drivers may differ in the error they raise for such a pair, so the expected code is taken
    // from the same upload made directly rather than written down here.
    const GLenum expected = RawUploadError(c.internalFormat, GL_RGBA, GL_UNSIGNED_BYTE);
    // If the driver took the pair there would be no error to report, and the checks below would
    // fail for a reason unrelated to UploadTexture.
    ASSERT_NE(expected, static_cast<GLenum>(GL_NO_ERROR)) << "the driver accepts the pair";
    GLuint name = 0;
    glGenTextures(1, &name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    lvtest::LogCapture log;
    EXPECT_FALSE(GLTexture::UploadTexture(name, c.internalFormat, 4, 4, pixels.data(), false,
                                          GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR,
                                          GL_LINEAR));
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(entries[0].tag, "ServiceEngine");
    // A backward search limited to position 0 is a "starts with" test: it yields 0 if the text
    // begins with the prefix and npos otherwise.
    EXPECT_EQ(entries[0].text.rfind(UploadErrorPrefix(expected), 0), 0u) << entries[0].text;
    EXPECT_NE(entries[0].text.find("w*h = 4*4"), std::string::npos) << entries[0].text;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the error is taken, not left";
    EXPECT_EQ(UnpackAlignment(), 4) << "the alignment is restored on failure too";
    glDeleteTextures(1, &name);
  }

  // The owning constructor goes through the same check, and a texture without storage is not
  // valid: neither a refused format nor a size beyond the driver's limit.
  lvtest::LogCapture log;
  GLTexture rgb565(4, 4, pixels.data(), GL_RGB565);
  EXPECT_TRUE(log.Contains("GLTexture::UploadTexture:: glGetError() = "));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_FALSE(rgb565.m_bIsValid);
  EXPECT_NE(rgb565.m_nTextureId, 0u);  // owned all the same, and deleted with the object
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ASSERT_GT(maxSize, 0);
  // One texel more than the limit makes glTexImage2D fail, so a texture name exists but has no
  // storage. The frame buffer below gets its texture the same way and has to report itself invalid
  // too.
  GLTexture tooWide(maxSize + 1, 1, nullptr, GL_RGBA);
  EXPECT_FALSE(tooWide.m_bIsValid);
  GLFrameBufferObject target(maxSize + 1, 1, GL_RGBA);
  EXPECT_FALSE(target.IsValid());
}

TEST_F(GLObjectsTest, UploadTextureIgnoresAnErrorLeftByEarlierCalls) {
  const std::vector<uint8_t> pixels(4 * 4 * 4, 90);
  GLuint name = 0;
  glGenTextures(1, &name);
  glEnable(0x1234);  // raises GL_INVALID_ENUM, which stays pending
  lvtest::LogCapture log;
  // Success depends on telling the pending error from one raised by this upload. Taking the old
  // one for its own would return false and log a line, as in the test above.
  EXPECT_TRUE(GLTexture::UploadTexture(name, GL_RGBA, 4, 4, pixels.data(), false, GL_CLAMP_TO_EDGE,
                                       GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR));
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(SampleTexture(name, 4, 4)[0], 90);
  glDeleteTextures(1, &name);

  // A reload of a good texture likewise.
  GLTexture texture(4, 4, pixels.data(), GL_RGBA);
  // The error is raised anew because the upload path takes pending errors away; the last check of
  // this test shows that the reload leaves none behind either.
  glEnable(0x1234);
  log.Clear();
  EXPECT_TRUE(texture.ReloadTexture(4, 4, pixels.data(), GL_RGBA));
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLObjectsTest, ReloadTextureNeedsTheSameSizeFormatAndData) {
  std::vector<uint8_t> first(4 * 2, 50);
  std::vector<uint8_t> second(4 * 2);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(100 + i);
  GLTexture texture(4, 2, first.data(), GL_LUMINANCE);
  GLTexture invalid(0, 2, first.data(), GL_LUMINANCE);
  lvtest::LogCapture log;
  struct Case {
    GLTexture* texture;
    int width;
    int height;
    const void* data;
    int format;
  };
  // The first four rows each break one condition: height, width, data, format. The last row
  // matches the fields of the invalid texture, which stayed at 0 x 0 and GL_RGBA, and passes real
  // data, so only the validity flag can refuse it.
  const Case rejected[] = {{&texture, 4, 3, second.data(), GL_LUMINANCE},
                           {&texture, 2, 2, second.data(), GL_LUMINANCE},
                           {&texture, 4, 2, nullptr, GL_LUMINANCE},
                           {&texture, 4, 2, second.data(), GL_ALPHA},
                           {&invalid, 0, 0, second.data(), GL_RGBA}};
  for (const Case& c : rejected) {
    log.Clear();
    EXPECT_FALSE(c.texture->ReloadTexture(c.width, c.height, c.data, c.format));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].text, "GLTexture::ReloadTexture:: Illegal input return false!");
    EXPECT_EQ(log.Entries()[0].priority, ANDROID_LOG_DEBUG);
  }
  EXPECT_EQ(SampleTexture(texture.m_nTextureId, 4, 2)[0], 50) << "rejected reloads change nothing";

  // Changing these fields makes no GL call; they take effect with the next successful reload. The
  // wrap mode is the one checked, because SampleTexture has already set the GL filter to
  // GL_NEAREST and that would prove nothing.
  texture.m_nMinFilter = GL_NEAREST;
  texture.m_nWrapS = GL_REPEAT;
  EXPECT_TRUE(texture.ReloadTexture(4, 2, second.data(), GL_LUMINANCE));
  EXPECT_EQ(TexParameter(texture.m_nTextureId, GL_TEXTURE_WRAP_S), GL_REPEAT)
      << "the stored sampling fields are used";
  const std::vector<uint8_t> pixels = SampleTexture(texture.m_nTextureId, 4, 2);
  for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(pixels[i * 4], second[i]);
}

// ---- GLRenderbuffer ----

GLint RenderbufferFormat(GLuint name) {
  GLint format = 0;
  glBindRenderbuffer(GL_RENDERBUFFER, name);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
  return format;
}

TEST_F(GLObjectsTest, RenderbufferIs24BitWhereOffered) {
  lvtest::LogCapture log;
  GLuint name = 0;
  {
    GLRenderbuffer depth(16, 8);
    ASSERT_TRUE(depth.m_bIsValid);
    name = depth.m_nRenderbufferId;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name) << "the render buffer stays bound";
    EXPECT_EQ(RenderbufferFormat(name), GL_DEPTH_COMPONENT24);
    GLint width = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    EXPECT_EQ(width, 16);
  }
  EXPECT_EQ(glIsRenderbuffer(name), GL_FALSE);
  EXPECT_FALSE(log.Contains("GL_DEPTH_COMPONENT24_OES"));
}

TEST_F(GLObjectsTest, RenderbufferFallsBackTo16BitWithoutDepth24) {
  // The first string has GL_OES_depth_texture, which shares its beginning with GL_OES_depth24, so
  // a search for too short a piece would wrongly find support. The null entry stands for
  // glGetString returning null, which must lead to the same fallback and not to a crash.
  for (const char* extensions :
       {"GL_OES_depth_texture GL_EXT_blend_minmax", (const char*)nullptr}) {
    SCOPED_TRACE(extensions != nullptr ? extensions : "(no extension string)");
    lvtest::ScopedGLString override(GL_EXTENSIONS, extensions);
    lvtest::LogCapture log;
    GLRenderbuffer depth(16, 8);
    ASSERT_TRUE(depth.m_bIsValid);
    EXPECT_EQ(RenderbufferFormat(depth.m_nRenderbufferId), GL_DEPTH_COMPONENT16);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].text,
              "new GLRenderbuffer: warning: current phone is not support "
              "GL_DEPTH_COMPONENT24_OES.");
    EXPECT_EQ(log.Entries()[0].priority, ANDROID_LOG_ERROR);
  }
}

TEST_F(GLObjectsTest, RenderbufferWithInvalidSizeMakesNothing) {
  GLint before = -1;
  // Binding 0 first gives a known start: if the binding is still 0 after the constructor, no
  // render buffer was bound. The -1 in `before` keeps a query that failed from looking like that
  // 0.
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  GLRenderbuffer depth(0, 8);
  EXPECT_FALSE(depth.m_bIsValid);
  EXPECT_EQ(depth.m_nRenderbufferId, 0u);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &before);
  EXPECT_EQ(before, 0);
}

// ---- GLFrameBufferObject ----

TEST_F(GLObjectsTest, FrameBufferBindsOnceAndThenOnlyRebinds) {
  GLFrameBufferObject fbo(64, 32, GL_RGBA);
  ASSERT_TRUE(fbo.IsValid());
  EXPECT_FALSE(fbo.m_bAttached);
  ASSERT_NE(fbo.GetTexture(), nullptr);
  EXPECT_EQ(fbo.GetTexture()->m_nWidth, 64);
  int statusChecks = 0;
  g_pStatusChecks = &statusChecks;
  ASSERT_TRUE(fbo.Bind());
  g_pStatusChecks = nullptr;
  EXPECT_EQ(statusChecks, 1);
  EXPECT_TRUE(fbo.m_bAttached);
  EXPECT_EQ(FramebufferAttachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
            static_cast<GLint>(fbo.GetTexture()->m_nTextureId));
  GLint texture = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  EXPECT_EQ(texture, 0) << "the first Bind leaves texture 0 bound";

  // While attached, Bind is the frame-buffer bind alone: it neither attaches again, nor
  // checks completeness, nor touches the texture binding.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // The colour attachment has just been removed by hand and the frame buffer is now unbound too.
  // If the next Bind attached anything, the attachment type would no longer be GL_NONE; it returns
  // true all the same, because it goes by m_bAttached and not by the GL state.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLuint other = 0;
  glGenTextures(1, &other);
  glBindTexture(GL_TEXTURE_2D, other);
  statusChecks = 0;
  g_pStatusChecks = &statusChecks;
  EXPECT_TRUE(fbo.Bind());
  g_pStatusChecks = nullptr;
  EXPECT_EQ(statusChecks, 0) << "no completeness check either";
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), fbo.m_nFrameBufferId);
  EXPECT_EQ(FramebufferAttachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
            GL_NONE);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  EXPECT_EQ(static_cast<GLuint>(texture), other);

  // Clearing the flag makes the next Bind attach again.
  fbo.m_bAttached = false;
  EXPECT_TRUE(fbo.Bind());
  EXPECT_EQ(FramebufferAttachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
            static_cast<GLint>(fbo.GetTexture()->m_nTextureId));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteTextures(1, &other);
}

TEST_F(GLObjectsTest, FrameBufferAttachesADepthBufferOnRequest) {
  for (bool depth24 : {true, false}) {
    SCOPED_TRACE(depth24 ? "GL_OES_depth24" : "no GL_OES_depth24");
    std::unique_ptr<lvtest::ScopedGLString> override;
    // Held by pointer so that the override exists in just one of the two cases. It is declared
    // before the frame buffer and lasts for the whole pass, so it is in force when CheckData makes
    // the render buffer and picks its depth format.
    if (!depth24) override = std::make_unique<lvtest::ScopedGLString>(GL_EXTENSIONS, "");
    GLFrameBufferObject fbo(32, 16, GL_RGBA);
    ASSERT_TRUE(fbo.Bind());
    // Three steps are needed to add depth to a frame buffer already in use: set the wish, clear
    // m_bAttached so that Bind attaches again, and call CheckData to make the render buffer. Bind
    // does not make one; it fails if the wish is set and the buffer is missing.
    fbo.m_bUseDepth = true;
    fbo.m_bAttached = false;
    ASSERT_TRUE(fbo.CheckData());
    ASSERT_NE(fbo.m_pRenderbuffer, nullptr);
    EXPECT_FALSE(fbo.m_bIsRefRenderbuffer);
    ASSERT_TRUE(fbo.Bind());
    const GLint depthName =
        FramebufferAttachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
    EXPECT_EQ(static_cast<GLuint>(depthName), fbo.m_pRenderbuffer->m_nRenderbufferId);
    GLint depthBits = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depthBits);
    EXPECT_EQ(depthBits, depth24 ? 24 : 16);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

TEST_F(GLObjectsTest, FrameBufferReportsWhatIsInvalid) {
  lvtest::LogCapture log;
  struct Case {
    const char* message;
    // A plain function pointer is enough because the lambdas below capture nothing and convert to
    // it.
    void (*spoil)(GLFrameBufferObject&);
  };
  // After Release neither the handle nor the texture is left, yet the message names the handle: it
  // is checked first, and reporting stops at the first fault found.
  const Case cases[] = {
      {"GLFrameBufferObject::IsValid:: handle is invalid.",
       [](GLFrameBufferObject& f) { f.m_bIsValidFrameBuffer = false; }},
      {"GLFrameBufferObject::IsValid:: texture is invalid.",
       [](GLFrameBufferObject& f) { f.m_bIsValidTexture = false; }},
      {"GLFrameBufferObject::IsValid:: renderbuffer is invalid.",
       [](GLFrameBufferObject& f) { f.m_bUseDepth = true; }},
      {"GLFrameBufferObject::IsValid:: handle is invalid.",
       [](GLFrameBufferObject& f) { f.Release(); }},
  };
  for (const Case& c : cases) {
    GLFrameBufferObject fbo(8, 8, GL_RGBA);
    c.spoil(fbo);
    log.Clear();
    EXPECT_FALSE(fbo.Bind());
    EXPECT_EQ(fbo.ReadPixel(), nullptr);
    const auto entries = log.Entries();
    // One line comes from Bind and one from ReadPixel, since both run the validity check before
    // they touch GL.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, c.message);
    EXPECT_EQ(entries[0].priority, ANDROID_LOG_ERROR);
  }
}

TEST_F(GLObjectsTest, IncompleteFrameBufferLogsTheStatusAndStaysBound) {
  lvtest::LogCapture log;
  GLFrameBufferObject fbo(8, 8, GL_LUMINANCE);  // not colour-renderable
  // IsValid goes by the flags of the parts and does not ask GL for completeness, so a format that
  // cannot be drawn to is first noticed in Bind. m_bAttached stays false then, and a later Bind
  // goes through the full attach again.
  ASSERT_TRUE(fbo.IsValid());
  EXPECT_FALSE(fbo.Bind());
  EXPECT_FALSE(fbo.m_bAttached);
  EXPECT_TRUE(log.Contains("GLFrameBufferObject::Bind:: error ID = 36054"));  // 0x8CD6
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), fbo.m_nFrameBufferId);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GLObjectsTest, CheckDataRefusesAnEmptySizeAndRebuildsWhatIsMissing) {
  lvtest::LogCapture log;
  GLFrameBufferObject empty(0, 50, GL_RGBA);
  EXPECT_FALSE(empty.CheckData());
  // The message shows 0 * 0 although the height given was 50: when one side is empty the
  // constructor keeps neither.
  EXPECT_TRUE(log.Contains("GLFrameBufferObject::CheckData:: invalid fbo size [0 * 0]"));

  GLFrameBufferObject fbo(16, 16, GL_RGBA);
  ASSERT_TRUE(fbo.Bind());
  GLTexture* old = fbo.GetTexture();
  // CheckData goes by these flags and not by the pointers, so clearing them makes it build a new
  // texture and frame buffer although the old ones exist. It also clears m_bAttached, without
  // which Bind would skip attaching the new texture.
  fbo.m_bIsValidTexture = false;
  fbo.m_bIsValidFrameBuffer = false;
  log.Clear();
  ASSERT_TRUE(fbo.CheckData());
  EXPECT_FALSE(fbo.m_bAttached);
  // Comparing the pointers means something only because the old texture is still allocated; freed
  // memory could be handed out again at the same address. Reading old->m_nWidth below depends on
  // that as well.
  EXPECT_NE(fbo.GetTexture(), old);
  EXPECT_TRUE(fbo.m_bIsValidTexture);
  // A caller may still hold the replaced texture: it stays usable until Release.
  EXPECT_EQ(old->m_nWidth, 16);
  EXPECT_TRUE(fbo.Bind());
  EXPECT_TRUE(log.Entries().empty());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GLObjectsTest, ResizeKeepsAnEqualSizeAndRebuildsAnother) {
  GLFrameBufferObject fbo(128, 72, GL_RGBA);
  ASSERT_TRUE(fbo.Bind());
  const GLuint name = fbo.m_nFrameBufferId;
  GLTexture* texture = fbo.GetTexture();
  EXPECT_TRUE(fbo.Resize(128, 72));
  EXPECT_EQ(fbo.m_nFrameBufferId, name);
  EXPECT_EQ(fbo.GetTexture(), texture);
  EXPECT_TRUE(fbo.m_bAttached);

  fbo.m_bUseDepth = true;
  // The swapped sides give the same area, so the two sizes differ only if each side is compared.
  // The depth wish is set beforehand, and Resize makes the render buffer in the new size along
  // with the texture.
  EXPECT_TRUE(fbo.Resize(72, 128));
  EXPECT_FALSE(fbo.m_bAttached);
  EXPECT_EQ(fbo.m_nWidth, 72);
  ASSERT_NE(fbo.GetTexture(), nullptr);
  EXPECT_EQ(fbo.GetTexture()->m_nWidth, 72);
  EXPECT_EQ(fbo.GetTexture()->m_nHeight, 128);
  ASSERT_NE(fbo.m_pRenderbuffer, nullptr);
  EXPECT_EQ(fbo.m_pRenderbuffer->m_nHeight, 128);
  EXPECT_TRUE(fbo.Bind());

  // A size below 1 is taken, and the next Bind fails.
  lvtest::LogCapture log;
  EXPECT_TRUE(fbo.Resize(0, 128));
  EXPECT_FALSE(fbo.Bind());
  EXPECT_TRUE(log.Contains("GLFrameBufferObject::IsValid:: texture is invalid."));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GLObjectsTest, ReleaseKeepsDepthWishAndFormatAndDeletesOwnedNames) {
  GLFrameBufferObject fbo(16, 16, GL_RGBA);
  fbo.m_bUseDepth = true;
  ASSERT_TRUE(fbo.CheckData());
  // The names are copied now because Release resets the fields and deletes the objects that hold
  // them.
  const GLuint frameBuffer = fbo.m_nFrameBufferId;
  const GLuint texture = fbo.GetTexture()->m_nTextureId;
  const GLuint depth = fbo.m_pRenderbuffer->m_nRenderbufferId;
  // GL regards a generated name as a frame buffer only after its first bind. Without this Bind,
  // glIsFramebuffer could say GL_FALSE below even if nothing had been deleted.
  ASSERT_TRUE(fbo.Bind());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  fbo.Release();
  EXPECT_EQ(glIsFramebuffer(frameBuffer), GL_FALSE);
  EXPECT_EQ(glIsTexture(texture), GL_FALSE);
  EXPECT_EQ(glIsRenderbuffer(depth), GL_FALSE);
  EXPECT_EQ(fbo.m_nWidth, 0);
  EXPECT_EQ(fbo.GetTexture(), nullptr);
  EXPECT_EQ(fbo.m_pRenderbuffer, nullptr);
  EXPECT_FALSE(fbo.m_bAttached);
  EXPECT_TRUE(fbo.m_bUseDepth);
  EXPECT_EQ(fbo.m_nFormat, GL_RGBA);
}

TEST_F(GLObjectsTest, BorrowedPartsOutliveTheFrameBuffer) {
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  GLTexture texture(16, 16, nullptr, GL_RGBA);
  GLRenderbuffer depth(16, 16);
  {
    // Each part is then filled in through three fields: the handle or pointer, the valid flag that
    // IsValid reads, and the ref flag that marks it as borrowed. m_bAttached is left alone, so the
    // first Bind attaches the parts as usual.
    GLFrameBufferObject fbo(0, 0, GL_RGBA);
    fbo.m_nWidth = 16;
    fbo.m_nHeight = 16;
    fbo.m_nFrameBufferId = frameBuffer;
    fbo.m_bIsRefFrameBuffer = true;
    fbo.m_bIsValidFrameBuffer = true;
    fbo.m_pTexture = &texture;
    // Without this flag the destructor would delete a texture that lives on the stack of this
    // test. The same holds for the render buffer below.
    fbo.m_bIsRefTexture = true;
    fbo.m_bIsValidTexture = true;
    fbo.m_pRenderbuffer = &depth;
    fbo.m_bIsRefRenderbuffer = true;
    fbo.m_bIsValidRenderbuffer = true;
    fbo.m_bUseDepth = true;
    EXPECT_TRUE(fbo.Bind());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  EXPECT_EQ(glIsFramebuffer(frameBuffer), GL_TRUE);
  EXPECT_EQ(glIsTexture(texture.m_nTextureId), GL_TRUE);
  EXPECT_EQ(glIsRenderbuffer(depth.m_nRenderbufferId), GL_TRUE);
  glDeleteFramebuffers(1, &frameBuffer);
}

TEST_F(GLObjectsTest, FrameBufferFieldsClaimingATextureThatIsMissingFailToBind) {
  lvtest::LogCapture log;
  GLFrameBufferObject fbo(8, 8, GL_RGBA);
  // Once the field is null the frame buffer can no longer free the texture, so the test keeps the
  // pointer and deletes it at the end. The valid flag still says true, which lets Bind get past
  // IsValid and fail at the completeness check instead.
  GLTexture* texture = fbo.m_pTexture;
  fbo.m_pTexture = nullptr;  // a hand-filled frame buffer that forgot its texture
  EXPECT_FALSE(fbo.Bind());
  EXPECT_TRUE(log.Contains("GLFrameBufferObject::Bind:: error ID = "));
  EXPECT_EQ(fbo.ReadPixel(), nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  delete texture;
}

TEST_F(GLObjectsTest, ReadPixelReturnsTheColourTexture) {
  GLFrameBufferObject fbo(4, 2, GL_RGBA);
  ASSERT_TRUE(fbo.Bind());
  glViewport(0, 0, 4, 2);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // glClear respects the scissor box, so the second clear changes just the pixel at x = 3, y = 1
  // and the other seven stay red. Its alpha of 0 also shows that alpha is read back and not filled
  // in.
  glScissor(3, 1, 1, 1);
  glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  // The caller owns the returned image, hence the unique_ptr.
  std::unique_ptr<ServiceEngine::Image> image(fbo.ReadPixel());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->m_nWidth, 4);
  EXPECT_EQ(image->m_nHeight, 2);
  ASSERT_EQ(image->m_eFormat, ServiceEngine::ImageFormat::RGBA);
  const uint8_t* first = image->m_pPlane[0];
  // One stride down and 3 * 4 = 12 bytes along is pixel (3, 1). Finding the blue there shows that
  // image row 0 is GL's bottom row: the rows come back in GL order, not flipped.
  const uint8_t* last = image->m_pPlane[0] + image->m_nStride[0] + 3 * 4;
  EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{0, 0, 255, 0}));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---- GLVertexBufferObject and GLElementBuffer ----

TEST_F(GLObjectsTest, VertexBufferRecordsWhatFillDataWasGiven) {
  GLVertexBufferObject vbo(6);
  ASSERT_TRUE(vbo.IsValid());
  EXPECT_EQ(vbo.m_nType, 6);
  EXPECT_FALSE(vbo.m_bIsFilled);
  std::vector<float> points(240);
  // Halves are exact in a float, so the values read back can be compared with ==; the last one is
  // 239 * 0.5 = 119.5.
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<float>(i) * 0.5f;
  // 240 floats of 4 bytes are 960 bytes, the same as 120 * 1 points with a stride of 8. FillData
  // returns 0 on success and leaves no buffer bound.
  EXPECT_EQ(vbo.FillData(960, points.data(), 8, 120, 1, GL_STATIC_DRAW), 0);
  EXPECT_EQ(vbo.m_nSize, 960);
  EXPECT_EQ(vbo.m_nStride, 8);
  EXPECT_EQ(vbo.m_nWidth, 120);
  EXPECT_EQ(vbo.m_nHeight, 1);
  EXPECT_TRUE(vbo.m_bIsFilled);
  GLint bound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);

  const float replacement[2] = {-1.0f, -2.0f};
  // The offset is in bytes: 8 bytes are two floats, so elements 2 and 3 are replaced while element
  // 1 keeps its 0.5.
  vbo.UpdateData(8, replacement, sizeof(replacement));
  EXPECT_EQ(vbo.m_nSize, 960) << "UpdateData keeps the layout fields";
  vbo.Bind();
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), vbo.GetHandle());
  const auto* mapped =
      static_cast<const float*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, 960, GL_MAP_READ_BIT));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped[1], 0.5f);
  EXPECT_EQ(mapped[2], -1.0f);
  EXPECT_EQ(mapped[3], -2.0f);
  EXPECT_EQ(mapped[239], 119.5f);
  glUnmapBuffer(GL_ARRAY_BUFFER);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

TEST_F(GLObjectsTest, VertexBufferNeedsANameAndDataToBind) {
  lvtest::LogCapture log;
  std::unique_ptr<GLVertexBufferObject> invalid;
  {
    lvtest::ScopedNoCurrentContext none;
    // Made without a context, so it never gets a name, but it outlives the block. The calls below
    // run with the context back and fail because of the missing name alone.
    invalid = std::make_unique<GLVertexBufferObject>(0);
  }
  ASSERT_FALSE(invalid->IsValid());
  EXPECT_EQ(invalid->GetHandle(), 0u);
  const float data[4] = {};
  // The data pointer is checked before the name, so this call is silent, whereas the same call
  // with data logs a failure further down.
  invalid->UpdateData(0, nullptr, 16);
  EXPECT_TRUE(log.Entries().empty()) << "a null UpdateData does nothing, even when invalid";
  EXPECT_EQ(invalid->FillData(16, data, 8, 2, 1, GL_STATIC_DRAW), -1);
  EXPECT_FALSE(invalid->m_bIsFilled);
  invalid->UpdateData(0, data, 16);
  invalid->Bind();
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{"GLVertexBufferObject::FillData failed, vbo is invalid.",
                                      "GLVertexBufferObject::UpdateData failed, vbo is invalid.",
                                      "GLVertexBufferObject::Bind failed, vbo is invalid."}));

  GLVertexBufferObject empty(1);
  log.Clear();
  // With 0 bound beforehand, reading 0 afterwards shows that the refused Bind did not bind the
  // buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  empty.Bind();
  EXPECT_EQ(
      log.Texts(),
      (std::vector<std::string>{"GLVertexBufferObject::Bind failed, vbo data is not filled."}));
  GLint bound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);

  // Storage made elsewhere and filled through UpdateData counts as filled.
  glBindBuffer(GL_ARRAY_BUFFER, empty.GetHandle());
  // The test allocates the 16 bytes itself, without FillData, so the filled flag can come from
  // nowhere but the UpdateData call below.
  glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  empty.UpdateData(0, data, 16);
  EXPECT_TRUE(empty.m_bIsFilled);
  log.Clear();
  empty.Bind();
  EXPECT_TRUE(log.Entries().empty());
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), empty.GetHandle());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

TEST_F(GLObjectsTest, ElementBufferKeepsItsTypeOnlyWithAName) {
  GLuint name = 0;
  {
    GLElementBuffer typed(1);
    GLElementBuffer untyped;
    EXPECT_NE(typed.m_nEboId, 0u);
    EXPECT_EQ(typed.m_nType, 1);
    EXPECT_EQ(untyped.m_nType, -1);
    EXPECT_EQ(typed.m_nIndexType, GL_UNSIGNED_SHORT);
    EXPECT_EQ(typed.m_nCount, 0);
    name = typed.m_nEboId;
    // As with textures, a generated name becomes a buffer at its first bind. glIsBuffer would say
    // GL_FALSE without it, and the check after the block would prove nothing.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EXPECT_EQ(glIsBuffer(name), GL_TRUE);
  }
  EXPECT_EQ(glIsBuffer(name), GL_FALSE);

  lvtest::LogCapture log;
  lvtest::ScopedNoCurrentContext none;
  GLElementBuffer failed(1);
  EXPECT_EQ(failed.m_nEboId, 0u);
  // The type passed in is 1, but it is stored only once a name exists, so a failed buffer looks
  // the same as one made without a type.
  EXPECT_EQ(failed.m_nType, -1);
  EXPECT_TRUE(log.Contains("GLElementBuffer::create vbo failed! vbo is invalid."));
}

}  // namespace
