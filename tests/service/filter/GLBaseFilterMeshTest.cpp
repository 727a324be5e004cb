// The copy filter's draw of an indexed mesh held in GL buffers, on the shared surfaceless
// context: the moved source against a CPU shift, the GL state left behind with and without a
// vertex-array object, and the draws that must not happen.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "service/core/ServiceContext.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexArrayObject.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::GLBaseFilter;
using ServiceEngine::GLElementBuffer;
using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::GLTexture;
using ServiceEngine::GLVertexArrayObject;
using ServiceEngine::GLVertexBufferObject;

using Pixels = std::vector<uint8_t>;

// Draws an indexed quad held in vertex and element buffers through the copy filter, and checks
// both the picture and the GL state left behind. QuadMesh uploads the geometry, MakeFilter
// prepares a filter with or without a vertex-array object, and DrawInto binds the test's target
// around the draw. ReadFbo and MaxDifference then compare the target with a picture computed on
// the CPU, while ReadBoundState collects bindings and attribute flags for ExpectNothingLeftBound.
// Buffers, textures and filters need the current GL context that the base fixture provides, so
// they are made after its SetUp.
constexpr int kWidth = 32;
constexpr int kHeight = 24;
// Two triangles over the four corners of a strip-ordered quad.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

Pixels RandomPixels(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Pixels pixels(static_cast<size_t>(width) * height * 4);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(byte(rng));
  return pixels;
}

Pixels Solid(int width, int height, uint8_t value) {
  return Pixels(static_cast<size_t>(width) * height * 4, value);
}

Pixels ReadFbo(GLFrameBufferObject& fbo) {
  Pixels pixels(static_cast<size_t>(fbo.m_nWidth) * fbo.m_nHeight * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.m_nFrameBufferId);
  glReadPixels(0, 0, fbo.m_nWidth, fbo.m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

// The value goes to all four channels, alpha included. Dividing by 255 makes the byte survive the
// round trip: 200 becomes about 0.784 and is stored as 200 again, which the exact comparison with
// Solid depends on.
void ClearFbo(GLFrameBufferObject& fbo, uint8_t value) {
  ASSERT_TRUE(fbo.Bind());
  const float v = value / 255.0f;
  glClearColor(v, v, v, v);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The largest channel difference, or 256 when the sizes differ.
int MaxDifference(const Pixels& a, const Pixels& b) {
  // Two bytes differ by at most 255, so 256 fails whatever tolerance a caller allows.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  // The bytes are promoted to int before the subtraction, so 3 - 5 gives -2 and not a wrapped 254.
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// The source moved by (dx, dy) texels as a clamped texture read returns it: pixel (x, y)
// shows texel (x + dx, y + dy), rows bottom first.
Pixels ShiftedSource(const Pixels& source, int width, int height, int dx, int dy) {
  Pixels out(source.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // With dx = 16 and a width of 32, pixel 10 takes column 26, while pixel 20 asks for column
      // 36 and gets the last one, 31. With dy = 6 and a height of 24, row 20 likewise gets row 23.
      const int sx = std::clamp(x + dx, 0, width - 1);
      const int sy = std::clamp(y + dy, 0, height - 1);
      for (int c = 0; c < 4; ++c) {
        out[(static_cast<size_t>(y) * width + x) * 4 + c] =
            source[(static_cast<size_t>(sy) * width + sx) * 4 + c];
      }
    }
  return out;
}

// Uploads with plain GL calls, which know nothing of the wrapper, so the count, byte size and
// usage fields are set by hand to match: 6 indices make 12 bytes. The element binding belongs to
// the bound vertex-array object, so this must run with object 0 bound or it would change another
// object's binding.
void FillIndices(GLElementBuffer& buffer, const uint16_t* indices, int count) {
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer.m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(uint16_t)), indices,
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  buffer.m_nCount = count;
  buffer.m_nSize = static_cast<int64_t>(count * sizeof(uint16_t));
  buffer.m_nUsage = GL_STATIC_DRAW;
}

// The canvas quad with its texture coordinates moved by (du, dv), and the two triangles.
struct QuadMesh {
  GLVertexBufferObject positions{-1};
  GLVertexBufferObject texcoords{-1};
  GLElementBuffer indices;

  // The corners come in strip order: lower left, lower right, upper left, upper right. This is the
  // order kQuadIndices expects, with triangles 0, 1, 2 and 2, 1, 3 sharing the edge between
  // corners 1 and 2. A constructor cannot use ASSERT, so a failed upload is reported and the test
  // goes on.
  QuadMesh(float du, float dv) {
    const float w = static_cast<float>(kWidth);
    const float h = static_cast<float>(kHeight);
    const float corners[8] = {0, 0, w, 0, 0, h, w, h};
    const float coords[8] = {du, dv, 1 + du, dv, du, 1 + dv, 1 + du, 1 + dv};
    EXPECT_EQ(positions.FillData(sizeof(corners), corners, 8, 4, 1, GL_STATIC_DRAW), 0);
    EXPECT_EQ(texcoords.FillData(sizeof(coords), coords, 8, 4, 1, GL_STATIC_DRAW), 0);
    FillIndices(indices, kQuadIndices, 6);
  }
};

// The fields start at -1, which no binding has, so a query that fails shows up as a mismatch. The
// flags are indexed by attribute location.
struct BoundState {
  GLint arrayBuffer = -1;
  GLint elementBuffer = -1;
  GLint vertexArray = -1;
  std::vector<GLint> enabled;
};

// The bindings and the attribute arrays of whatever vertex-array object is bound.
BoundState ReadBoundState() {
  // The element binding and the attribute flags are read from the bound vertex-array object, while
  // the array buffer binding is state of the context. The same call therefore describes object 0
  // or a recorded object, depending on what the caller bound first.
  BoundState state;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &state.arrayBuffer);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &state.elementBuffer);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &state.vertexArray);
  GLint maxAttributes = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttributes);
  for (GLint i = 0; i < maxAttributes; ++i) {
    GLint enabled = GL_TRUE;
    glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    state.enabled.push_back(enabled);
  }
  return state;
}

