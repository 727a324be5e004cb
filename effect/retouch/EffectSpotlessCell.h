#pragma once
// Blemish removal on the faces. Per frame the frame is copied to a reduced blur canvas; per
// face the copy is blurred edge-preservingly inside the face's scaled rectangle, the
// whole-face material is painted through the face mesh onto a small mask canvas, and a process
// pass over the face rectangle lifts dark spots and damps bright ones where the mask and the
// skin allow it. With the HSV skin mask (segmentation type 17) of the frame at hand the
// process is weighted by it, else by the pixel's own hue and value.
//
// Keys: the material's ("Path", "RoiRect", "ModelVersion", "ContainNeck"), "BlurOpt"
// {"Offset", "DistFactor"}, "ProcessDistFactor", "ScaleFactor", and the base's. The four work
// buffers are taken at the start of each Render and all go back before it returns.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Json.h"
#include "core/Rect.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLElementBuffer;
class GLFrameBufferObject;
class GLGaussBilateral1DFilter;
class GLNormalWarpFilter;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLSpotlessProcessBaseFilter;
class GLSpotlessProcessNormalFilter;
class GLSpotlessProcessWithSkinMaskFilter;
class WholeFaceMaterialInfo;

class EffectSpotlessCell : public EffectBaseCell {
 public:
  // A face at this degree or below is left untouched.
  static constexpr float kMinDegree = 0.01f;
  // The segmentation type of the HSV skin mask.
  static constexpr int kSkinMaskType = 17;

  EffectSpotlessCell();
  // Gives back any work buffer still held.
  ~EffectSpotlessCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Writes the keys and, with `outputDirectory` not empty, the material file into it.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The material controls and the four sliders, then the base's.
  void GenerateParamControls() override;
  // Face data items 0, 2 and 1.
  void DeclareRequireData() override;
  // Builds the filters again, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;

  // Recomputes the blur and mask canvas sizes for a frame of width x height unless that is
  // the cached frame size.
  void UpdateCanvasSizes(int width, int height);

  std::shared_ptr<ServiceEngine::GLGaussBilateral1DFilter> m_pBlurFilter;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  std::shared_ptr<GLSpotlessProcessNormalFilter> m_pProcessFilter;
  std::shared_ptr<GLSpotlessProcessWithSkinMaskFilter> m_pProcessWithSkinMaskFilter;
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  float m_fBlurOffset = 7.0f;           // blur-canvas pixels between taps, halved per pass
  float m_fBlurDistFactor = 5.24f;      // the blur's colour distance factor
  float m_fProcessDistFactor = 28.87f;  // the process filters' distance factor
  float m_fScaleFactor = 0.5f;          // blur canvas / frame
  int32_t m_aFrameSize[2] = {0, 0};     // the frame size the canvases were computed for
  int32_t m_aBlurSize[2] = {0, 0};
  int32_t m_aMaskSize[2] = {0, 0};
  ServiceEngine::GLFrameBufferObject* m_pHorBlurFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pVerBlurFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pScaledFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pMaskFbo = nullptr;
  ServiceEngine::GLVertexBufferObject* m_pMaterialCoordBuffer = nullptr;
  ServiceEngine::GLElementBuffer* m_pMaterialIndexBuffer = nullptr;

 protected:
  // Whether the degree parameter, the four filters and the record are there.
  bool IsReady() const;
  // The four work buffers; false, with none held, unless all four are valid.
  bool AllocBuffers();
  void RecycleBuffers();
  // Steps a to f for one face with the chosen process filter.
  void RenderFace(ServiceEngine::Face2DInfo* face, float degree,
                  GLSpotlessProcessBaseFilter& process, ServiceEngine::GLDoubleBuffer& frame);
  // Empties the filters' texture slots once the work buffers are going back.
  void ClearFilterSlots();
};

}  // namespace EffectEngine
