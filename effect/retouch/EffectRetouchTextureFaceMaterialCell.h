#pragma once
// Texture retouch face by face through a whole-face material mask ("RetouchTexture" /
// "FaceMaterial"): each face with its own degree, weighted by a mask painted on the standard
// face layout and warped onto the face, every step scissored to the face's rectangle so the
// cost follows the faces' size. Faces are drawn one after another into the front buffer, each
// reading the frame as the earlier faces left it.
//
// Keys: "Path", "RoiRect", "ModelVersion", "ContainNeck" (the material), "ChannelType" (the
// mask channel the process filter reads), and the base's.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Rect.h"
#include "effect/retouch/EffectRetouchTextureBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLElementBuffer;
class GLNormalWarpFilter;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLRetouchTextureProcessWithMaskFilter;
class WholeFaceMaterialInfo;

class EffectRetouchTextureFaceMaterialCell : public EffectRetouchTextureBaseCell {
 public:
  EffectRetouchTextureFaceMaterialCell();
  ~EffectRetouchTextureFaceMaterialCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Writes the keys and, with `outputDirectory` not empty, the material file into it.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The material record, then the filters.
  bool Initialize() override;
  bool ReInitialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The material controls and the channel list, then the base's.
  void GenerateParamControls() override;
  // 0, 2, 1, 45.
  void DeclareRequireData() override;
  // The base's, the warp filter, then the process filter of the mask channel type.
  bool InitializeFilters() override;

  // A new process filter of the current mask channel type; null when it cannot initialise.
  std::shared_ptr<GLRetouchTextureProcessWithMaskFilter> MakeProcessFilter() const;
  // Whether every filter, the degree and the initialised record are there.
  bool IsReady() const;

  std::shared_ptr<GLRetouchTextureProcessWithMaskFilter> m_pProcessFilter;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  int32_t m_nMaskChannelType = 0;
  ServiceEngine::GLVertexBufferObject* m_pMaterialCoordBuffer = nullptr;  // this frame only
  ServiceEngine::GLElementBuffer* m_pMaterialIndexBuffer = nullptr;       // this frame only

 protected:
  // The steps of one face of degree `degree`; `halfScale` and `reducedScale` turn frame pixels
  // into pixels of the half and the reduced buffers.
  void RenderFace(ServiceEngine::Face2DInfo* face, float degree,
                  ServiceEngine::GLDoubleBuffer& frame, const float halfScale[2],
                  const float reducedScale[2]);
  // Empties the filters' texture slots once the working buffers are going back.
  void ClearFilterSlots();
};

}  // namespace EffectEngine
