#pragma once
// Helpers of the reshape filter tests: the packed offset form written on the CPU, offset
// images, RGBA32F targets whose textures filters can sample, warp meshes laid as grids over a
// canvas with a chosen source-coordinate field, coordinate images and CPU references of the
// bilinear and Catmull-Rom reads.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/gl/ShaderTable.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace lvtest {

struct Offset {
  float x = 0.0f;
  float y = 0.0f;
};

// The texture coordinate of pixel x's centre across w pixels.
inline float PixelU(int x, int w) { return (x + 0.5f) / w; }

// Source coordinate of an affine field: t = (a u + b v + c, d u + e v + f).
struct Affine {
  float a, b, c, d, e, f;
  Offset operator()(float u, float v) const { return {a * u + b * v + c, d * u + e * v + f}; }
};

// (positive x, negative x, positive y, negative y) times the expand factor.
inline void EncodeOffset(Offset o, float expandFactor, float out[4]) {
  out[0] = std::max(o.x, 0.0f) * expandFactor;
  out[1] = std::max(-o.x, 0.0f) * expandFactor;
  out[2] = std::max(o.y, 0.0f) * expandFactor;
  out[3] = std::max(-o.y, 0.0f) * expandFactor;
}

inline Offset DecodeOffset(const float t[4], float expandFactor) {
  return {(t[0] - t[1]) / expandFactor, (t[2] - t[3]) / expandFactor};
}

inline Offset DecodeAt(const FloatImage& image, int x, int y, float expandFactor) {
  const float t[4] = {image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2), image.At(x, y, 3)};
  return DecodeOffset(t, expandFactor);
}

// The packed offset `field`(u, v) at every texel centre of a w x h image.
inline FloatImage OffsetImage(int w, int h, float expandFactor,
                              const std::function<Offset(float, float)>& field) {
  FloatImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float t[4];
      EncodeOffset(field((x + 0.5f) / w, (y + 0.5f) / h), expandFactor, t);
      for (int c = 0; c < 4; ++c) image.At(x, y, c) = t[c];
    }
  return image;
}

// The offset a GL_LINEAR read of the packed `image` at (u, v) decodes to: each channel is
// filtered before the decode, as the programs read it.
inline Offset DecodeBilinear(const FloatImage& image, float u, float v, float expandFactor) {
  float t[4];
  for (int c = 0; c < 4; ++c) t[c] = SampleBilinear(image, u, v, c);
  return DecodeOffset(t, expandFactor);
}

// An RGBA32F frame buffer, linearly filtered, that a test binds as the draw target and whose
// texture another draw reads.
class OffsetTarget {
 public:
  OffsetTarget(int w, int h, float clear = 0.0f, GLenum format = GL_RGBA32F) : m_fbo(w, h, format) {
    Clear(clear);
  }
  explicit OffsetTarget(const FloatImage& image) : m_fbo(image.width, image.height, GL_RGBA32F) {
    EXPECT_TRUE(m_fbo.Bind());
    glBindTexture(GL_TEXTURE_2D, Texture()->m_nTextureId);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT,
                    image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void Clear(float value) {
    EXPECT_TRUE(m_fbo.Bind());
    glClearColor(value, value, value, value);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void Bind() { EXPECT_TRUE(m_fbo.Bind()); }
  // Frame buffer 0 is bound afterwards.
  FloatImage Read() {
    FloatImage image(m_fbo.m_nWidth, m_fbo.m_nHeight);
    m_fbo.Bind();
    if (m_fbo.GetTexture()->m_nFormat == GL_RGBA) {
      image = ReadRgba8(m_fbo);
    } else {
      glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.pixels.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return image;
  }
  ServiceEngine::GLTexture* Texture() { return m_fbo.GetTexture(); }
  ServiceEngine::GLFrameBufferObject& Fbo() { return m_fbo; }

 private:
  ServiceEngine::GLFrameBufferObject m_fbo;
};

// A triangle mesh over a grid of (cols + 1) x (rows + 1) vertices covering the canvas
// (0..w, 0..h pixels); each vertex's source coordinate is `field` at its normalised position.
struct WarpMesh {
  std::vector<float> positions;
  std::vector<float> texcoords;
  std::vector<uint16_t> indices;
  int32_t VertexCount() const { return static_cast<int32_t>(positions.size() / 2); }
  int32_t IndexCount() const { return static_cast<int32_t>(indices.size()); }
};

inline WarpMesh GridMesh(int w, int h, int cols, int rows,
                         const std::function<Offset(float, float)>& field) {
  WarpMesh mesh;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= cols; ++i) {
      const float u = static_cast<float>(i) / cols;
      const float v = static_cast<float>(j) / rows;
      mesh.positions.push_back(u * w);
      mesh.positions.push_back(v * h);
      const Offset t = field(u, v);
      mesh.texcoords.push_back(t.x);
      mesh.texcoords.push_back(t.y);
    }
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      const auto at = [&](int a, int b) { return static_cast<uint16_t>(b * (cols + 1) + a); };
      const uint16_t quad[6] = {at(i, j),     at(i + 1, j),     at(i, j + 1),
                                at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
      mesh.indices.insert(mesh.indices.end(), quad, quad + 6);
    }
  return mesh;
}

// Texel centres in red and green; bilinear reads give back the point read, held to the centres
// of the border texels as GL_CLAMP_TO_EDGE does.
inline FloatImage CoordinateImage(int w, int h) {
  FloatImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      image.At(x, y, 0) = (x + 0.5f) / w;
      image.At(x, y, 1) = (y + 0.5f) / h;
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

// An RGBA32F texture read with linear filtering.
inline std::unique_ptr<ServiceEngine::GLTexture> LinearFloatTexture(const FloatImage& image) {
  auto texture = MakeTexture(image, GL_RGBA32F);
  glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// Largest colour difference of `out` to the source read bilinearly at `sample`(u, v) of each
// pixel centre.
inline float WorstSample(const FloatImage& out, const FloatImage& source,
                         const std::function<Offset(float, float)>& sample) {
  float worst = 0.0f;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const Offset q = sample(PixelU(x, out.width), PixelU(y, out.height));
      for (int c = 0; c < 4; ++c) {
        worst = std::max(worst, std::abs(out.At(x, y, c) - SampleBilinear(source, q.x, q.y, c)));
      }
    }
  return worst;
}

// Largest colour difference of `out` to the source read with the sixteen-tap Catmull-Rom
// kernel (edges repeated) at each pixel centre moved by `shift`; `out` has the source's size.
inline float WorstCatmullRomShift(const FloatImage& out, const FloatImage& source, Offset shift) {
  // Catmull-Rom weights of a fraction t, written per tap.
  const auto weights = [](float t, float w[4]) {
    w[0] = 0.5f * (-t + 2 * t * t - t * t * t);
    w[1] = 0.5f * (2 - 5 * t * t + 3 * t * t * t);
    w[2] = 0.5f * (t + 4 * t * t - 3 * t * t * t);
    w[3] = 0.5f * (-t * t + t * t * t);
  };
  const int w = source.width, h = source.height;
  float worst = 0.0f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float sx = (PixelU(x, w) + shift.x) * w - 0.5f;
      const float sy = (PixelU(y, h) + shift.y) * h - 0.5f;
      const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
      float wx[4], wy[4];
      weights(sx - x0, wx);
      weights(sy - y0, wy);
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i)
            sum += wx[i] * wy[j] * source.Clamped(x0 - 1 + i, y0 - 1 + j, c);
        worst = std::max(worst, std::abs(out.At(x, y, c) - sum));
      }
    }
  return worst;
}

