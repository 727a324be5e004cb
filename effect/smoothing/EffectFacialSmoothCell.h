#pragma once
// Facial skin smoothing in a square working region (the ROI) cut out of the frame around
// each face. Per face: the face box is copied into the ROI, a 3 x 3 median gives the base
// layer, a skin-masked Gaussian smooths it, a whole-face material painted through the face
// mesh gives the region mask (red: dark circles, blue: general smoothing), and the process
// filter blends the result back into the face box with the face's two strengths, the legal
// (general) and the dark-circle one.
//
// Keys: "Path", "RoiRect" (the material), "RoiSize", "MedianBlurInterval",
// "GaussBlurInterval", "DiffRange" (minimum, maximum), "LegalDegreeParam",
// "DarkCircleDegreeParam", and the base's. The working buffers are taken from the shared
// pool at the start of each Render and all go back before it returns.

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

class DegreeParam;
class GLFacialSmoothFilter;
class WholeFaceMaterialInfo;

class EffectFacialSmoothCell : public EffectBaseCell {
 public:
  // Strengths below this leave a face untouched.
  static constexpr float kMinDegree = 0.01f;
  // The 41 points of the extended set whose rounded bounds make the face box.
  static constexpr int kFaceBoxPointCount = 41;
  static const int kFaceBoxPoints[kFaceBoxPointCount];

  EffectFacialSmoothCell();
  // Gives back any working buffer still held.
  ~EffectFacialSmoothCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Writes the keys and, with `outputDirectory` not empty, the material file into it.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The material controls and the cell's sliders, then the base's.
  void GenerateParamControls() override;
  // Face data items 0, 2 and 1.
  void DeclareRequireData() override;
  // Rebuilds the filters, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;

  // Five RGBA buffers of ROI size from the shared pool; false, with none held, unless all
  // five are valid.
  virtual bool AllocProcessTextures();
  virtual void RecycleProcessTextures();
  // Initialises the material record, which is kept also when that fails (a later path or ROI
  // change recovers it); true when the record is initialised.
  virtual bool InitMaterial();
  // The five filters; false, logged, unless all of them initialise.
  virtual bool InitFilter();

  // The sliders "MedianBlurInterval", "GaussBlurInterval", "RoiSize", "DiffMinValue" and
  // "DiffMaxValue".
  void ParamControlsBase();

  // The face box of `face` in frame pixels: the unclamped box (x, y, width, height) and the
  // corners clamped to a width x height frame (x0, y0, x1, y1). False without the extended
  // point set.
  static bool ComputeFaceBox(const ServiceEngine::Face2DInfo& face, int width, int height,
                             float box[4], float corners[4]);

  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  std::shared_ptr<ServiceEngine::GLMedianBlur3x3Filter> m_pMedianFilter;
  std::shared_ptr<ServiceEngine::GLFixGaussKernelWithMask1DFilter> m_pGaussFilter;
  std::shared_ptr<GLFacialSmoothFilter> m_pProcessFilter;
  std::shared_ptr<ServiceEngine::GLSkinMaskHSVFilter> m_pSkinFilter;
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  int32_t m_nRoiSize = 400;               // side of the square working buffers, pixels
  float m_fMedianBlurInterval = 2.5f;     // ROI pixels
  float m_fGaussBlurInterval = 3.0f;      // ROI pixels
  float m_aDiffRange[2] = {-1.0f, 1.0f};  // minimum, maximum
  ServiceEngine::GLFrameBufferObject* m_pRoiColorFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pRoiSkinMaskFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pMedianFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pSmoothFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pRoiMaskFbo = nullptr;
  ServiceEngine::GLVertexBufferObject* m_pMaterialCoordBuffer = nullptr;
  ServiceEngine::GLElementBuffer* m_pMaterialIndexBuffer = nullptr;
  ServiceEngine::GLTexture* m_pSegmentMask = nullptr;
  float m_aMaskScale[2] = {0.0f, 0.0f};
  std::shared_ptr<DegreeParam> m_pLegalDegree;
  std::shared_ptr<DegreeParam> m_pDarkCircleDegree;

 protected:
  // Reads one nested degree block into the base's list; null when the key is absent.
  std::shared_ptr<DegreeParam> ReadDegreeBlock(const LVCore::lv_json& json, const char* key);
  // Whether every filter, both degrees and the record are there.
  bool IsReady() const;
  // Steps 1 to 8 for one face; false when the face was skipped.
  bool RenderFace(ServiceEngine::Face2DInfo* face, ServiceEngine::GLDoubleBuffer& frame);
  // Empties the filters' texture slots once the working buffers are going back.
  void ClearFilterSlots();
};

}  // namespace EffectEngine
