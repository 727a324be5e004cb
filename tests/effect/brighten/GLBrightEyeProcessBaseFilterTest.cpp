// What both bright-eye filters share: the program and shader-file keys they choose, the
// extra-mask define, the shader-file names, the quad's own vertex buffer, the degenerate
// quads they refuse and the eye boxes.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "effect/brighten/GLBrightEyeProcessFilter.h"
#include "effect/brighten/GLBrightEyeProcessV2Filter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/ShaderTable.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/BrightEyeFilterTestSupport.h"
#include "tests/service/core/ServiceTestSupport.h"

namespace {

using EffectEngine::GLBrightEyeProcessBaseFilter;
using EffectEngine::GLBrightEyeProcessFilter;
using EffectEngine::GLBrightEyeProcessV2Filter;
using lvtest::FloatImage;
using lvtest::kEyeH;
using lvtest::kEyeW;

// One filter setup with the program it must select. A channel of -1 means no extra mask. The pupil
// flag matters only when second is true, because MakeFilter ignores it otherwise.
struct KeyCase {
  bool second;  // the second version
  int32_t channel;
  bool roi, pupil;
  const char* programKey;  // the registry key
  const char* vertexFile;
  const char* fragmentFile;
};

// The ROI flag has no effect without an extra mask, and in the second version it also needs the
// pupil flag: the rows with channel 1 and no pupil share one key whether roi is set or not. The
// ROI variant changes the vertex file only; the fragment file stays that of the plain extra mask.
const KeyCase kKeyCases[] = {
    {false, -1, false, false, "OGL_BRIGHT_EYE_PROCESS", "1002175023_881033833",
     "1002175023_887034513"},
    {false, -1, true, false, "OGL_BRIGHT_EYE_PROCESS", "1002175023_881033833",
     "1002175023_887034513"},
    {false, 1, true, false, "OGL_BRIGHT_EYE_PROCESS_WITH_ROIEXTRA_MASK_Define_EXTRA_MASK_CHANNEL_TYPE_G",
     "1002175023_3992729452", "1002175023_3074947176"},
    {false, 1, false, false, "OGL_BRIGHT_EYE_PROCESS_WITH_EXTRA_MASK_Define_EXTRA_MASK_CHANNEL_TYPE_G",
     "1002175023_2230024783", "1002175023_3074947176"},
    {true, -1, false, false, "OGL_BRIGHT_EYE_PROCESS_V2", "1002175023_881033833",
     "1002175023_1140800343"},
    {true, -1, true, true, "OGL_BRIGHT_EYE_PROCESS_V2_WITH_PUPIL", "1002175023_881033833",
     "1002175023_3164872489"},
    {true, 1, false, false, "OGL_BRIGHT_EYE_PROCESS_V2_WITH_EXTRA_MASK_Define_EXTRA_MASK_CHANNEL_TYPE_G",
     "1002175023_2230024783", "1002175023_1093307316"},
    {true, 1, true, false, "OGL_BRIGHT_EYE_PROCESS_V2_WITH_EXTRA_MASK_Define_EXTRA_MASK_CHANNEL_TYPE_G",
     "1002175023_2230024783", "1002175023_1093307316"},
    {true, 1, true, true,
     "OGL_BRIGHT_EYE_PROCESS_V2_WITH_PUPIL_AND_ROIEXTRA_MASK_Define_EXTRA_MASK_CHANNEL_TYPE_G",
     "1002175023_3992729452", "1002175023_1706745860"},
    {true, 1, false, true,
     "OGL_BRIGHT_EYE_PROCESS_V2_WITH_PUPIL_AND_EXTRA_MASK_Define_EXTRA_MASK_CHANNEL_TYPE_G",
     "1002175023_2230024783", "1002175023_1706745860"},
};

// Returns the filter configured but not initialised. Initialize chooses the program from these
// fields, so they must be set before it runs. The filter keeps the raw context pointer, so the
// context has to outlive it.
std::unique_ptr<GLBrightEyeProcessBaseFilter> MakeFilter(const KeyCase& c,
                                                         ServiceEngine::ServiceContext* context) {
  std::unique_ptr<GLBrightEyeProcessBaseFilter> filter;
  if (c.second) {
    auto second = std::make_unique<GLBrightEyeProcessV2Filter>();
    // Set while the pointer still has the derived type, before it is moved into the base pointer.
    second->m_bUsePupil = c.pupil;
    filter = std::move(second);
  } else {
    filter = std::make_unique<GLBrightEyeProcessFilter>();
  }
  filter->m_pServiceContextRef = context;
  filter->m_nExtraMaskChannel = c.channel;
  filter->m_bUseRoiExtraMask = c.roi;
  return filter;
}

class GLBrightEyeProcessBaseFilterTest : public lvtest::BrightEyeFilterTest {};

TEST_F(GLBrightEyeProcessBaseFilterTest, ProgramAndShaderFileKeysFollowExtraMaskRoiAndPupil) {
  ASSERT_FALSE(std::empty(kKeyCases));
  ServiceEngine::GLProgramService* programs = m_context->GetGLProgramService();
  std::set<ServiceEngine::GLProgram*> distinct;
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.programKey);
    auto filter = MakeFilter(c, m_context.get());
    ASSERT_TRUE(filter->Initialize());
    // The flag is derived from the channel during Initialize; MakeFilter does not set it.
    EXPECT_EQ(filter->m_bUseExtraMask, c.channel != -1);
    // A registered key gives back its program; an unknown one would fail from no text.
    EXPECT_EQ(programs->RegisterProgramFromShaderData(c.programKey, "", "", ""),
              filter->m_pRefProgram);
    distinct.insert(filter->m_pRefProgram);
  }
  // Ten rows but eight programs: the first two rows share a key, and so do the two rows of the
  // second version with channel 1 and no pupil. Equal keys in one context must give the same
  // program and not a second build.
  EXPECT_EQ(distinct.size(), 8u);

  // With the shader-file switch and no files, each registration names its two files.
  m_context->GetGlobalStateService()->m_bShaderName = true;
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.programKey);
    // A new context for each row starts with an empty registry. In the shared one the programs are
    // already registered from the loop above, so Initialize would find them and never look for a
    // file. Declared before the filter, it is also destroyed after it.
    ServiceEngine::ServiceContext fresh;
    fresh.GetGlobalStateService()->m_bShaderName = true;
    auto filter = MakeFilter(c, &fresh);
    lvtest::LogCapture log;
    EXPECT_FALSE(filter->Initialize());
    // The failure message is the only place where the chosen file names can be seen, so the test
    // provokes the failure to read them, vertex file first.
    EXPECT_TRUE(log.Contains(std::string("Failed to create GLProgram(Key: ") + c.programKey +
                             "): (" + c.vertexFile + ", " + c.fragmentFile + ")"));
  }
}

