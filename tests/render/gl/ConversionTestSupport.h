#pragma once
// Small GL helpers shared by the format-conversion tests: textures made and read with
// plain GL calls, independent of the code under test.

#include <GLES3/gl32.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/GLTextures.h"

namespace lvtest {

// A 2D texture of the internal format holding `pixels` (row 0 first), sampled NEAREST.
inline GLuint MakeTexture(GLenum internalFormat, GLenum format, GLenum type, int width,
                          int height, const void* pixels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format,
               type, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// Reads a colour-renderable texture through a temporary frame buffer; the frame-buffer
// binding is restored.
template <typename T>
std::vector<T> ReadTexture(GLuint texture, int width, int height, GLenum format, GLenum type,
                           int valuesPerPixel) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint frameBuffer = 0;
  glGenFramebuffers(1, &frameBuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<T> values(static_cast<size_t>(width) * height * valuesPerPixel);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, format, type, values.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &frameBuffer);
  return values;
}

inline void DeleteTexture(GLuint texture) { glDeleteTextures(1, &texture); }

// The object name at `attachment` of `frameBuffer`; the frame-buffer binding is restored.
inline GLint AttachedName(GLuint frameBuffer, GLenum attachment) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  GLint name = -1;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  return name;
}

// Distinct, irregular RGBA pixels.
inline std::vector<uint8_t> PatternRgba(int width, int height, int seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(seed + 37 * x + 11 * y);
      p[1] = static_cast<uint8_t>(seed * 3 + 13 * x + 59 * y);
      p[2] = static_cast<uint8_t>(200 - 29 * x + 7 * y);
      p[3] = static_cast<uint8_t>(255 - 5 * x - 17 * y);
    }
  }
  return pixels;
}

// Largest difference between two equally long byte vectors, or -1 when the sizes differ.
template <typename T>
int MaxDifference(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = static_cast<int>(a[i]) - static_cast<int>(b[i]);
    worst = std::max(worst, d < 0 ? -d : d);
  }
  return worst;
}

// A scratch directory, removed with everything in it; Path() ends with "/".
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/lv_formatconv_XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made != nullptr ? std::string(made) + "/" : std::string();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return m_path; }
  // Makes Path() + "binShaders64/" and returns it.
  std::string BinaryDir() const {
    std::filesystem::create_directories(m_path + "binShaders64");
    return m_path + "binShaders64/";
  }

 private:
  std::string m_path;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The binary file the driver gives for a linked program: format word, then the bytes.
inline std::vector<uint8_t> ExpectedBinaryFile(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  std::vector<uint8_t> file(4 + static_cast<size_t>(length > 0 ? length : 0));
  GLenum format = 0;
  glGetProgramBinary(program, length, nullptr, &format, file.data() + 4);
  const uint32_t word = format;
  for (int i = 0; i < 4; ++i) file[i] = static_cast<uint8_t>(word >> (8 * i));
  return file;
}

}  // namespace lvtest
