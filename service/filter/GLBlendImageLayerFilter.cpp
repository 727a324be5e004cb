#include "service/filter/GLBlendImageLayerFilter.h"

#include "service/filter/GLBlendLayerDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr char kPlainName[] = "GLBlendImageLayerFilter";
// The ROI members log under the name of the filter they derive from.
constexpr char kMaskName[] = "GLBlendImageLayerWithMaskFilter";
constexpr char kTwoMaskName[] = "GLBlendImageLayerWithTwoMaskFilter";

}  // namespace

// ---- GLBlendImageLayerFilter ----

GLBlendImageLayerFilter::GLBlendImageLayerFilter() = default;

GLBlendImageLayerFilter::~GLBlendImageLayerFilter() = default;

bool GLBlendImageLayerFilter::Initialize() {
  return InitializeBlendProgram(BlendProgram::kImageLayer, kPlainName);
}

std::string GLBlendImageLayerFilter::GetDefines() { return BuildDefines(0, 0, 0); }

void GLBlendImageLayerFilter::BindTextures() { BindLayerTextures(0); }

void GLBlendImageLayerFilter::SetUniforms(GLProgram* program) { SetImageLayerUniforms(program); }

bool GLBlendImageLayerFilter::CheckTexture() {
  return CheckLayerTextures(kPlainName, 0, "Material");
}

void GLBlendImageLayerFilter::FilterWholeCanvasToFBO() {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kPlainName, "FilterWholeCanvasToFBO",
                        [this](GLProgram* program) { ProcessWholeCanvasNormal(program); });
}

void GLBlendImageLayerFilter::FilterMeshTriGrid(const float* positions, const float* materialCoords,
                                                const float*, const float*, const uint16_t* indices,
                                                int32_t indexCount) {
  GLBlendLayerDraw::Run(
      *this, m_bBlendAlpha, kPlainName, "FilterMeshTriGrid", [&](GLProgram* program) {
        ProcessMeshTriGridNormal(program, positions, materialCoords, indices, indexCount);
      });
}

void GLBlendImageLayerFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                                GLVertexBufferObject* materialBuffer,
                                                GLVertexBufferObject*, GLVertexBufferObject*,
                                                GLElementBuffer* elementBuffer) {
  GLBlendLayerDraw::Run(
      *this, m_bBlendAlpha, kPlainName, "FilterMeshTriGrid", [&](GLProgram* program) {
        ProcessMeshTriGridNormal(program, positionBuffer, materialBuffer, elementBuffer);
      });
}

// ---- GLBlendImageLayerWithMaskFilter ----

GLBlendImageLayerWithMaskFilter::GLBlendImageLayerWithMaskFilter() = default;

GLBlendImageLayerWithMaskFilter::~GLBlendImageLayerWithMaskFilter() = default;

bool GLBlendImageLayerWithMaskFilter::Initialize() {
  return InitializeBlendProgram(BlendProgram::kImageLayerWithMask, kMaskName);
}

std::string GLBlendImageLayerWithMaskFilter::GetDefines() {
  return BuildDefines(1, m_nMaskChannelType, 0);
}

void GLBlendImageLayerWithMaskFilter::BindTextures() { BindLayerTextures(1); }

void GLBlendImageLayerWithMaskFilter::SetUniforms(GLProgram* program) {
  SetImageLayerUniforms(program);
}

bool GLBlendImageLayerWithMaskFilter::CheckTexture() {
  return CheckLayerTextures(kMaskName, 1, "Material/Mask");
}

void GLBlendImageLayerWithMaskFilter::FilterWholeCanvasToFBO() {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kMaskName, "FilterWholeCanvasToFBO",
                        [this](GLProgram* program) { ProcessWholeCanvasWithMask(program); });
}

void GLBlendImageLayerWithMaskFilter::FilterMeshTriGrid(const float* positions,
                                                        const float* materialCoords,
                                                        const float* maskCoords, const float*,
                                                        const uint16_t* indices,
                                                        int32_t indexCount) {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kMaskName, "FilterMeshTriGrid",
                        [&](GLProgram* program) {
                          ProcessMeshTriGridWithMask(program, positions, materialCoords, maskCoords,
                                                     indices, indexCount);
                        });
}

void GLBlendImageLayerWithMaskFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                                        GLVertexBufferObject* materialBuffer,
                                                        GLVertexBufferObject* maskBuffer,
                                                        GLVertexBufferObject*,
                                                        GLElementBuffer* elementBuffer) {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kMaskName, "FilterMeshTriGrid",
                        [&](GLProgram* program) {
                          ProcessMeshTriGridWithMask(program, positionBuffer, materialBuffer,
                                                     maskBuffer, elementBuffer);
                        });
}