TEST_F(GLBrightEyeProcessBaseFilterTest, DefinesNameTheExtraMaskChannel) {
  // An unknown channel such as 99 gives the bare prefix with no type after it, and Initialize
  // still succeeds. A channel of -1 gives no define at all.
  const struct {
    int32_t channel;
    const char* defines;
  } cases[] = {{-1, ""},
               {0, "EXTRA_MASK_CHANNEL_TYPE_R"},
               {1, "EXTRA_MASK_CHANNEL_TYPE_G"},
               {31, "EXTRA_MASK_CHANNEL_TYPE_MAX_RGB"},
               {36, "EXTRA_MASK_CHANNEL_TYPE_MAX_RGBA"},
               {99, "EXTRA_MASK_"}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    for (bool second : {false, true}) {
      // The three empty strings fill the expected keys and file names, which MakeFilter does not
      // read.
      const KeyCase key = {second, c.channel, false, false, "", "", ""};
      auto filter = MakeFilter(key, m_context.get());
      ASSERT_TRUE(filter->Initialize());
      EXPECT_EQ(filter->GetDefines(), c.defines);
    }
  }
}

// The built-in text with every compacted name it declares written out in full, as a shader
// file holds it.
std::string WithFullNames(const char* builtIn) {
  // Works on a copy of the text: it first collects the short names that the shader declares, then
  // replaces them everywhere in the body.
  std::string text = ServiceEngine::ShaderTable::GetEmbeddedShader(builtIn);
  std::size_t count = 0;
  const ServiceEngine::ShaderIdentifier* ids = ServiceEngine::ShaderTable::GetIdentifiers(count);
  std::map<std::string, std::string> declared;
  // The second group captures the variable's name. The pattern expects exactly one word between
  // the qualifier and the name, the type.
  const std::regex declaration("(attribute|uniform) \\w+ (\\w+);");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration);
       it != std::sregex_iterator(); ++it) {
    for (std::size_t i = 0; i < count; ++i) {
      // Only names declared in this text are collected. Replacing every short name in the table
      // could also hit a local variable that happens to be spelled the same.
      if ((*it)[2] == ids[i].pShortName) declared[ids[i].pShortName] = ids[i].pFullName;
    }
  }
  for (const auto& name : declared) {
    // The word boundaries keep a short name from being replaced inside a longer word; a name such
    // as ab would otherwise also change the start of abs.
    text = std::regex_replace(text, std::regex("\\b" + name.first + "\\b"), name.second);
  }
  return text;
}