// No array or element buffer bound and no attribute array enabled after a draw.
inline void ExpectNothingLeftBound() {
  GLint arrayBuffer = -1, elementBuffer = -1, attributes = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
  EXPECT_EQ(arrayBuffer, 0);
  EXPECT_EQ(elementBuffer, 0);
  ASSERT_GT(attributes, 0);
  for (GLint i = 0; i < attributes; ++i) {
    GLint enabled = 1;
    glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE) << "attribute " << i;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The built-in text `name` with its compacted common names written out in full, as a shader
// file holds it. Swizzles (".g", ".z") are not names.
inline std::string WithFullNames(const char* name) {
  const char* builtIn = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  EXPECT_NE(builtIn, nullptr) << name;
  std::string text = builtIn != nullptr ? builtIn : "";
  std::size_t count = 0;
  const ServiceEngine::ShaderIdentifier* ids = ServiceEngine::ShaderTable::GetIdentifiers(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::string(ids[i].pScope) != ServiceEngine::kShaderScopeCommon) continue;
    text =
        std::regex_replace(text, std::regex(std::string("(^|[^.\\w])") + ids[i].pShortName + "\\b"),
                           std::string("$1") + ids[i].pFullName);
  }
  return text;
}

// The built-in text `builtIn` with every compacted name of `scope` it declares as an attribute
// or uniform written out in full, as a shader file holds it.
inline std::string WithDeclaredFullNames(const char* builtIn, const char* scope) {
  const char* embedded = ServiceEngine::ShaderTable::GetEmbeddedShader(builtIn);
  EXPECT_NE(embedded, nullptr) << builtIn;
  std::string text = embedded != nullptr ? embedded : "";
  std::size_t count = 0;
  const ServiceEngine::ShaderIdentifier* ids = ServiceEngine::ShaderTable::GetIdentifiers(count);
  std::map<std::string, std::string> declared;
  const std::regex declaration("(attribute|uniform) \\w+ (\\w+);");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration);
       it != std::sregex_iterator(); ++it) {
    for (std::size_t i = 0; i < count; ++i) {
      if (std::string(ids[i].pScope) == scope && (*it)[2] == ids[i].pShortName) {
        declared[ids[i].pShortName] = ids[i].pFullName;
      }
    }
  }
  for (const auto& name : declared) {
    // Not after a ".": one-letter names are also swizzles.
    text = std::regex_replace(text, std::regex("(^|[^.\\w])" + name.first + "\\b"),
                              "$1" + name.second);
  }
  return text;
}

}  // namespace lvtest
