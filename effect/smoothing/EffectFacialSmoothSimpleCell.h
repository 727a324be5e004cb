#pragma once
// Simple facial skin smoothing, face by face in a square working space cut out of the frame
// around the rectangle the whole-face material covers on the face. Per face: the rectangle is
// copied into the square, a skin mask (segmentation mask, else the HSV skin filter) and a
// face-region mask (the material painted through the face mesh) are drawn, a 3 x 3 median
// gives the base layer and a skin-masked Gaussian blurs it, and the process filter draws the
// rectangle back: blurred base plus the scaled high-frequency detail, by the face's degree.
//
// Keys: "Path", "RoiRect", "ModelVersion", "ContainNeck" (the material), "ChannelType",
// "RoiSize", "HighFreqFactor", "MedianBlurInterval", "GaussBlurInterval", and the base's.
// The five working buffers are taken from the shared pool at the start of each Render and all
// go back before it returns.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLElementBuffer;
class GLFixGaussKernelWithMask1DFilter;
class GLFrameBufferObject;
class GLMedianBlur3x3Filter;
class GLNormalWarpFilter;
class GLSkinMaskHSVFilter;
class GLTexture;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLFacialSmoothProcessSimpleFilter;
class WholeFaceMaterialInfo;

class EffectFacialSmoothSimpleCell : public EffectBaseCell {
 public:
  // A degree below this leaves a face untouched.
  static constexpr float kMinDegree = 0.01f;
  static constexpr int kBufferCount = 5;

  EffectFacialSmoothSimpleCell();
  // Gives back any working buffer still held.
  ~EffectFacialSmoothSimpleCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Writes the keys and, with `outputDirectory` not empty, the material file into it.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The material controls, the channel list and the sliders, then the base's.
  void GenerateParamControls() override;
  // Face data items 0, 2 and 1.
  void DeclareRequireData() override;
  // Rebuilds the filters, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;

  // Five RGBA buffers of ROI size from the shared pool; false, with none held, unless all
  // five are valid.
  bool AllocProcessTextures();
  void RecycleProcessTextures();

  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  std::shared_ptr<ServiceEngine::GLMedianBlur3x3Filter> m_pMedianFilter;
  std::shared_ptr<ServiceEngine::GLFixGaussKernelWithMask1DFilter> m_pGaussFilter;
  std::shared_ptr<GLFacialSmoothProcessSimpleFilter> m_pProcessFilter;
  std::shared_ptr<ServiceEngine::GLSkinMaskHSVFilter> m_pSkinFilter;
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  int32_t m_nRoiSize = 400;            // side of the square working buffers, pixels
  float m_fHighFreqFactor = 1.0f;      // share of the detail over the median kept
  float m_fMedianBlurInterval = 2.5f;  // working-space pixels
  float m_fGaussBlurInterval = 3.0f;   // working-space pixels
  int32_t m_nChannelType = 0;          // channel of the face-region mask
  // Working buffers: 0 frame copy (then the vertical blur), 1 skin mask, 2 blurred base,
  // 3 median base, 4 face-region mask.
  ServiceEngine::GLFrameBufferObject* m_pProcessFbos[kBufferCount] = {};
  ServiceEngine::GLVertexBufferObject* m_pMaterialCoordBuffer = nullptr;
  ServiceEngine::GLElementBuffer* m_pMaterialIndexBuffer = nullptr;
  ServiceEngine::GLTexture* m_pSegmentMask = nullptr;
  float m_aMaskScale[2] = {0.0f, 0.0f};

 private:
  // A process filter of the current channel type given the context (and the fetch switch
  // with `passFetch`), initialised and given the high-frequency factor; null on failure.
  std::shared_ptr<GLFacialSmoothProcessSimpleFilter> MakeProcessFilter(bool passFetch) const;
  bool IsReady() const;
  // Steps 1 to 9 for one face; false when the face was skipped.
  bool RenderFace(ServiceEngine::Face2DInfo* face, ServiceEngine::GLDoubleBuffer& frame);
  // Empties the filters' texture slots once the working buffers are going back.
  void ClearFilterSlots();
};

}  // namespace EffectEngine
