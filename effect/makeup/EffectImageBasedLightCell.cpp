/*
 * Renders a 3D model, lit by image-based light, into an offscreen material buffer, turned by the
 * head pose of a face. Read fills the options, parameters and sampler descriptions; Initialize
 * turns them into a loaded model, a float buffer with depth, a filter and textures, then binds the
 * textures to filter slots and builds the fixed matrices. RenderMaterial needs all of that: per
 * call it recomputes only the model and normal matrices. The option and parameter objects are
 * shared between reading, writing, filter setup and drawing, while the texture map owns the
 * textures whose raw pointers go to the filter.
 */
#include "effect/makeup/EffectImageBasedLightCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <memory>

#include "config/log/Log.h"
#include "effect/makeup/GLImageBasedLightFilter.h"
#include "service/core/FileManager.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/PoseEstimator.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "service/mesh3d/ObjectModel.h"

namespace EffectEngine {

namespace {

// Limit in both directions, about 23 degrees either way; RenderMaterial clamps only the third
// angle with it.
constexpr float kMaxRoll = 0.4f;  // radians about the view axis

// The first `count` numbers of the array `key`; fewer keep `values`, with a log line.
template <typename T>
void ReadNumbers(const LVCore::lv_json& object, const char* key, T* values, std::size_t count) {
  // An absent key is silent and leaves the defaults, while a value that is not an array raises a
  // type error from get_ref.
  const LVCore::lv_json* found = LVCore::JsonFind(object, key);
  if (found == nullptr) return;
  const auto& array = found->get_ref<const LVCore::lv_json::array_t&>();
  // Extra numbers are ignored and too few change nothing: one number for a two-number key keeps
  // both old values instead of mixing old and new.
  if (array.size() < count) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s::%s holds %d numbers, %d are needed; kept",
            "Read", key, static_cast<int>(array.size()), static_cast<int>(count));
    return;
  }
  // Numbers are collected here first, so a conversion that throws halfway leaves `values` as it
  // was. The array holds three, so `count` must not exceed 3.
  T read[3];
  for (std::size_t i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, float>) {
      read[i] = LVCore::JsonToCheckedFloat(array.at(i));
    } else {
      read[i] = LVCore::JsonToCheckedInt32(array.at(i));
    }
  }
  std::copy(read, read + count, values);
}

// How a level image of `format` is uploaded; false for a format the chain cannot take.
bool LevelFormat(ServiceEngine::ImageFormat format, GLint& internalFormat, GLenum& pixelFormat,
                 GLenum& type, int& channels) {
  switch (format) {
    case ServiceEngine::ImageFormat::RGBA:
      internalFormat = GL_RGBA, pixelFormat = GL_RGBA, type = GL_UNSIGNED_BYTE, channels = 4;
      return true;
    case ServiceEngine::ImageFormat::GRAY:
      internalFormat = GL_LUMINANCE, pixelFormat = GL_LUMINANCE, type = GL_UNSIGNED_BYTE;
      channels = 1;
      return true;
    case ServiceEngine::ImageFormat::RGB:
      internalFormat = GL_RGB, pixelFormat = GL_RGB, type = GL_UNSIGNED_BYTE, channels = 3;
      return true;
    case ServiceEngine::ImageFormat::RGBA_Float:
      internalFormat = GL_RGBA32F, pixelFormat = GL_RGBA, type = GL_FLOAT, channels = 4;
      return true;
    default:
      return false;
  }
}

// Pairs a loaded texture kind with the filter slot it goes to; the table in BindMaterialTextures
// is built from these.
struct SlotBinding {
  IBLTextureKind eKind;
  int nSlot;
};

}  // namespace

// Both objects exist from construction on, because Write, InitProcessFilter and RenderMaterial
// dereference them without a null check.
EffectImageBasedLightCell::EffectImageBasedLightCell()
    : m_pSwitchOption(std::make_shared<SIBLSwitchOption>()),
      m_pParam(std::make_shared<SIBLParam>()) {}