TEST_F(GLBrightEyeProcessBaseFilterTest, ShaderFilesAreAddressedByFullNames) {
  // Files written from the built-in texts with full names: the filter must set every input
  // by its full name, or the draw differs from the built-in one (or a name is missed).
  lvtest::TempDir dir;
  // The two file names are those the key table expects for the second version without extra mask
  // or pupil, the setup that draw creates below.
  dir.File("BuildIn/OGL/1002175023_881033833", WithFullNames("BrightEyeProcess_vertex"));
  dir.File("BuildIn/OGL/1002175023_1140800343", WithFullNames("BrightEyeProcessV2_fragment"));
  const FloatImage frame = lvtest::FrameRamps();
  const FloatImage mask = lvtest::MaskRamps();
  // A square-root curve and not a straight ramp: entry 64 holds about 0.5 where a ramp would hold
  // 0.25. A lookup table that is not applied therefore changes the picture.
  FloatImage lut(256, 1);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c) lut.At(i, 0, c) = std::sqrt(i / 255.0f);
  auto frameTexture = lvtest::MakeTexture(frame);
  auto maskTexture = lvtest::MakeTexture(mask);
  auto lutTexture = lvtest::MakeTexture(lut);
  // Both contexts go through the same lambda, so the source of the shader text is the only
  // difference between the two pictures. The strengths are not zero, so that their terms take part
  // in the result.
  const auto draw = [&](ServiceEngine::ServiceContext* context) {
    GLBrightEyeProcessV2Filter filter;
    filter.m_pServiceContextRef = context;
    EXPECT_TRUE(filter.Initialize());
    filter.BindSource(frameTexture.get(), 0);
    filter.BindMask(maskTexture.get(), 0);
    filter.BindMaterial(lutTexture.get(), 0);
    filter.m_fEyeBrightAlpha = 0.8f;
    filter.m_fSharpnessAlpha = 0.5f;
    filter.m_fSharpnessThreshold = 0.01f;
    return DrawCanvas(filter);
  };
  const FloatImage builtIn = draw(m_context.get());
  ServiceEngine::ServiceContext files;
  // The path and the switch must be in place before draw runs, because Initialize inside it is
  // what loads the shader files.
  files.GetPathService()->SetPath(dir.Path() + "/BuildIn", ServiceEngine::kPathTypeBuiltIn);
  files.GetGlobalStateService()->m_bShaderName = true;
  lvtest::LogCapture log;
  const FloatImage fromFiles = draw(&files);
  EXPECT_FALSE(log.Contains("there is no uniform called"));
  // An exact match is required, since the two programs differ in names only and must compute the
  // same values.
  EXPECT_EQ(lvtest::MaxDifference(fromFiles, builtIn), 0.0f);
  // Guards against an empty success: two draws that both left the frame unchanged would also be
  // equal.
  EXPECT_GT(lvtest::MaxDifference(builtIn, frame, 0, 2), 0.02f);
}

