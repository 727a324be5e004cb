/*
 * Implements the whole life of a blend-layer filter once for both families: building the program,
 * checking and binding textures, setting uniforms and drawing. The stored program identifier leads
 * to a BlendProgramInfo, whose layer kind and mask count steer nearly every branch. Initialize has
 * to succeed first, since it decides on framebuffer fetch and sets the program that later steps
 * use. Filter calls then pass through RunDraw, which frames DrawCanvas or DrawMesh with target
 * binding and optional GL blending. Family-specific fields and hooks are reached by static cast
 * through Self().
 */
#include "service/filter/GLBlendLayerBaseFilter.h"

#include <GLES3/gl32.h>

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendColorLayerBaseFilter.h"
#include "service/filter/GLBlendImageLayerBaseFilter.h"

namespace ServiceEngine {

namespace {

// By mask count.
const char* const kCanvasRoutines[] = {"ProcessWholeCanvasNormal", "ProcessWholeCanvasWithMask",
                                       "ProcessWholeCanvasWithTwoMask"};
// Indexed by a clamped mask count; these names only label log output.
const char* const kMeshRoutines[] = {"ProcessMeshTriGridNormal", "ProcessMeshTriGridWithMask",
                                     "ProcessMeshTriGridWithTwoMask"};

// Keeps the count inside the three-entry name tables and the four-slot attribute array: -1 becomes
// 0 and 5 becomes 2.
int ClampMaskCount(int maskCount) { return maskCount < 0 ? 0 : (maskCount > 2 ? 2 : maskCount); }

const char* FamilyName(const BlendProgramInfo& info) {
  return info.bImageLayer ? "GLBlendImageLayerBaseFilter" : "GLBlendColorLayerBaseFilter";
}

}  // namespace

template <typename Family>
GLBlendLayerBaseFilter<Family>::GLBlendLayerBaseFilter(BlendProgram program)
    : m_eLayerProgram(program) {}

template <typename Family>
GLBlendLayerBaseFilter<Family>::~GLBlendLayerBaseFilter() = default;

template <typename Family>
const BlendProgramInfo& GLBlendLayerBaseFilter<Family>::LayerInfo() const {
  return GLBlendShaderText::GetProgramInfo(m_eLayerProgram);
}

template <typename Family>
bool GLBlendLayerBaseFilter<Family>::Initialize() {
  const BlendProgramInfo& info = LayerInfo();
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s:: m_pServiceContextRef is nullptr!", info.pClassName,
            "Initialize");
    return false;
  }
  // This must be settled before GetDefines runs, because BuildDefines adds the fetch define from
  // this flag. BindTextures and CheckTexture later use it to decide whether a source texture is
  // needed.
  m_bUseFBOFetch = false;
  if (!m_bForceDisableFBOFetch) {
    m_bUseFBOFetch = GLBlendShaderText::SupportsFramebufferFetch(m_pServiceContextRef);
  }
  // Cleared first so that a failed rebuild does not leave the previous program in place.
  m_pRefProgram = nullptr;
  // GetDefines is virtual, so the masked members contribute their channel types here. Blend mode,
  // channel types and m_bBlendAlpha therefore need their values before Initialize.
  if (GLBlendShaderText::RegisterProgram(m_pServiceContextRef, m_eLayerProgram, GetDefines()) ==
      nullptr) {
    return false;
  }
  // The base's registration finds the program just built under the same key, and fixes the
  // names by which the draws address its inputs.
  m_pRefProgram = RegisterProgram(info.pFilterKey, info.nVertexId, info.nFragmentId, "", "");
  return m_pRefProgram != nullptr;
}

template <typename Family>
std::string GLBlendLayerBaseFilter<Family>::GetDefines() {
  return BuildDefines(0, 0);
}

template <typename Family>
std::string GLBlendLayerBaseFilter<Family>::BuildDefines(int32_t maskChannelType,
                                                         int32_t extraMaskChannelType) const {
  const BlendProgramInfo& info = LayerInfo();
  ServiceContext* context = m_pServiceContextRef;
  // Options that do not apply are passed as empty strings, which keeps the list a fixed shape. A
  // channel type is looked up only for masks the program has, so the zeros from the unmasked
  // GetDefines go unused.
  return GLBlendShaderText::JoinDefines(
      {GLBlendShaderText::BlendModeDefine(context, info.bImageLayer, Self().m_nBlendMode),
       Self().RefinesMaterialColor() ? "REFINE_MATERIAL_COLOR" : "",
       info.nMaskCount >= 1
           ? GLBlendShaderText::MaskChannelDefine(context, "MASK_", maskChannelType)
           : "",
       info.nMaskCount >= 2
           ? GLBlendShaderText::MaskChannelDefine(context, "EXTRA_MASK_", extraMaskChannelType)
           : "",
       Self().m_bBlendAlpha ? "BLEND_ALPHA" : "",
       m_bUseFBOFetch ? GLBlendShaderText::FramebufferFetchDefine(context) : ""});
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::BindTextures() {
  const BlendProgramInfo& info = LayerInfo();
  GLProgram* program = m_pRefProgram;
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(program, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  }
  // Layer textures start at unit 1 even when framebuffer fetch leaves the source unbound. An image
  // layer with two masks gets material 1, mask 2 and extra mask 3; a colour layer with two masks
  // gets 1 and 2.
  GLenum unit = GL_TEXTURE1;
  if (info.bImageLayer) {
    BindTextureToSampler(program, unit++, m_pMaterialTextures[0], "s_material_texture");
  }
  if (info.nMaskCount >= 1) {
    BindTextureToSampler(program, unit++, m_pMaskTextures[0], "s_mask_texture");
  }
  if (info.nMaskCount >= 2) {
    BindTextureToSampler(program, unit, m_pMaskTextures[1], "s_extra_mask_texture");
  }
}

template <typename Family>
bool GLBlendLayerBaseFilter<Family>::CheckTexture() {
  const BlendProgramInfo& info = LayerInfo();
  if (!m_bUseFBOFetch && m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. Src Texture is nullptr!", info.pClassName,
            "CheckTexture");
    return false;
  }
  // A colour layer passes the material test automatically, and a program without masks skips the
  // loop. One message covers whichever of these textures is absent.
  bool present = !info.bImageLayer || m_pMaterialTextures[0] != nullptr;
  for (int i = 0; i < info.nMaskCount; ++i) present = present && m_pMaskTextures[i] != nullptr;
  if (present) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. %s Texture is nullptr!", info.pClassName,
          "CheckTexture", info.pMissingTextures);
  return false;
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  GLBaseFilter::SetUniforms(program);
  Self().SetLayerUniforms(program);
}