void ExpectNothingLeftBound() {
  const BoundState state = ReadBoundState();
  EXPECT_EQ(state.arrayBuffer, 0);
  EXPECT_EQ(state.elementBuffer, 0);
  EXPECT_EQ(state.vertexArray, 0);
  // Without at least one attribute the loop below would pass without checking anything.
  ASSERT_FALSE(state.enabled.empty());
  for (size_t i = 0; i < state.enabled.size(); ++i) {
    EXPECT_EQ(state.enabled[i], GL_FALSE) << "attribute " << i;
  }
  // GL keeps an error until it is read, so this also catches one raised by an earlier call of the
  // test.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class GLBaseFilterMeshTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_source = RandomPixels(kWidth, kHeight, 72);
    m_texture = std::make_unique<GLTexture>(kWidth, kHeight, m_source.data(), GL_RGBA);
  }
  void TearDown() override {
    m_texture.reset();
    m_context.reset();
    lvtest::GLTest::TearDown();
  }

  std::unique_ptr<GLBaseFilter> MakeFilter(bool catmullRom, bool vertexArray) {
    auto filter = std::make_unique<GLBaseFilter>();
    filter->m_pServiceContextRef = m_context.get();
    // The sampling switch goes before Initialize, because the program is chosen there from the
    // filter's defines.
    filter->SetCatMullRomSample(catmullRom);
    EXPECT_TRUE(filter->Initialize());
    filter->SetCanvasSize(kWidth, kHeight);
    filter->BindSource(m_texture.get(), 0);
    if (vertexArray) filter->m_pVertexArray = std::make_shared<GLVertexArrayObject>();
    return filter;
  }

  // The mesh drawn into `target`, which the test binds itself.
  void DrawInto(GLBaseFilter& filter, GLFrameBufferObject& target,
                const std::function<void()>& draw) {
    ASSERT_TRUE(target.Bind());
    // The flag makes the filter draw into the frame buffer bound just above and leave its own
    // output alone. It is not reset here.
    filter.m_bExternalFBO = true;
    draw();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  Pixels m_source;
  std::unique_ptr<GLTexture> m_texture;
};