TEST_F(GLBrightEyeProcessBaseFilterTest, QuadBufferIsReplacedWhenTheDrawChangesItsSize) {
  auto frame = lvtest::MakeTexture(lvtest::FrameRamps());
  auto mask = lvtest::MakeTexture(FloatImage(kEyeW, kEyeH, 1.0f));
  auto extraMask = lvtest::MakeTexture(FloatImage(kEyeW, kEyeH, 1.0f));
  // Captures the textures by reference, so each filter made here draws from the same inputs. The
  // extra mask is bound in either case, and the channel alone decides whether it is used.
  const auto make = [&](int32_t channel) {
    auto filter = std::make_unique<GLBrightEyeProcessFilter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->m_nExtraMaskChannel = channel;
    EXPECT_TRUE(filter->Initialize());
    filter->BindSource(frame.get(), 0);
    filter->BindMask(mask.get(), 0);
    filter->BindMask(extraMask.get(), 1);
    filter->m_fEyeBrightAlpha = 1.0f;
    filter->m_fDiffFactor = 2.0f;
    return filter;
  };
  // One filter drawn first with the extra mask, then re-initialised without it.
  auto filter = make(1);
  const FloatImage withExtra = DrawCanvas(*filter);
  ASSERT_NE(filter->m_pVertexBuffer, nullptr);
  // The extra mask adds 32 bytes, 96 against 64: one more set of eight four-byte floats, a
  // coordinate pair for each of the quad's four corners.
  EXPECT_EQ(filter->m_pVertexBuffer->m_nSize, 96);
  const ServiceEngine::GLVertexBufferObject* first = filter->m_pVertexBuffer.get();
  DrawCanvas(*filter);
  EXPECT_EQ(filter->m_pVertexBuffer.get(), first);  // same size: kept and updated

  filter->m_nExtraMaskChannel = -1;
  // Initialising again selects the program without the extra mask but leaves the buffer of the
  // previous draw in place. The next draw has to notice that the size no longer fits.
  ASSERT_TRUE(filter->Initialize());
  const FloatImage normal = DrawCanvas(*filter);
  ASSERT_NE(filter->m_pVertexBuffer, nullptr);
  EXPECT_EQ(filter->m_pVertexBuffer->m_nSize, 64);
  // The draw from the new buffer matches a filter that never had the larger one.
  auto fresh = make(-1);
  // Stale contents or a wrong stride left over from the larger layout would show up as a
  // difference from the new filter.
  EXPECT_EQ(lvtest::MaxDifference(normal, DrawCanvas(*fresh)), 0.0f);
  EXPECT_GT(lvtest::MaxDifference(withExtra, lvtest::FrameRamps(), 0, 2), 0.02f);

  // The draw leaves no array buffer bound and no attribute array enabled.
  GLint arrayBuffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  EXPECT_EQ(arrayBuffer, 0);
  // Eight is the smallest number of vertex attributes that OpenGL ES 2.0 guarantees, so each index
  // in the loop is valid on any device.
  for (GLuint attribute = 0; attribute < 8; ++attribute) {
    GLint enabled = GL_TRUE;
    glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE) << attribute;
  }
}

TEST_F(GLBrightEyeProcessBaseFilterTest, ZeroSizeOrNonFiniteQuadDrawsNothing) {
  auto frame = lvtest::MakeTexture(lvtest::FrameRamps());
  auto mask = lvtest::MakeTexture(FloatImage(kEyeW, kEyeH, 1.0f));
  auto lut = lvtest::MakeTexture(FloatImage(256, 1, 1.0f));
  GLBrightEyeProcessV2Filter filter;
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  filter.BindSource(frame.get(), 0);
  filter.BindMask(mask.get(), 0);
  filter.BindMaterial(lut.get(), 0);
  filter.m_fEyeBrightAlpha = 1.0f;
  filter.SetCanvasSize(kEyeW, kEyeH);
  // The output goes to a target that the test creates for each draw, so the filter must not set up
  // one of its own.
  filter.m_bExternalFBO = true;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Eye boxes at the frame's edge: (x0, y0) to (x1, y1), as the cells draw them.
  const struct {
    float x0, y0, x1, y1;
    float mask;  // one mask coordinate, as 1 / width would give it
  } cases[] = {{31, 4, 31, 20, 0.0f}, {3, 23, 29, 23, 0.5f}, {0, 0, 0, 0, 0.0f},
               {2, 3, 20, 18, nan},   {2, 3, 20, 18, inf},  {nan, 3, 20, 18, 0.5f}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x0 + c.y0 * 100 + c.x1 * 10000);
    // Filled with 0.25, a power of two that floating-point formats hold exactly, so untouched
    // pixels can be compared without a tolerance.
    lvtest::HalfTarget target(kEyeW, kEyeH, 0.25f);
    // Corners in the order (x0, y1), (x1, y1), (x0, y0), (x1, y0). The texture coordinates follow
    // the same order, so c.mask below is the horizontal coordinate of the corner (x1, y0).
    const float positions[8] = {c.x0, c.y1, c.x1, c.y1, c.x0, c.y0, c.x1, c.y0};
    const float texcoords[8] = {0, 1, 1, 1, 0, 0, c.mask, 0};
    filter.FilterToFBO(positions, texcoords, texcoords);
    const FloatImage out = target.Read();
    for (float v : out.pixels) ASSERT_EQ(v, 0.25f);
  }
  // A box with an area is drawn.
  lvtest::HalfTarget target(kEyeW, kEyeH, 0.25f);
  const float positions[8] = {2, 18, 20, 18, 2, 3, 20, 3};
  const float texcoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
  // The same filter draws normally after six refused quads, so a refusal leaves no lasting state
  // behind. The third array is null here because without an extra mask its coordinates are not
  // needed.
  filter.FilterToFBO(positions, texcoords, nullptr);
  const FloatImage out = target.Read();
  // The box spans x from 2 to 20 and y from 3 to 18: pixel (10, 10) lies inside and must change,
  // pixel (25, 10) lies outside and must keep the fill.
  EXPECT_NE(out.At(10, 10, 0), 0.25f);
  EXPECT_EQ(out.At(25, 10, 0), 0.25f);
  for (float v : out.pixels) EXPECT_FALSE(std::isnan(v));
}

