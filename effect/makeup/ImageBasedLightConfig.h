#pragma once
// The three records of the image-based-light material: its feature switches, its material and
// light parameters, and one texture descriptor per texture kind. The image-based-light cell
// owns them and shares the switches and parameters with its GL filter. Their JSON forms are
// the "SwitchOpt", "Parameters" and "Samplers" keys of the cell's "IBL" object; the readers
// and writers below take that object. Log lines start with the cell's name, tag "EffectEngine".

#include <GLES3/gl32.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"

namespace ServiceEngine {
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

// The value of a sampler's "Name"; also the order of the descriptor and texture tables.
enum IBLTextureKind : int32_t {
  kIBLTextureDFG = 0,              // split-sum look-up table of the specular BRDF
  kIBLTexturePrefilterEnvMap = 1,  // prefiltered environment panorama
  kIBLTextureIrrandianceMap = 2,
  kIBLTextureBump = 3,  // tangent-space normal map
  kIBLTextureRoughness = 4,
  kIBLTextureMetallic = 5,
  kIBLTextureAO = 6,
  kIBLTextureDiffuse = 7,
  kIBLTextureRainBow = 8,
  kIBLTextureGlitterMask = 9,
  kIBLTextureOpacity = 10,
  kIBLTexturePBR = 11,  // red roughness, green metallic, blue ambient occlusion
};
constexpr int32_t kIBLTextureKindCount = 12;

struct SIBLSwitchOption {
  // The count of direction-light positions, set when the filter is built.
  int32_t m_nDirectionLightNum = 0;
  bool m_bEnableScatter = false;
  bool m_bFlipPanoTexCoord = false;
  float m_fIBLMaxMipLevel = 0.0f;  // stored and written back only
  bool m_bUseDiffuseTex = false;
  bool m_bUseOpacityTex = false;
  bool m_bUsePBRTex = false;  // overrides the three switches below
  bool m_bUseRoughnessTex = false;
  bool m_bUseMetallicTex = false;
  bool m_bUseAOTex = false;
  bool m_bEnableClearCoat = false;  // only with lights
  bool m_bEnableIrrandiance = false;
  bool m_bEnableGlitter = false;

  // What a present "SwitchOpt" starts from: no lights, every switch off, maximum mip level 5.
  void Reset();
};

struct SIBLParam {
  float m_aViewPos[3] = {0.0f, 0.0f, 0.0f};
  // Each vector is the direction the light travels in.
  std::vector<std::array<float, 3>> m_vecDirLightPositions;
  // (r, g, b, a); the radiance is rgb * a.
  std::vector<std::array<float, 4>> m_vecDirLightColors;
  float m_fLightingSpecularAlpha = 0.0f;
  float m_fBumpTextureAlpha = 0.0f;
  float m_aBaseColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_fRoughness = 0.0f;
  float m_fMetallic = 0.0f;
  float m_fAODegree = 0.0f;
  float m_fAOTextureAlpha = 0.0f;
  float m_fReflectance = 0.0f;
  float m_fClearCoatRoughness = 0.0f;  // 0..1 for a clear-coat roughness of 0.089..0.6
  float m_fClearCoat = 0.0f;
  float m_fEnvMapRotate = 0.0f;  // degrees about the vertical axis
  float m_fIBLLuminance = 0.0f;
  float m_aIBLSH[27] = {};  // nine RGB coefficients
  float m_aGlitterScale[3] = {0.0f, 0.0f, 0.0f};
  float m_aGlitterDepth[3] = {0.0f, 0.0f, 0.0f};
  float m_fGlitterIntensity = 0.0f;

  // What a present "Parameters" starts from: all zero, no lights, specular alpha 1.
  void Reset();
};

struct SIBLSampler {
  IBLTextureKind m_eName = kIBLTextureDFG;
  bool m_bMipmap = false;
  int32_t m_nMipmapMode = 0;  // stored and written back only
  int32_t m_nMinLOD = 0;
  int32_t m_nMaxLOD = 0;
  int32_t m_nMipmapNum = 0;  // levels of the chain, level 0 included
  GLenum m_eWrapS = GL_REPEAT;
  GLenum m_eWrapT = GL_REPEAT;
  GLenum m_eWrapR = GL_REPEAT;  // stored and written back only
  GLenum m_eMinFilter = GL_LINEAR;
  GLenum m_eMagFilter = GL_LINEAR;
  bool m_bNeedFlip = true;
  std::string m_strPath;      // as the configuration writes it
  std::string m_strFullPath;  // effect directory + m_strPath
};

using IBLSamplerTable = std::map<IBLTextureKind, SIBLSampler>;
using IBLTextureTable = std::map<IBLTextureKind, std::shared_ptr<ServiceEngine::GLTexture>>;

// The kind of a "Name"; -1 for any other text.
int32_t TextureKindFromName(const std::string& name);
// "" for a value outside the kinds.
const char* TextureKindToName(int32_t kind);
// One of the six filter names, compared exactly; any other text gives
// GL_NEAREST_MIPMAP_LINEAR with `mipmap`, GL_LINEAR without.
GLenum FilterFromName(const std::string& name, bool mipmap);
// "LINEAR" for an enum outside the six.
const char* FilterToName(GLenum filter);

// "SwitchOpt" of `ibl`, when present: the record (created when null) reset, then the keys
// that are there.
void ReadSwitchOption(const LVCore::lv_json& ibl, std::shared_ptr<SIBLSwitchOption>& option);
void WriteSwitchOption(const SIBLSwitchOption& option, LVCore::lv_json& ibl);
// "Parameters" of `ibl`, when present, likewise. Lists and arrays are read with the widths of
// their fields; an array with too few numbers keeps its field, with a log line.
void ReadParam(const LVCore::lv_json& ibl, std::shared_ptr<SIBLParam>& param);
// Only the keys the switches make meaningful; the lights only for a light count above 0.
void WriteParam(const SIBLSwitchOption& option, const SIBLParam& param, LVCore::lv_json& ibl);
// "Samplers" of `ibl`, when present, merged into `samplers`: a later element of a kind
// replaces an earlier one, kinds not in the array keep their descriptors.
void ReadSamplers(const LVCore::lv_json& ibl, const std::string& directory,
                  IBLSamplerTable& samplers);
// "Samplers" for the kinds of `loaded` that have a descriptor, only when `loaded` is not
// empty. With `outputDirectory` not empty each file, and each further level of a mip-mapped
// one, is copied there under its relative path.
void WriteSamplers(const IBLSamplerTable& samplers, const IBLTextureTable& loaded,
                   LVCore::lv_json& ibl, const std::string& outputDirectory);

// The full path and the directory part of the relative path (up to and including its last
// "/") of the descriptor of `kind`; without one the path is the "material not set" notice
// and the directory is empty.
void GetSamplerPath(const IBLSamplerTable& samplers, int32_t kind, std::string& fullPath,
                    std::string& directory);
extern const char kIBLSamplerNotSetText[];

// The file of mip level `level` (>= 1) of a mip-mapped texture: the path up to and including
// its last "_", the level in decimal, then the path's extension from its last "." on.
// `stem` and `extension` are those two parts; false, with both empty, for a path without ".".
bool GetMipmapLevelParts(const std::string& path, std::string& stem, std::string& extension);
std::string MipmapLevelPath(const std::string& stem, int32_t level, const std::string& extension);

}  // namespace EffectEngine