TEST_F(GLBaseFilterMeshTest, QuadWithShiftedCoordinatesCarriesTheSourceAcross) {
  struct Case {
    const char* name;
    bool catmullRom;
    bool vertexArray;
  };
  const std::vector<Case> cases = {
      {"bilinear", false, false},
      {"bilinear through a vertex-array object", false, true},
      {"Catmull-Rom through a vertex-array object", true, true},
  };
  ASSERT_FALSE(cases.empty());
  // Half the frame across and a quarter up: every sample lands on a texel centre.
  QuadMesh mesh(0.5f, 0.25f);
  // The shift is 32 / 2 = 16 columns and 24 / 4 = 6 rows. One expected picture serves the
  // Catmull-Rom case too: at a texel centre the fraction is 0 and the four weights are 0, 1, 0, 0,
  // which returns the texel itself.
  const Pixels expected = ShiftedSource(m_source, kWidth, kHeight, kWidth / 2, kHeight / 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto filter = MakeFilter(c.catmullRom, c.vertexArray);
    GLFrameBufferObject target(kWidth, kHeight, GL_RGBA);
    // Twice: the second draw replays a vertex-array object recorded by the first.
    for (int pass = 0; pass < 2; ++pass) {
      // Cleared before each pass, so a second draw that does nothing cannot pass on the picture of
      // the first.
      ClearFbo(target, 0);
      DrawInto(*filter, target,
               [&] { filter->FilterMeshTriGrid(&mesh.positions, &mesh.texcoords, &mesh.indices); });
      EXPECT_LE(MaxDifference(ReadFbo(target), expected), 1) << "pass " << pass;
    }
  }
}

TEST_F(GLBaseFilterMeshTest, AttributesAndBuffersAreRestored) {
  QuadMesh mesh(0.0f, 0.0f);
  GLFrameBufferObject target(kWidth, kHeight, GL_RGBA);

  auto plain = MakeFilter(false, false);
  DrawInto(*plain, target,
           [&] { plain->FilterMeshTriGrid(&mesh.positions, &mesh.texcoords, &mesh.indices); });
  ExpectNothingLeftBound();
  EXPECT_LE(MaxDifference(ReadFbo(target), m_source), 1);

  auto recorded = MakeFilter(false, true);
  // The first filter has just drawn the same picture here; without this clear a skipped draw of
  // the second one would go unnoticed.
  ClearFbo(target, 0);
  DrawInto(*recorded, target,
           [&] { recorded->FilterMeshTriGrid(&mesh.positions, &mesh.texcoords, &mesh.indices); });
  ExpectNothingLeftBound();
  EXPECT_LE(MaxDifference(ReadFbo(target), m_source), 1);
  // The object is made once and keeps the two attribute arrays, its element binding cleared.
  GLVertexArrayObject& vertexArray = *recorded->m_pVertexArray;
  const GLuint made = vertexArray.m_nVaoId;
  ASSERT_NE(made, 0u);
  DrawInto(*recorded, target,
           [&] { recorded->FilterMeshTriGrid(&mesh.positions, &mesh.texcoords, &mesh.indices); });
  EXPECT_EQ(vertexArray.m_nVaoId, made);
  ExpectNothingLeftBound();
  // The flags and the element binding live in the recorded object, so it has to be bound while
  // they are read. It is unbound again before the checks, which leaves object 0 current even if
  // one of them ends the test.
  glBindVertexArray(made);
  const BoundState inside = ReadBoundState();
  glBindVertexArray(0);
  // With no element buffer recorded in the object, the index buffer has to be bound again for a
  // later draw.
  EXPECT_EQ(inside.elementBuffer, 0);
  ServiceEngine::GLProgram* program = recorded->m_pRefProgram;
  for (const char* name : {"P", "z"}) {
    const GLint location = program->GetAttribLocation(name);
    ASSERT_GE(location, 0) << name;
    EXPECT_EQ(inside.enabled.at(static_cast<size_t>(location)), GL_TRUE) << name;
  }
}