// ---- GLBlendImageLayerWithTwoMaskFilter ----

GLBlendImageLayerWithTwoMaskFilter::GLBlendImageLayerWithTwoMaskFilter() = default;

GLBlendImageLayerWithTwoMaskFilter::~GLBlendImageLayerWithTwoMaskFilter() = default;

bool GLBlendImageLayerWithTwoMaskFilter::Initialize() {
  return InitializeBlendProgram(BlendProgram::kImageLayerWithTwoMask, kTwoMaskName);
}

std::string GLBlendImageLayerWithTwoMaskFilter::GetDefines() {
  return BuildDefines(2, m_nMaskChannelType, m_nExtraMaskChannelType);
}

void GLBlendImageLayerWithTwoMaskFilter::BindTextures() { BindLayerTextures(2); }

void GLBlendImageLayerWithTwoMaskFilter::SetUniforms(GLProgram* program) {
  SetImageLayerUniforms(program);
}

bool GLBlendImageLayerWithTwoMaskFilter::CheckTexture() {
  return CheckLayerTextures(kTwoMaskName, 2, "Material/Mask/ExtraMask");
}

void GLBlendImageLayerWithTwoMaskFilter::FilterWholeCanvasToFBO() {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kTwoMaskName, "FilterWholeCanvasToFBO",
                        [this](GLProgram* program) { ProcessWholeCanvasWithTwoMask(program); });
}

void GLBlendImageLayerWithTwoMaskFilter::FilterMeshTriGrid(
    const float* positions, const float* materialCoords, const float* maskCoords,
    const float* extraMaskCoords, const uint16_t* indices, int32_t indexCount) {
  GLBlendLayerDraw::Run(
      *this, m_bBlendAlpha, kTwoMaskName, "FilterMeshTriGrid", [&](GLProgram* program) {
        ProcessMeshTriGridWithTwoMask(program, positions, materialCoords, maskCoords,
                                      extraMaskCoords, indices, indexCount);
      });
}

void GLBlendImageLayerWithTwoMaskFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                                           GLVertexBufferObject* materialBuffer,
                                                           GLVertexBufferObject* maskBuffer,
                                                           GLVertexBufferObject* extraMaskBuffer,
                                                           GLElementBuffer* elementBuffer) {
  GLBlendLayerDraw::Run(*this, m_bBlendAlpha, kTwoMaskName, "FilterMeshTriGrid",
                        [&](GLProgram* program) {
                          ProcessMeshTriGridWithTwoMask(program, positionBuffer, materialBuffer,
                                                        maskBuffer, extraMaskBuffer, elementBuffer);
                        });
}

// ---- GLBlendImageLayerWithRoiMaskFilter ----

GLBlendImageLayerWithRoiMaskFilter::GLBlendImageLayerWithRoiMaskFilter() = default;

GLBlendImageLayerWithRoiMaskFilter::~GLBlendImageLayerWithRoiMaskFilter() = default;

bool GLBlendImageLayerWithRoiMaskFilter::Initialize() {
  return InitializeBlendProgram(BlendProgram::kImageLayerWithRoiMask, kMaskName);
}

void GLBlendImageLayerWithRoiMaskFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  SetImageLayerUniforms(program);
  program->SetUniformMatrix3fv(ShaderName("u_mvpMaskMatrix"), 1, false, m_fMaskMatrix);
}

// ---- GLBlendImageLayerWithFaceParsingRoiMaskFilter ----

GLBlendImageLayerWithFaceParsingRoiMaskFilter::GLBlendImageLayerWithFaceParsingRoiMaskFilter() =
    default;

GLBlendImageLayerWithFaceParsingRoiMaskFilter::~GLBlendImageLayerWithFaceParsingRoiMaskFilter() =
    default;

bool GLBlendImageLayerWithFaceParsingRoiMaskFilter::Initialize() {
  return InitializeBlendProgram(BlendProgram::kImageLayerWithFaceParsingRoiMask, kMaskName);
}

void GLBlendImageLayerWithFaceParsingRoiMaskFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  SetImageLayerUniforms(program);
  program->SetUniformMatrix3fv(ShaderName("u_mvpMaskMatrix"), 1, true, m_fMaskMatrix);
}

// ---- GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter ----

GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter::
    GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter() = default;

GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter::
    ~GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter() = default;

bool GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter::Initialize() {
  return InitializeBlendProgram(BlendProgram::kImageLayerWithFaceParsingRoiTwoMask, kTwoMaskName);
}

void GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  SetImageLayerUniforms(program);
  program->SetUniformMatrix3fv(ShaderName("u_mvpMaskMatrix"), 1, true, m_fMaskMatrix);
}

}  // namespace ServiceEngine