EffectImageBasedLightCell::~EffectImageBasedLightCell() = default;

// Without an "IBL" object only the base's keys are read and the members here keep their values.
// Changing the members does not rebuild GL objects: Initialize returns at once while m_bIsInit is
// set.
void EffectImageBasedLightCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  const LVCore::lv_json* ibl = LVCore::JsonFind(json, "IBL");
  if (ibl == nullptr) return;
  if (const LVCore::lv_json* path = LVCore::JsonFind(*ibl, "ModelPath")) {
    // Plain concatenation, so `directory` must already end in a separator: "a/b/" and "m.obj" give
    // "a/b/m.obj", but "a/b" would give "a/bm.obj".
    m_strModelPath = directory + path->get<std::string>();
  }
  ReadNumbers(*ibl, "PosEstimatorTrans", m_aModelTrans, 3);
  ReadNumbers(*ibl, "MaterialSize", m_aMaterialSize, 2);
  ReadSwitchOption(*ibl, m_pSwitchOption);
  ReadParam(*ibl, m_pParam);
  ReadSamplers(*ibl, directory, m_mapSamplers);
}

// The model path is written as a bare file name and the model is copied next to the output, so
// that Read can rebuild the full path from its directory argument. With an empty output directory
// the JSON is still written, but the model is not copied.
void EffectImageBasedLightCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  LVCore::lv_json ibl = LVCore::lv_json::object();
  const std::string modelName = ServiceEngine::FileManager::GetFileNameFromPath(m_strModelPath);
  ibl["ModelPath"] = modelName;
  if (!outputDirectory.empty() && !m_strModelPath.empty()) {
    ServiceEngine::FileManager::CopyFile(
        m_strModelPath, ServiceEngine::FileManager::WithTrailingSlash(outputDirectory) + modelName);
  }
  ibl["PosEstimatorTrans"] = {m_aModelTrans[0], m_aModelTrans[1], m_aModelTrans[2]};
  ibl["MaterialSize"] = {m_aMaterialSize[0], m_aMaterialSize[1]};
  WriteSwitchOption(*m_pSwitchOption, ibl);
  WriteParam(*m_pSwitchOption, *m_pParam, ibl);
  WriteSamplers(m_mapSamplers, m_mapTextures, ibl, outputDirectory);
  json["IBL"] = std::move(ibl);
  EffectBaseCell::Write(json, outputDirectory);
}

// Builds everything RenderMaterial needs and sets m_bIsInit only when all of it worked, so after a
// failure the next call starts again from the top. Once it has succeeded, further calls do
// nothing.
bool EffectImageBasedLightCell::Initialize() {
  if (m_bIsInit) return true;
  const int width = m_aMaterialSize[0];
  const int height = m_aMaterialSize[1];
  // Both sides must be at least 10: 10*10 passes, 9*512 does not. This also keeps the divisions by
  // width and height in InitMatrices away from zero.
  if (width <= 9 || height <= 9) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s::Invalid Material Size: %d*%d",
            "Initialize", width, height);
    return false;
  }
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  if (resources == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s::m_pServiceContextRef is nullptr",
            "Initialize");
    return false;
  }
  // A model that does not load leaves nothing to draw: the material shows its clear colour.
  m_pObjModel = std::make_shared<ServiceEngine::ObjectModel>(m_pServiceContextRef);
  m_pObjModel->Load(m_strModelPath, kModelImportFlags);

  m_pMaterialFBO = resources->GenIsolateFboAsSharedPtr(width, height, GL_RGBA32F);
  if (m_pMaterialFBO != nullptr) {
    // RenderMaterial draws with the depth test on, so the buffer needs a depth attachment; the
    // flag is set before CheckData and the first Bind.
    m_pMaterialFBO->m_bUseDepth = true;
    m_pMaterialFBO->CheckData();
  }
  // The filter comes first because InitSamplers clears its slots. Both steps run even if the first
  // fails, so one attempt logs the problems of both.
  const bool filterReady = InitProcessFilter();
  const bool samplersReady = InitSamplers();
  bool bound = false;
  if (filterReady && samplersReady && m_pMaterialFBO != nullptr) {
    // A trial bind, to find an unusable buffer now and not at the first draw. Afterwards
    // framebuffer 0 is bound, not whichever one was bound before the call.
    bound = m_pMaterialFBO->Bind();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  if (bound) {
    // Must be set before BindMaterialTextures, which returns without binding anything while the
    // flag is false.
    m_bIsInit = true;
    BindMaterialTextures();
    InitMatrices();
    return true;
  }
  if (m_pObjModel == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s::m_pObjModel is nullptr", "Initialize");
  }
  // Reached when the buffer could not be created and also when it exists but its trial bind
  // failed; the message is the same for both.
  if (filterReady && samplersReady) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s::m_pMaterialFBO is nullptr",
            "Initialize");
  }
  return false;
}

void EffectImageBasedLightCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
}

// Replaces the filter. The old one is dropped first, so a failure leaves m_pProcessFilter null,
// which the other methods check for.
bool EffectImageBasedLightCell::InitProcessFilter() {
  m_pProcessFilter.reset();
  auto filter = std::make_shared<GLImageBasedLightFilter>();
  filter->m_pServiceContextRef = m_pServiceContextRef;
  const std::size_t lights = m_pParam->m_vecDirLightPositions.size();
  // The light count follows the list of positions and must be stored before the options go to the
  // filter and it initialises. Three positions with two colours give a count of 3 and a log line,
  // not a failure.
  m_pSwitchOption->m_nDirectionLightNum = static_cast<int32_t>(lights);
  if (m_pParam->m_vecDirLightColors.size() < lights) {
    LV_LOGE(LV_TAG_EFFECT,
            "EffectImageBasedLightCell::%s::%d direction lights and %d colours; a light without "
            "a colour adds nothing",
            "InitProcessFilter", static_cast<int>(lights),
            static_cast<int>(m_pParam->m_vecDirLightColors.size()));
  }
  filter->SetSwitchOption(m_pSwitchOption.get());
  if (!filter->Initialize()) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s::m_pProcessFilter is nullptr.",
            "InitProcessFilter");
    return false;
  }
  filter->SetParam(m_pParam.get());
  m_pProcessFilter = std::move(filter);
  return true;
}