template <typename Family>
template <typename Draw>
void GLBlendLayerBaseFilter<Family>::RunDraw(const char* operation, Draw&& draw) {
  // Read once so that enabling and disabling stay paired for this draw. The BLEND_ALPHA define
  // comes from the same field at build time, so the field should keep the value it had then.
  const bool blendAlpha = Self().m_bBlendAlpha;
  // Returning here comes before any blend state is touched, so there is nothing to undo.
  if (!BeginTargetDraw(LayerInfo().pClassName, operation)) return;
  if (blendAlpha) {
    glEnable(GL_BLEND);
    // Output is source times alpha plus target times one minus alpha: a source of 1.0 with alpha
    // 0.25 over 0.2 gives 0.25 + 0.15 = 0.4.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  draw(m_pRefProgram);
  // Blending ends switched off whatever its state was before the call, while the blend function
  // stays as set above.
  if (blendAlpha) glDisable(GL_BLEND);
  UnbindFBO();
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::FilterWholeCanvasToFBO() {
  RunDraw("FilterWholeCanvasToFBO",
          [this](GLProgram* program) { DrawCanvas(program, LayerInfo().nMaskCount); });
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::FilterMesh(const float* const* arrays,
                                                const uint16_t* indices, int32_t indexCount) {
  // Capturing by reference is sound because RunDraw invokes the lambda before it returns.
  RunDraw("FilterMeshTriGrid", [&](GLProgram* program) {
    DrawMesh(program, arrays, LayerInfo().nMaskCount, indices, indexCount);
  });
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::FilterMesh(GLVertexBufferObject* const* buffers,
                                                GLElementBuffer* elementBuffer) {
  RunDraw("FilterMeshTriGrid", [&](GLProgram* program) {
    DrawMesh(program, buffers, LayerInfo().nMaskCount, elementBuffer);
  });
}

// Returns how many entries of `names` were filled; the rest stay uninitialised. The order is a
// contract with the arrays built by the family classes. An image layer with one mask yields
// position, material and mask, so 3.
template <typename Family>
int GLBlendLayerBaseFilter<Family>::InputNames(int maskCount, const char* (&names)[4]) const {
  int count = 0;
  names[count++] = ShaderName("a_position");
  if (LayerInfo().bImageLayer) names[count++] = ShaderName("a_material_texcoord");
  if (maskCount >= 1) names[count++] = ShaderName("a_mask_texcoord");
  if (maskCount >= 2) names[count++] = ShaderName("a_extra_mask_texcoord");
  return count;
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::DrawCanvas(GLProgram* program, int maskCount) {
  maskCount = ClampMaskCount(maskCount);
  const char* names[4];
  const int count = InputNames(maskCount, names);
  // The position name goes separately and the remaining names are texture coordinates. A colour
  // layer without masks has count 1 and so passes 0 of them.
  DrawCanvasQuad(program, names[0], names + 1, count - 1, kCanvasRoutines[maskCount]);
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::ProcessWholeCanvasNormal(GLProgram* program) {
  DrawCanvas(program, 0);
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::ProcessWholeCanvasWithMask(GLProgram* program) {
  DrawCanvas(program, 1);
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::ProcessWholeCanvasWithTwoMask(GLProgram* program) {
  DrawCanvas(program, 2);
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::DrawMesh(GLProgram* program, const float* const* arrays,
                                              int maskCount, const uint16_t* indices,
                                              int32_t indexCount) {
  maskCount = ClampMaskCount(maskCount);
  const char* names[4];
  const int count = InputNames(maskCount, names);
  // The same count bounds both `names` and `arrays`, so the caller's array needs at least that
  // many entries.
  DrawIndexedMesh(program, names, arrays, count, indices, indexCount, FamilyName(LayerInfo()),
                  kMeshRoutines[maskCount]);
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::DrawMesh(GLProgram* program,
                                              GLVertexBufferObject* const* buffers, int maskCount,
                                              GLElementBuffer* elementBuffer) {
  maskCount = ClampMaskCount(maskCount);
  const char* names[4];
  const int count = InputNames(maskCount, names);
  DrawIndexedMesh(program, names, buffers, count, elementBuffer, FamilyName(LayerInfo()),
                  kMeshRoutines[maskCount]);
}

// The member definitions live in this source file, so other translation units link against these
// two instantiations. Both family headers are included above because Self() and the field accesses
// need the complete derived types. A further family would need its own line here.
template class GLBlendLayerBaseFilter<GLBlendColorLayerBaseFilter>;
template class GLBlendLayerBaseFilter<GLBlendImageLayerBaseFilter>;

}  // namespace ServiceEngine
