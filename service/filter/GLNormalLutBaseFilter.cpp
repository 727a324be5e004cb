/*
 * Builds and feeds the program that recolours pixels through a look-up image. Initialize first
 * settles whether the frame is read by framebuffer fetch, then chooses shader ids, key and text by
 * layout and mask count. GetDefines, CheckTexture and BindTextures read the same stored fetch
 * decision, so the defines, the required textures and the bound samplers agree. Subclasses supply
 * the mask count, the key suffix and the mask channels.
 */
#include "service/filter/GLNormalLutBaseFilter.h"

#include <map>

#include "config/log/Log.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/ShaderTable.h"

namespace ServiceEngine {

namespace {

constexpr int kLayoutCount = 4;

// Indexed by m_nLutType, so the order has to follow NormalLutType; the fragment ids in each row of
// kShaderIds follow it too.
const char* const kLayoutStems[kLayoutCount] = {"NORMAL_LUT_64_64", "NORMAL_LUT_512_512",
                                                "NORMAL_LUT_256_16", "NORMAL_LUT_1024_32"};

// The second numbers of the shader file names, by mask count; the face-parsing form has its
// own vertex stage and shares the two-mask fragment stages.
struct LutShaderIds {
  uint32_t nVertexId;
  uint32_t aFragmentIds[kLayoutCount];
};
// The row is the mask count: none, one, two.
const LutShaderIds kShaderIds[] = {
    {709918717u, {4013573580u, 806420095u, 874674584u, 2355250105u}},
    {890457879u, {1012292946u, 1092303371u, 4221902112u, 580344819u}},
    {3227473558u, {1374565013u, 1077561963u, 1465155923u, 3425966314u}},
};
constexpr uint32_t kFaceParsingVertexId = 1116951153u;

std::string Line(const char* name, int value) {
  return std::string("#define ") + name + " " + std::to_string(value) + "\n";
}

std::string EmbeddedText(const char* name) {
  const char* text = ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

// Both sides have to match: 512 x 512 gives kNormalLut512x512, while 512 x 256 falls through to
// kNormalLut64x64.
NormalLutType GetNormalLutType(int32_t width, int32_t height) {
  if (width == 512 && height == 512) return kNormalLut512x512;
  if (width == 256 && height == 16) return kNormalLut256x16;
  if (width == 1024 && height == 32) return kNormalLut1024x32;
  return kNormalLut64x64;
}

GLNormalLutBaseFilter::GLNormalLutBaseFilter() = default;

GLNormalLutBaseFilter::~GLNormalLutBaseFilter() = default;

// The face-parsing form counts two masks, so its messages appear under the two-mask name.
const char* GLNormalLutBaseFilter::LogName() const {
  switch (MaskCount()) {
    case 0:
      return "GLNormalLutFilter";
    case 1:
      return "GLNormalLutWithMaskFilter";
    default:
      return "GLNormalLutWithTwoMaskFilter";
  }
}

bool GLNormalLutBaseFilter::Initialize() {
  if (!HasServiceContext(LogName())) return false;
  m_bUseFBOFetch =
      !m_bForceDisableFBOFetch && GLBlendShaderText::SupportsFramebufferFetch(m_pServiceContextRef);
  // The layout indexes the stem and id tables below, so a value outside 0 to 3 stops here.
  // Clearing the pointer keeps a program from an earlier Initialize from staying in use under the
  // new setting.
  if (m_nLutType < 0 || m_nLutType >= kLayoutCount) {
    m_pRefProgram = nullptr;
    return false;
  }
  const int maskCount = MaskCount();
  // A count outside 0 to 2 takes the nearest row, which keeps the index inside the table.
  const LutShaderIds& ids = kShaderIds[maskCount < 0 ? 0 : (maskCount > 2 ? 2 : maskCount)];
  const uint32_t vertexId = MapsExtraMask() ? kFaceParsingVertexId : ids.nVertexId;
  const uint32_t fragmentId = ids.aFragmentIds[m_nLutType];

  // These lines go in front of both the vertex and the fragment text, so the two stages are built
  // for the same mask inputs. The layout and the channel selectors go to the fragment stage alone.
  std::string inputs = Line("LUT_MASK_COUNT", maskCount);
  if (MapsExtraMask()) inputs += "#define LUT_MAP_EXTRA_MASK\n";
  std::string selectors;
  GLProgramService* programs = m_pServiceContextRef->GetGLProgramService();
  // Static because the reference below refers to it when there is no program service; the selector
  // blocks are then built from an empty table.
  static const std::map<int32_t, std::string> kNoTable;
  const std::map<int32_t, std::string>& table =
      programs != nullptr ? programs->m_mapChannelTypeDefine : kNoTable;
  if (maskCount >= 1) {
    selectors += GLBlendShaderText::ChannelSelectorBlock("MASK_", "LUT_MASK_VALUE", table);
  }
  if (maskCount >= 2) {
    selectors +=
        GLBlendShaderText::ChannelSelectorBlock("EXTRA_MASK_", "LUT_EXTRA_MASK_VALUE", table);
  }
  // Layout 1 in the one-mask member gives the key NORMAL_LUT_512_512_WITH_MASK.
  const std::string filterKey = std::string(kLayoutStems[m_nLutType]) + KeySuffix();
  m_pRefProgram = RegisterProgram(
      filterKey.c_str(), MakeIdPairKey(kShaderFileIdPrefix, vertexId),
      MakeIdPairKey(kShaderFileIdPrefix, fragmentId), inputs + EmbeddedText("NormalLut_vertex"),
      Line("LUT_LAYOUT", m_nLutType) + inputs + selectors + EmbeddedText("NormalLut_fragment"));
  return m_pRefProgram != nullptr;
}

// Reads the fetch decision that Initialize stores before it registers the program. The mask
// channels become part of the program here, which is why they have to be set before Initialize.
std::string GLNormalLutBaseFilter::GetDefines() {
  const std::string fetch =
      m_bUseFBOFetch ? GLBlendShaderText::FramebufferFetchDefine(m_pServiceContextRef) : "";
  switch (MaskCount()) {
    case 0:
      return fetch;
    case 1:
      return GLBlendShaderText::JoinDefines(
          {GLBlendShaderText::MaskChannelDefine(m_pServiceContextRef, "MASK_", MaskChannel()),
           fetch});
    default:
      return GLBlendShaderText::JoinDefines(
          {GLBlendShaderText::MaskChannelDefine(m_pServiceContextRef, "MASK_", MaskChannel()),
           GLBlendShaderText::MaskChannelDefine(m_pServiceContextRef, "EXTRA_MASK_",
                                                ExtraMaskChannel()),
           fetch});
  }
}

void GLNormalLutBaseFilter::BindTextures() {
  // With framebuffer fetch the shader takes the pixel from the target itself, so no source is
  // bound. The other textures keep their units either way.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaterialTextures[0], "s_lut_texture");
  if (MaskCount() >= 1) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaskTextures[0], "s_mask_texture");
  }
  if (MaskCount() >= 2) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaskTextures[1], "s_extra_mask_texture");
  }
}

void GLNormalLutBaseFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  GLBaseFilter::SetUniforms(program);
  program->SetUniform1f(ShaderName("u_alpha"), m_fAlpha);
}

bool GLNormalLutBaseFilter::CheckTexture() {
  if (!m_bUseFBOFetch && m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. Src Texture is nullptr!", LogName(),
            "CheckTexture");
    return false;
  }
  const int maskCount = MaskCount();
  const bool missing = m_pMaterialTextures[0] == nullptr ||
                       (maskCount >= 1 && m_pMaskTextures[0] == nullptr) ||
                       (maskCount >= 2 && m_pMaskTextures[1] == nullptr);
  if (missing) {
    // Names the whole set the member needs, not the one that is absent: with one mask the text is
    // Lut/Mask even when only the mask is null.
    static const char* const kMissing[] = {"Lut", "Lut/Mask", "Lut/Mask/ExtraMask"};
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. %s Texture is nullptr!", LogName(),
            "CheckTexture", kMissing[maskCount < 0 ? 0 : (maskCount > 2 ? 2 : maskCount)]);
    return false;
  }
  return true;
}

}  // namespace ServiceEngine