// Breaks one precondition at a time and expects the matching message, an untouched target and
// clean GL state, both with and without a vertex-array object. The mesh is shared by the cases,
// and the filter is made anew for each, so one case's damage does not reach the next.
TEST_F(GLBaseFilterMeshTest, MeshThatCannotBeDrawnLeavesTheTarget) {
  QuadMesh mesh(0.0f, 0.0f);
  GLVertexBufferObject unfilled(-1);
  GLElementBuffer empty;
  const std::string missing =
      "GLBaseFilter::FilterMeshTriGrid::vertex or element buffer is missing, draw skipped.";
  struct Case {
    const char* name;
    std::function<void(GLBaseFilter&)> prepare;
    GLVertexBufferObject* positions;
    GLVertexBufferObject* texcoords;
    GLElementBuffer* indices;
    std::string message;  // empty: nothing is logged
  };
  const std::vector<Case> cases = {
      {"no program", [](GLBaseFilter& f) { f.m_pRefProgram = nullptr; }, &mesh.positions,
       &mesh.texcoords, &mesh.indices, "IsEnableRender::return false. m_pRefProgram is nullptr!"},
      {"no canvas", [](GLBaseFilter& f) { f.SetCanvasSize(0, 0); }, &mesh.positions,
       &mesh.texcoords, &mesh.indices, "IsEnableRender::return false. please call SetCanvasSize"},
      {"no source", [](GLBaseFilter& f) { f.BindSource(nullptr, 0); }, &mesh.positions,
       &mesh.texcoords, &mesh.indices,
       "GLBaseFilter::CheckTexture::return false. Src Texture is nullptr!"},
      {"null positions", nullptr, nullptr, &mesh.texcoords, &mesh.indices, missing},
      {"unfilled texture coordinates", nullptr, &mesh.positions, &unfilled, &mesh.indices, missing},
      {"null element buffer", nullptr, &mesh.positions, &mesh.texcoords, nullptr, missing},
      {"no indices", nullptr, &mesh.positions, &mesh.texcoords, &empty, ""},
  };
  ASSERT_FALSE(cases.empty());
  GLFrameBufferObject target(kWidth, kHeight, GL_RGBA);
  for (bool vertexArray : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (vertexArray ? ", vertex-array object" : ""));
      auto filter = MakeFilter(false, vertexArray);
      // Cases that only pass other buffers hold an empty std::function, and calling that would
      // throw.
      if (c.prepare) c.prepare(*filter);
      ClearFbo(target, 200);
      // The capture starts after the setup, so the check for an empty log concerns the draw alone.
      lvtest::LogCapture log;
      DrawInto(*filter, target,
               [&] { filter->FilterMeshTriGrid(c.positions, c.texcoords, c.indices); });
      if (c.message.empty()) {
        EXPECT_TRUE(log.Entries().empty());
      } else {
        EXPECT_TRUE(log.Contains(c.message));
      }
      // No tolerance here: a single changed channel means that something was drawn.
      EXPECT_EQ(MaxDifference(ReadFbo(target), Solid(kWidth, kHeight, 200)), 0);
      ExpectNothingLeftBound();
    }
  }
}

TEST_F(GLBaseFilterMeshTest, TargetThatCannotBeBoundFailsWithItsMessage) {
  QuadMesh mesh(0.0f, 0.0f);
  // Initialize has to run while the context is still set. The filter then keeps its program,
  // passes the render check and reaches the binding of its target, the step that is meant to fail.
  auto filter = MakeFilter(false, false);
  // Without the context's resource service the filter has no target of its own.
  filter->m_pServiceContextRef = nullptr;
  lvtest::LogCapture log;
  filter->FilterMeshTriGrid(&mesh.positions, &mesh.texcoords, &mesh.indices);
  bool found = false;
  for (const auto& entry : log.Entries()) {
    if (entry.text.find("GLBaseFilter::FilterMeshTriGrid::BindFBO fail") != std::string::npos) {
      found = true;
      EXPECT_EQ(entry.tag, "ServiceEngine");
    }
  }
  EXPECT_TRUE(found);
  ExpectNothingLeftBound();
}

// The external flag is left alone, so the filter makes, binds and releases its own output. Frame
// buffer 0 must be bound after the draw, and the picture is then read from m_pOutputFBO.
TEST_F(GLBaseFilterMeshTest, OwnTargetReceivesTheMesh) {
  QuadMesh mesh(0.0f, 0.0f);
  auto filter = MakeFilter(false, true);
  filter->FilterMeshTriGrid(&mesh.positions, &mesh.texcoords, &mesh.indices);
  ExpectNothingLeftBound();
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  ASSERT_NE(filter->m_pOutputFBO, nullptr);
  EXPECT_LE(MaxDifference(ReadFbo(*filter->m_pOutputFBO), m_source), 1);
}

}  // namespace
