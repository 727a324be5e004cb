#pragma once
// The base of the cells that draw a posed 3D model with the image-based-light material into
// an offscreen float frame buffer, once per face, following the face's head pose. It reads
// and writes its "IBL" object, and builds the model, the frame buffer, the filter and the
// material textures in Initialize; it draws nothing in Render. A derived cell calls
// RenderMaterial per face and then uses the frame buffer's texture and the matrices that
// call left set.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/engine/EffectBaseCell.h"
#include "effect/makeup/ImageBasedLightConfig.h"
#include "effect/makeup/Matrix4.h"

namespace ServiceEngine {
class Face2DInfo;
class GLFrameBufferObject;
class GLTexture;
class ObjectModel;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLImageBasedLightFilter;

class EffectImageBasedLightCell : public EffectBaseCell {
 public:
  // Tangent space, joined identical vertices, triangulation and smooth normals.
  static constexpr unsigned int kModelImportFlags = 75u;

  EffectImageBasedLightCell();
  ~EffectImageBasedLightCell() override;

  // The base's keys, then "IBL" when present.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Only for an enabled cell: "IBL" with the model and texture files copied into
  // `outputDirectory` (unless it is empty), then the base's keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  bool Initialize() override;
  // The basic face data: kinds 0, 1 and 2.
  void DeclareRequireData() override;
  // The tuning controls of the switches, parameters, textures, model file and lights, then
  // the base's. Builds controls only; each call appends a new set.
  void GenerateParamControls() override;

  // Draws the material of `face` (the angles are 0 without a face) into the material frame
  // buffer, which stays bound. False, with nothing drawn, when the face has no pose or the
  // frame buffer does not bind.
  bool RenderMaterial(ServiceEngine::Face2DInfo* face);

  // The steps of Initialize, run again by the tuning controls after a change.
  bool InitProcessFilter();
  bool InitSamplers();
  void BindMaterialTextures();
  void InitMatrices();
  // Generates the chain of `texture` once (a pooled texture is shared), then uploads levels
  // 1 to count - 1 from the files `stem` + level + `extension`.
  void LoadMipmapLevels(ServiceEngine::GLTexture* texture, int32_t minLOD, int32_t maxLOD,
                        const std::string& stem, const std::string& extension, int32_t count,
                        bool flip);

  std::string m_strModelPath;
  float m_aModelTrans[3] = {0.0f, -30.0f, 100.0f};
  int32_t m_aMaterialSize[2] = {1024, 512};  // width, height
  IBLSamplerTable m_mapSamplers;
  std::shared_ptr<ServiceEngine::ObjectModel> m_pObjModel;
  Matrix4 m_mTranslateMatrix;
  Matrix4 m_mViewMatrix;
  Matrix4 m_mModelMatrix;
  Matrix4 m_mNormalMatrix;
  Matrix4 m_mProjectionMatrix;
  std::shared_ptr<SIBLSwitchOption> m_pSwitchOption;
  std::shared_ptr<SIBLParam> m_pParam;
  std::shared_ptr<GLImageBasedLightFilter> m_pProcessFilter;
  IBLTextureTable m_mapTextures;
  std::shared_ptr<ServiceEngine::GLFrameBufferObject> m_pMaterialFBO;
};

}  // namespace EffectEngine
