#include "service/filter/GLBlendColorLayerFilter.h"

#include "service/filter/GLBlendLayerDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr char kPlainName[] = "GLBlendColorLayerFilter";
constexpr char kMaskName[] = "GLBlendColorLayerWithMaskFilter";
// The ROI member logs under the two-mask filter's name.
constexpr char kTwoMaskName[] = "GLBlendColorLayerWithTwoMaskFilter";

}  // namespace

// ---- GLBlendColorLayerFilter ----

GLBlendColorLayerFilter::GLBlendColorLayerFilter() = default;

GLBlendColorLayerFilter::~GLBlendColorLayerFilter() = default;

bool GLBlendColorLayerFilter::Initialize() {
  return InitializeBlendProgram(BlendProgram::kColorLayer, kPlainName);
}

std::string GLBlendColorLayerFilter::GetDefines() { return BuildDefines(0, 0, 0); }

void GLBlendColorLayerFilter::BindTextures() { BindLayerTextures(0); }

void GLBlendColorLayerFilter::SetUniforms(GLProgram* program) { SetColorLayerUniforms(program); }

bool GLBlendColorLayerFilter::CheckTexture() { return CheckLayerTextures(kPlainName, 0, ""); }

void GLBlendColorLayerFilter::FilterWholeCanvasToFBO() {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kPlainName, "FilterWholeCanvasToFBO",
                        [this](GLProgram* program) { ProcessWholeCanvasNormal(program); });
}

void GLBlendColorLayerFilter::FilterMeshTriGrid(const float* positions, const float*, const float*,
                                                const uint16_t* indices, int32_t indexCount) {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kPlainName, "FilterMeshTriGrid",
                        [&](GLProgram* program) {
                          ProcessMeshTriGridNormal(program, positions, indices, indexCount);
                        });
}

void GLBlendColorLayerFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                                GLVertexBufferObject*, GLVertexBufferObject*,
                                                GLElementBuffer* elementBuffer) {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kPlainName, "FilterMeshTriGrid",
                        [&](GLProgram* program) {
                          ProcessMeshTriGridNormal(program, positionBuffer, elementBuffer);
                        });
}

// ---- GLBlendColorLayerWithMaskFilter ----

GLBlendColorLayerWithMaskFilter::GLBlendColorLayerWithMaskFilter() = default;

GLBlendColorLayerWithMaskFilter::~GLBlendColorLayerWithMaskFilter() = default;

bool GLBlendColorLayerWithMaskFilter::Initialize() {
  return InitializeBlendProgram(BlendProgram::kColorLayerWithMask, kMaskName);
}

std::string GLBlendColorLayerWithMaskFilter::GetDefines() {
  return BuildDefines(1, m_nMaskChannelType, 0);
}

void GLBlendColorLayerWithMaskFilter::BindTextures() { BindLayerTextures(1); }

void GLBlendColorLayerWithMaskFilter::SetUniforms(GLProgram* program) {
  SetColorLayerUniforms(program);
}

bool GLBlendColorLayerWithMaskFilter::CheckTexture() {
  return CheckLayerTextures(kMaskName, 1, "Mask");
}

void GLBlendColorLayerWithMaskFilter::FilterWholeCanvasToFBO() {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kMaskName, "FilterWholeCanvasToFBO",
                        [this](GLProgram* program) { ProcessWholeCanvasWithMask(program); });
}

void GLBlendColorLayerWithMaskFilter::FilterMeshTriGrid(const float* positions,
                                                        const float* maskCoords, const float*,
                                                        const uint16_t* indices,
                                                        int32_t indexCount) {
  GLBlendLayerDraw::Run(
      *this, m_bBlendAlpha, kMaskName, "FilterMeshTriGrid", [&](GLProgram* program) {
        ProcessMeshTriGridWithMask(program, positions, maskCoords, indices, indexCount);
      });
}

void GLBlendColorLayerWithMaskFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                                        GLVertexBufferObject* maskBuffer,
                                                        GLVertexBufferObject*,
                                                        GLElementBuffer* elementBuffer) {
  GLBlendLayerDraw::Run(
      *this, m_bBlendAlpha, kMaskName, "FilterMeshTriGrid", [&](GLProgram* program) {
        ProcessMeshTriGridWithMask(program, positionBuffer, maskBuffer, elementBuffer);
      });
}

// ---- GLBlendColorLayerWithTwoMaskFilter ----

GLBlendColorLayerWithTwoMaskFilter::GLBlendColorLayerWithTwoMaskFilter() = default;

GLBlendColorLayerWithTwoMaskFilter::~GLBlendColorLayerWithTwoMaskFilter() = default;

bool GLBlendColorLayerWithTwoMaskFilter::Initialize() {
  return InitializeBlendProgram(BlendProgram::kColorLayerWithTwoMask, kTwoMaskName);
}

std::string GLBlendColorLayerWithTwoMaskFilter::GetDefines() {
  return BuildDefines(2, m_nMaskChannelType, m_nExtraMaskChannelType);
}

void GLBlendColorLayerWithTwoMaskFilter::BindTextures() { BindLayerTextures(2); }

void GLBlendColorLayerWithTwoMaskFilter::SetUniforms(GLProgram* program) {
  SetColorLayerUniforms(program);
}

bool GLBlendColorLayerWithTwoMaskFilter::CheckTexture() {
  return CheckLayerTextures(kTwoMaskName, 2, "Mask/ExtraMask");
}

void GLBlendColorLayerWithTwoMaskFilter::FilterWholeCanvasToFBO() {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kTwoMaskName, "FilterWholeCanvasToFBO",
                        [this](GLProgram* program) { ProcessWholeCanvasWithTwoMask(program); });
}

void GLBlendColorLayerWithTwoMaskFilter::FilterMeshTriGrid(const float* positions,
                                                           const float* maskCoords,
                                                           const float* extraMaskCoords,
                                                           const uint16_t* indices,
                                                           int32_t indexCount) {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kTwoMaskName, "FilterMeshTriGrid",
                        [&](GLProgram* program) {
                          ProcessMeshTriGridWithTwoMask(program, positions, maskCoords,
                                                        extraMaskCoords, indices, indexCount);
                        });
}

void GLBlendColorLayerWithTwoMaskFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                                           GLVertexBufferObject* maskBuffer,
                                                           GLVertexBufferObject* extraMaskBuffer,
                                                           GLElementBuffer* elementBuffer) {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kTwoMaskName, "FilterMeshTriGrid",
                        [&](GLProgram* program) {
                          ProcessMeshTriGridWithTwoMask(program, positionBuffer, maskBuffer,
                                                        extraMaskBuffer, elementBuffer);
                        });
}

// ---- GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing ----

GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing::
    GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing() = default;

GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing::
    ~GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing() = default;

bool GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing::Initialize() {
  return InitializeBlendProgram(BlendProgram::kColorLayerWithTwoMaskRoiFaceParsing, kTwoMaskName);
}

void GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  SetColorLayerUniforms(program);
  // Transposed: the member's row order becomes the shading language's column order.
  program->SetUniformMatrix3fv(ShaderName("u_mvpMaskMatrix"), 1, true, m_fMaskMatrix);
}

}  // namespace ServiceEngine