// Reloads every texture of the sampler map and then checks that those the switches ask for are
// there. A false result makes Initialize fail.
bool EffectImageBasedLightCell::InitSamplers() {
  // The filter must not keep pointers to textures that are given back now.
  if (m_pProcessFilter != nullptr) {
    // Covers slots 0 up to kSlotOpacity, so that must stay the highest slot number: a slot added
    // above it would keep a pointer to a released texture.
    for (int slot = 0; slot <= GLImageBasedLightFilter::kSlotOpacity; ++slot) {
      m_pProcessFilter->BindMaterial(nullptr, slot);
    }
  }
  m_mapTextures.clear();
  // With no samplers at all this succeeds before the checks for required textures below;
  // BindMaterialTextures then finds nothing to bind.
  if (m_mapSamplers.empty()) return true;
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  if (resources == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s::m_pServiceContextRef is nullptr",
            "InitSamplers");
    return false;
  }
  for (const auto& entry : m_mapSamplers) {
    const SIBLSampler& sampler = entry.second;
    std::shared_ptr<ServiceEngine::GLTexture> texture =
        resources->GenMaterialTextureAsSharedPtr(sampler.m_strFullPath, sampler.m_bNeedFlip);
    // A texture that does not load is left out of the map, so its key being present means a
    // non-null pointer. Whether its absence is an error is decided by the checks after the loop.
    if (texture == nullptr) continue;
    if (sampler.m_bMipmap) {
      std::string stem;
      std::string extension;
      int32_t levels = sampler.m_nMipmapNum;
      if (!GetMipmapLevelParts(sampler.m_strFullPath, stem, extension)) {
        LV_LOGE(LV_TAG_EFFECT,
                "EffectImageBasedLightCell::%s::%s has no extension; only its level 0 is loaded",
                "InitSamplers", sampler.m_strPath.c_str());
        // One level means that LoadMipmapLevels looks for no level images, as their names cannot
        // be formed; the generated chain is still made.
        levels = 1;
      }
      LoadMipmapLevels(texture.get(), sampler.m_nMinLOD, sampler.m_nMaxLOD, stem, extension,
                       levels, sampler.m_bNeedFlip);
    }
    if (texture->m_bIsValid) {
      // LoadMipmapLevels leaves no texture bound, hence the new bind. The fields set below mirror
      // the GL parameters and must change together with them. As a pooled texture is shared, the
      // last sampler set up for a file decides its wrapping and filtering.
      glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(sampler.m_eWrapS));
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(sampler.m_eWrapT));
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                      static_cast<GLint>(sampler.m_eMinFilter));
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                      static_cast<GLint>(sampler.m_eMagFilter));
      glBindTexture(GL_TEXTURE_2D, 0);
      texture->m_nWrapS = static_cast<int32_t>(sampler.m_eWrapS);
      texture->m_nWrapT = static_cast<int32_t>(sampler.m_eWrapT);
      texture->m_nMinFilter = static_cast<int32_t>(sampler.m_eMinFilter);
      texture->m_nMagFilter = static_cast<int32_t>(sampler.m_eMagFilter);
    }
    m_mapTextures[entry.first] = std::move(texture);
  }

  auto has = [this](IBLTextureKind kind) { return m_mapTextures.count(kind) != 0; };
  // These three are needed whatever the switches say. The result is collected, not returned at
  // once, so that all missing ones are logged together.
  bool basics = true;
  if (!has(kIBLTextureDFG)) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s:: Dfg texture is nullptr",
            "InitSamplers");
    basics = false;
  }
  if (!has(kIBLTexturePrefilterEnvMap)) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s:: PrefilterEnvMap texture is nullptr",
            "InitSamplers");
    basics = false;
  }
  if (!has(kIBLTextureBump)) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s:: Bump texture is nullptr",
            "InitSamplers");
    basics = false;
  }
  if (!basics) return false;

  const SIBLSwitchOption& option = *m_pSwitchOption;
  struct Needed {
    bool bSwitch;
    IBLTextureKind eKind;
    const char* pMessage;
  };
  // Each switch is checked by itself. With both the PBR and the roughness switch on, the roughness
  // texture must still have loaded, although BindMaterialTextures then binds only the PBR one. The
  // first missing texture ends the check.
  const Needed needed[] = {
      {option.m_bUseDiffuseTex, kIBLTextureDiffuse,
       "EffectImageBasedLightCell::%s:: Diffuse texture is nullptr"},
      {option.m_bUsePBRTex, kIBLTexturePBR, "EffectImageBasedLightCell::%s:: PBR texture is nullptr"},
      {option.m_bUseRoughnessTex, kIBLTextureRoughness,
       "EffectImageBasedLightCell::%s:: Roughness texture is nullptr"},
      {option.m_bUseMetallicTex, kIBLTextureMetallic,
       "EffectImageBasedLightCell::%s:: Metallic texture is nullptr"},
      {option.m_bUseAOTex, kIBLTextureAO, "EffectImageBasedLightCell::%s:: AO texture is nullptr"},
      {option.m_bEnableIrrandiance, kIBLTextureIrrandianceMap,
       "EffectImageBasedLightCell::%s:: IrrandianceMap texture is nullptr"},
  };
  for (const Needed& need : needed) {
    if (need.bSwitch && !has(need.eKind)) {
      LV_LOGE(LV_TAG_EFFECT, need.pMessage, "InitSamplers");
      return false;
    }
  }
  // Glitter needs both textures; printing both pointers shows which of the two is null.
  if (option.m_bEnableGlitter && (!has(kIBLTextureRainBow) || !has(kIBLTextureGlitterMask))) {
    auto pointer = [this](IBLTextureKind kind) -> void* {
      const auto it = m_mapTextures.find(kind);
      return it == m_mapTextures.end() ? nullptr : static_cast<void*>(it->second.get());
    };
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s:: Rainbow texture is %p",
            "InitSamplers", pointer(kIBLTextureRainBow));
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s:: GlitterMask texture is %p",
            "InitSamplers", pointer(kIBLTextureGlitterMask));
    return false;
  }
  if (option.m_bUseOpacityTex && !has(kIBLTextureOpacity)) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s:: Opacity texture is nullptr",
            "InitSamplers");
    return false;
  }
  return true;
}