TEST_F(GLBrightEyeProcessBaseFilterTest, EyeBoxesRoundHalvesAwayFromZeroAndClampToTheFrame) {
  const int left[12] = {0, 5, 6, 7, 8, 9, 55, 172, 173, 174, 175, 176};
  const int right[12] = {10, 15, 16, 17, 18, 19, 55, 192, 193, 194, 195, 196};
  ServiceEngine::Face2DInfo face;
  face.m_mapValid[ServiceEngine::kFace2DDensePoints] = true;
  // Far up and left of the frame, so a single wrongly counted point would pull the box's origin to
  // 0.
  for (auto& p : face.m_aDensePoints) p = LVCore::Vector2(-500.0f, -500.0f);  // unused points
  for (int index : left) face.m_aDensePoints[index] = LVCore::Vector2(30.0f, 20.0f);
  for (int index : right) face.m_aDensePoints[index] = LVCore::Vector2(150.0f, 40.0f);
  // These two points set the left box: 10.5 and 12.5 round up to 11 and 13, 40.49 rounds down to
  // 40 and 30.5 up to 31.
  face.m_aDensePoints[5] = LVCore::Vector2(10.5f, 12.5f);
  face.m_aDensePoints[176] = LVCore::Vector2(40.49f, 30.5f);
  face.m_aDensePoints[15] = LVCore::Vector2(170.5f, 60.5f);
  // Clamped on both axes: 250 becomes 199, and -3.5 rounds to -4 and then becomes 0.
  face.m_aDensePoints[196] = LVCore::Vector2(250.0f, -3.5f);
  // Has to come after both loops, because the loop for the right eye has just written (150, 40) to
  // this shared point.
  face.m_aDensePoints[55] = LVCore::Vector2(30.0f, 20.0f);  // in both sets
  // Called on the class itself, so the box depends on nothing but the face and the frame size.
  const LVCore::Rect_<float> l = GLBrightEyeProcessBaseFilter::GetLeftEyeRect(&face, 200, 100);
  EXPECT_EQ(l.x, 11.0f);
  EXPECT_EQ(l.y, 13.0f);
  EXPECT_EQ(l.width, 40.0f - 11.0f);
  EXPECT_EQ(l.height, 31.0f - 13.0f);
  // Point 55 reaches into the right eye's box; the right edge is clamped to width - 1.
  const LVCore::Rect_<float> r = GLBrightEyeProcessBaseFilter::GetRightEyeRect(&face, 200, 100);
  EXPECT_EQ(r.x, 30.0f);
  EXPECT_EQ(r.y, 0.0f);
  EXPECT_EQ(r.width, 199.0f - 30.0f);
  EXPECT_EQ(r.height, 61.0f);
  // Points wholly outside the frame give a box without area.
  for (int index : left) face.m_aDensePoints[index] = LVCore::Vector2(-40.0f, 10.0f + index % 7);
  const LVCore::Rect_<float> outside =
      GLBrightEyeProcessBaseFilter::GetLeftEyeRect(&face, 200, 100);
  EXPECT_EQ(outside.x, 0.0f);
  EXPECT_EQ(outside.width, 0.0f);
}

}  // namespace
