/*
 * Draws an indexed mesh through a program that warps the source texture inside one circle.
 * Initialize comes first, because it registers the program and resets the circle and scale; the
 * setters then describe the warp, and FilterMeshGrid checks it, binds the target, sends the
 * uniforms and draws. The mode, the Catmull-Rom choice and the UV-map flag steer both the defines
 * and the uniforms, so the two methods have to stay in step.
 */
#include "effect/reshape/filter/GLEyesLiquidFilter.h"

#include <cmath>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLEyesLiquidFilter";
// The compaction scope of the built-in texts of this program.
constexpr const char kNameScope[] = "EyesLiquid";
// First id of the shader file names of the reshape programs.
constexpr uint32_t kFamilyId = 1002175023u;
constexpr uint32_t kVertexId = 1449953037u;
constexpr uint32_t kFragmentId = 1436148006u;

// A std::string must not be built from a null pointer, so a name the table does not hold gives an
// empty text.
std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

// Whether every index names one of `vertexCount` vertices and every value they name is finite.
bool IsDrawableMesh(const float* positions, const float* texcoords, int32_t vertexCount,
                    const uint16_t* indices, int32_t indexCount) {
  for (int32_t i = 0; i < indexCount; ++i) {
    const int32_t v = indices[i];
    // This has to precede the reads below: with 4 vertices, index 3 reads floats 6 and 7 of each
    // array, and index 4 is refused before it reads past them. A vertex that no index names is not
    // checked and may hold anything.
    if (v >= vertexCount) return false;
    if (!std::isfinite(positions[2 * v]) || !std::isfinite(positions[2 * v + 1]) ||
        !std::isfinite(texcoords[2 * v]) || !std::isfinite(texcoords[2 * v + 1])) {
      return false;
    }
  }
  return true;
}

}  // namespace

GLEyesLiquidFilter::GLEyesLiquidFilter(int32_t mode, bool uvMap) : m_nMode(mode), m_bUVMap(uvMap) {}

GLEyesLiquidFilter::~GLEyesLiquidFilter() = default;

// The result depends on m_bFullNames, which Initialize takes from the global state.
const char* GLEyesLiquidFilter::Name(const char* fullName) const {
  return ServiceEngine::ShaderTable::GetName(kNameScope, fullName, m_bFullNames);
}

bool GLEyesLiquidFilter::Initialize() {
  // Cleared first, so that a failed second initialisation does not leave the earlier program in
  // use.
  m_pRefProgram = nullptr;
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", kClassName, "Initialize");
    return false;
  }
  const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  // Without a state service the two factors keep the values they had, and the names fall back to
  // the table's other form.
  if (state != nullptr) {
    m_fExpandFactor = state->GetOffsetExpandFactor();
    m_fInvExpandFactor = 1.0f / m_fExpandFactor;
  }
  m_bFullNames = state != nullptr && state->m_bShaderName;
  m_pRefProgram =
      RegisterProgram("EYE_REFINE_LIQUID", ServiceEngine::MakeIdPairKey(kFamilyId, kVertexId),
                      ServiceEngine::MakeIdPairKey(kFamilyId, kFragmentId),
                      EmbeddedText("EyesLiquid_vertex"), EmbeddedText("EyesLiquid_fragment"));
  // Radius 0 makes FilterMeshGrid return without drawing until SetCircle gives a positive one. A
  // circle or scale set before Initialize is lost here.
  SetCircle(0.5f, 0.5f, 0.0f);
  SetScale(0.2f);
  return m_pRefProgram != nullptr;
}

// The defines are joined by semicolons with none at the ends: horizontal mode with the UV map
// gives "WARP_HORIZONTAL;WARP_WITHEYEPUPIL;ENABLE_UVMAP". A mode that is neither vertical nor
// horizontal adds no warp define.
std::string GLEyesLiquidFilter::GetDefines() {
  std::string defines;
  const auto append = [&defines](const char* define) {
    if (!defines.empty()) defines += ";";
    defines += define;
  };
  if (m_nMode == kModeVertical) append("WARP_VERTICAL");
  if (m_nMode == kModeHorizontal) append("WARP_HORIZONTAL;WARP_WITHEYEPUPIL");
  if (m_bCatMullRomSample) append("DEF_CATMULL_ROM");
  if (m_bUVMap) append("ENABLE_UVMAP");
  return defines;
}

void GLEyesLiquidFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

void GLEyesLiquidFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // The offset map is read with one bilinear fetch, Catmull-Rom or not.
  if (m_bCatMullRomSample && !m_bUVMap) {
    program->SetUniform1f(Name("u_Width"), static_cast<float>(m_nCanvasWidth));
    program->SetUniform1f(Name("u_Height"), static_cast<float>(m_nCanvasHeight));
  }
  SetMvpMatrix(program, Name("u_mvpMatrix"));
  // Height over width: a canvas of 720 by 1280 sends about 1.78.
  program->SetUniform1f(Name("u_fAspectRatio"),
                        static_cast<float>(m_nCanvasHeight) / static_cast<float>(m_nCanvasWidth));
  program->SetUniform1f(Name("u_fScale"), m_fScale);
  program->SetUniform2f(Name("u_center"), m_fCenterX, m_fCenterY);
  program->SetUniform1f(Name("u_fRadius"), m_fRadius);
  // Relies on the radius check in FilterMeshGrid; a radius of 0.25 sends 4.
  program->SetUniform1f(Name("u_fInvRadius"), 1.0f / m_fRadius);
  program->SetUniform1f(Name("u_fZoomFactor"), m_fZoomFactor);
  if (m_nMode == kModeHorizontal) program->SetUniform1f(Name("u_isLeft"), m_bIsLeft ? 1.0f : 0.0f);
  if (m_bUVMap) {
    program->SetUniform1f(Name("u_expand_factor"), m_fExpandFactor);
    program->SetUniform1f(Name("u_inv_expand_factor"), m_fInvExpandFactor);
  }
}

void GLEyesLiquidFilter::SetCircle(float centerX, float centerY, float radius) {
  m_fCenterX = centerX;
  m_fCenterY = centerY;
  m_fRadius = radius;
}

void GLEyesLiquidFilter::SetScale(float scale) { m_fScale = scale; }

void GLEyesLiquidFilter::SetZoomDirection(bool shrink) { m_fZoomFactor = shrink ? -1.0f : 1.0f; }

void GLEyesLiquidFilter::SetSide(bool isLeft) { m_bIsLeft = isLeft; }

void GLEyesLiquidFilter::FilterMeshGrid(const float* positions, const float* texcoords,
                                        int32_t vertexCount, const uint16_t* indices,
                                        int32_t indexCount) {
  // No pixel lies inside a circle of radius 0, and 1 / radius would be sent as infinity.
  if (!(m_fRadius > 0.0f) || indexCount <= 0) return;
  // A NaN radius has already left above without a log, since no comparison with NaN is true. An
  // infinite radius passes that test and is stopped here.
  if (!std::isfinite(m_fRadius) || !std::isfinite(m_fCenterX) || !std::isfinite(m_fCenterY) ||
      !std::isfinite(m_fScale)) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::circle (%f, %f, %f) or scale %f is not finite, not drawn.",
            kClassName, "FilterMeshGrid", m_fCenterX, m_fCenterY, m_fRadius, m_fScale);
    return;
  }
  if (positions == nullptr || texcoords == nullptr || indices == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::vertex or index array is nullptr!", kClassName,
            "FilterMeshGrid");
    return;
  }
  // Walks the whole index list on the CPU for each draw, so its cost grows with the index count.
  if (!IsDrawableMesh(positions, texcoords, vertexCount, indices, indexCount)) {
    LV_LOGE(LV_TAG_EFFECT,
            "%s::%s::an index beyond the %d vertices or a non-finite vertex, not drawn.",
            kClassName, "FilterMeshGrid", vertexCount);
    return;
  }
  if (!IsEnableRender()) return;
  // The checks that can refuse the mesh are all done by now, so a refused call never binds the
  // target; from here on the path runs through to UnbindFBO.
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "FilterMeshGrid");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  // The two lists are parallel: each name takes the array at the same position.
  const char* const names[] = {Name("a_position"), Name("a_texcoord")};
  const float* const arrays[] = {positions, texcoords};
  DrawIndexedMesh(m_pRefProgram, names, arrays, 2, indices, indexCount, kClassName,
                  "FilterMeshGrid");
  UnbindFBO();
}

}  // namespace EffectEngine