// Makes the mipmap chain by generating it, then overwrites levels 1 to `count` - 1 with images of
// their own; level 0 is the texture as already loaded. A count of 5 reads levels 1 to 4. No
// texture is bound on return.
void EffectImageBasedLightCell::LoadMipmapLevels(ServiceEngine::GLTexture* texture,
                                                 int32_t minLOD, int32_t maxLOD,
                                                 const std::string& stem,
                                                 const std::string& extension, int32_t count,
                                                 bool flip) {
  if (texture == nullptr || texture->m_nTextureId == 0) {
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
  // A pooled texture is shared by every user of its file: its chain is made once.
  if (!texture->m_bMipmap) {
    // The LOD range is set only along with the chain, so a later sampler using the same texture
    // does not change it.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, static_cast<GLfloat>(minLOD));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, static_cast<GLfloat>(maxLOD));
    glGenerateMipmap(GL_TEXTURE_2D);
    texture->m_bMipmap = true;
  }
  if (count < 2) {
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  const ServiceEngine::PathService* paths =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetPathService() : nullptr;
  GLint previousAlignment = 4;
  GLint previousRowLength = 0;
  // Unpack settings are global GL state, so they are saved here and put back after the loop.
  // Alignment 1 is needed for tightly packed rows: an RGB row of 3 pixels has 9 bytes, and
  // alignment 4 would make GL step 12.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &previousRowLength);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int32_t level = 1; level < count; ++level) {
    const std::string name = MipmapLevelPath(stem, level, extension);
    const std::string path = paths != nullptr ? paths->GetTotalPathFromWholePaths(name) : name;
    // Falls back to the unresolved name when there is no path service or it finds no path.
    ServiceEngine::Image image(path.empty() ? name : path, flip);
    GLint internalFormat = 0;
    GLenum pixelFormat = 0;
    GLenum type = 0;
    int channels = 0;
    if (!image.IsValid() || !LevelFormat(image.m_eFormat, internalFormat, pixelFormat, type,
                                         channels)) {
      LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s::level %d of %s cannot be loaded",
              "LoadMipmapLevels", level, name.c_str());
      // Levels uploaded so far stay and the higher ones keep their previous contents. Leaving by
      // break, not return, matters: the unpack settings still have to be restored below.
      break;
    }
    // Pitches are bytes for 8-bit images and floats for float ones: in pixels either way.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, image.m_nStride[0] / channels);
    // Replaces the whole level with the image's own size and format. Sampling with a mipmap filter
    // needs a complete chain, so each image must halve the level before it, as 256*256, 128*128,
    // 64*64, and keep the same internal format.
    glTexImage2D(GL_TEXTURE_2D, level, internalFormat, image.m_nWidth, image.m_nHeight, 0,
                 pixelFormat, type, image.m_pPlane[0]);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, previousRowLength);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Hands the filter raw pointers to textures owned by m_mapTextures, so the map must not drop a
// texture while its slot is set; InitSamplers clears the slots first for that reason.
void EffectImageBasedLightCell::BindMaterialTextures() {
  if (!m_bIsInit || m_pProcessFilter == nullptr) return;
  const SIBLSwitchOption& option = *m_pSwitchOption;
  // The combined PBR texture wins over separate roughness, metallic and AO textures: with it on,
  // those three rows are off even if their switches are set.
  const bool pbr = option.m_bUsePBRTex;
  const struct {
    bool bBound;
    SlotBinding binding;
  } table[] = {
      {true, {kIBLTextureBump, GLImageBasedLightFilter::kSlotBump}},
      {true, {kIBLTexturePrefilterEnvMap, GLImageBasedLightFilter::kSlotPrefilterEnvMap}},
      {true, {kIBLTextureDFG, GLImageBasedLightFilter::kSlotDFG}},
      {option.m_bUseDiffuseTex, {kIBLTextureDiffuse, GLImageBasedLightFilter::kSlotDiffuse}},
      {pbr, {kIBLTexturePBR, GLImageBasedLightFilter::kSlotParam}},
      {!pbr && option.m_bUseRoughnessTex,
       {kIBLTextureRoughness, GLImageBasedLightFilter::kSlotRoughness}},
      {!pbr && option.m_bUseMetallicTex,
       {kIBLTextureMetallic, GLImageBasedLightFilter::kSlotMetallic}},
      {!pbr && option.m_bUseAOTex, {kIBLTextureAO, GLImageBasedLightFilter::kSlotAO}},
      {option.m_bEnableIrrandiance,
       {kIBLTextureIrrandianceMap, GLImageBasedLightFilter::kSlotIrradiance}},
      {option.m_bEnableGlitter, {kIBLTextureRainBow, GLImageBasedLightFilter::kSlotRainBow}},
      {option.m_bEnableGlitter,
       {kIBLTextureGlitterMask, GLImageBasedLightFilter::kSlotGlitterMask}},
      {option.m_bUseOpacityTex, {kIBLTextureOpacity, GLImageBasedLightFilter::kSlotOpacity}},
  };
  for (const auto& row : table) {
    if (!row.bBound) continue;
    const auto it = m_mapTextures.find(row.binding.eKind);
    // A kind that is absent is skipped, and its slot stays null from the reset in InitSamplers.
    if (it != m_mapTextures.end()) m_pProcessFilter->BindMaterial(it->second.get(), row.binding.nSlot);
  }
}

// Builds the matrices that depend only on the model offset and the material size, so they are made
// once per initialisation. Elements are indexed row first, with the translation in the last
// column.
void EffectImageBasedLightCell::InitMatrices() {
  m_mTranslateMatrix.SetIdentity();
  m_mTranslateMatrix.m_aData[0][3] = m_aModelTrans[0];
  m_mTranslateMatrix.m_aData[1][3] = m_aModelTrans[1];
  m_mTranslateMatrix.m_aData[2][3] = m_aModelTrans[2];

  // The camera sits at the origin and looks down +z of model space.
  m_mViewMatrix.SetIdentity();
  // Flipping z puts a model at positive z onto the negative z axis, where the projection below
  // expects what is in front of the camera.
  m_mViewMatrix.m_aData[2][2] = -1.0f;

  // A perspective camera with a focal length of max(w, h) pixels, centred.
  const float w = static_cast<float>(m_aMaterialSize[0]);
  const float h = static_cast<float>(m_aMaterialSize[1]);
  const float s = std::max(w, h);
  const float z = m_aModelTrans[2];
  // The depth range reaches 1500 units to either side of the model, with the near plane held at 1
  // or more: an offset of 2000 gives 500 to 3500, one of 1000 gives 1 to 2500. The offset must be
  // above -1499, or far would not exceed near.
  const float zNear = std::max(z - 1500.0f, 1.0f);
  const float zFar = z + 1500.0f;
  for (auto& row : m_mProjectionMatrix.m_aData) std::fill(std::begin(row), std::end(row), 0.0f);
  // Dividing by each side separately keeps the proportions. For 512*256, s is 512 and the scales
  // are 2 and 4, so a point at x = z / 2 lands on the right edge, 256 pixels from the centre.
  m_mProjectionMatrix.m_aData[0][0] = 2.0f * s / w;
  m_mProjectionMatrix.m_aData[1][1] = 2.0f * s / h;
  m_mProjectionMatrix.m_aData[2][2] = -(zFar + zNear) / (zFar - zNear);
  m_mProjectionMatrix.m_aData[2][3] = -2.0f * zFar * zNear / (zFar - zNear);
  m_mProjectionMatrix.m_aData[3][2] = -1.0f;
}

// Draws the model into the material buffer. A null face gives the unrotated pose, but a face
// without a head pose is a failure, returned before any GL state is touched.
bool EffectImageBasedLightCell::RenderMaterial(ServiceEngine::Face2DInfo* face) {
  float angles[3] = {0.0f, 0.0f, 0.0f};
  if (face != nullptr) {
    const ServiceEngine::PosEstimatorData* pose = face->GetHeadPose(1);
    if (pose == nullptr) {
      LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s::PosEstimator_16 is nullptr.",
              "RenderMaterial");
      return false;
    }
    // Values 3 to 5 of the pose are the three rotation angles; the ones before them are not used,
    // as the position comes from m_aModelTrans.
    std::copy(pose->m_fValues + 3, pose->m_fValues + 6, angles);
  }
  angles[2] = std::min(std::max(angles[2], -kMaxRoll), kMaxRoll);
  Matrix4 rotation;
  Quaternion::FromAngles(angles[0], angles[1], angles[2]).ToMatrix(&rotation);
  // Rotation applies first, then translation, so the model turns about its own origin; the other
  // order would swing it around the camera.
  m_mModelMatrix = m_mTranslateMatrix * rotation;
  // Normals need the inverse transpose of the model matrix to stay perpendicular to the surface.
  // The view matrix is not part of it, so the filter gets normals before the view's z flip.
  m_mNormalMatrix = m_mModelMatrix;
  m_mNormalMatrix.Inverse();
  m_mNormalMatrix.Transpose();

  if (m_pMaterialFBO == nullptr || !m_pMaterialFBO->Bind()) {
    LV_LOGE(LV_TAG_EFFECT, "EffectImageBasedLightCell::%s::m_pMaterialFBO is nullptr",
            "RenderMaterial");
    return false;
  }
  if (m_pSwitchOption->m_bUseDiffuseTex) {
    // With a diffuse texture the uncovered area stays transparent; without one the whole buffer
    // starts as the base colour, its alpha included.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  } else {
    const float* c = m_pParam->m_aBaseColor;
    glClearColor(c[0], c[1], c[2], c[3]);
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearDepthf(1.0f);
  // Depth is cleared again because the clear value of 1, the far plane, was set only after the
  // first clear.
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);

  // Without a filter or model the call still succeeds, leaving the buffer with its clear colour.
  if (m_pProcessFilter != nullptr && m_pObjModel != nullptr) {
    m_pProcessFilter->SetCanvasSize(m_aMaterialSize[0], m_aMaterialSize[1]);
    m_pProcessFilter->SetNormalMatrix(m_mNormalMatrix);
    m_pProcessFilter->SetProjectionMatrix(m_mProjectionMatrix);
    m_pProcessFilter->SetViewMatrix(m_mViewMatrix);
    m_pProcessFilter->SetModelMatrix(m_mModelMatrix);
    m_pProcessFilter->m_bExternalFBO = true;
    m_pProcessFilter->Draw(m_pObjModel->GetPositionBuffer(), m_pObjModel->GetTexCoordBuffer(),
                           m_pObjModel->GetNormalBuffer(), m_pObjModel->GetTangentBuffer(),
                           m_pObjModel->GetBinormalBuffer(), m_pObjModel->GetElementBuffer(),
                           static_cast<int32_t>(m_pObjModel->GetIndexCount()));
  }

  // Returns blending and depth testing to fixed defaults, not to the caller's earlier settings.
  // The material buffer is not unbound here, so a caller that draws elsewhere must bind its own
  // target.
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_DEPTH_TEST);
  return true;
}

}  // namespace EffectEngine
