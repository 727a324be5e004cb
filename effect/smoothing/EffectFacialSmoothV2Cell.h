#pragma once
// Facial skin smoothing, second version. Keeps the facial smoothing cell's first pass and adds
// a second one per face: the result of the first blend is cut out again, box-blurred,
// blurred by a masked Gaussian of a fixed kernel and blended back by the V2 process filter.
// Three whole-face materials: feathering (the mask of both Gaussian passes; the base cell's
// record), first pass and second pass; a strongly turned face takes the second-pass material
// for both blends. The skin mask of both blends is first eroded by the mask morphology.
//
// Keys: "Paths" (three strings), "RoiRects" (twelve numbers, four per material), and the base
// cell's "RoiSize", "MedianBlurInterval", "GaussBlurInterval", "DiffRange", "LegalDegreeParam",
// "DarkCircleDegreeParam". The eight working buffers are taken from the shared pool at the
// start of each Render and all go back before it returns.

#include <memory>
#include <string>

#include "effect/smoothing/EffectFacialSmoothCell.h"

namespace ServiceEngine {
class GLFixGaussKernelWithMask1DByExtraCoordFilter;
class GLMaskMorphFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLFacialSmoothBoxBlurFilter;
class GLFacialSmoothV2Filter;

class EffectFacialSmoothV2Cell : public EffectFacialSmoothCell {
 public:
  static constexpr int kMaterialCount = 3;  // feathering, first pass, second pass
  // The weights of the second-pass Gaussian, taps -4 .. +4.
  static const float kSecondPassWeights[9];
  // Mask-coordinate steps of the vertical and the horizontal Gaussian pass.
  static const float kVerticalMaskOffset[2];
  static const float kHorizontalMaskOffset[2];

  EffectFacialSmoothV2Cell();
  ~EffectFacialSmoothV2Cell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The material list, each material's three controls, the base cell's sliders, the base's.
  void GenerateParamControls() override;

  // The base cell's five buffers, then the morphed skin mask and the two region masks.
  bool AllocProcessTextures() override;
  void RecycleProcessTextures() override;
  // Initialises the three records, which are kept also when that fails; true when all three
  // are initialised.
  bool InitMaterial() override;
  // The base cell's filters, then the V2 process, morph, box and two Gaussian filters.
  bool InitFilter() override;

  // Whether one eye-side distance of the input landmarks is at least twice the other.
  static bool IsStronglyTurned(const ServiceEngine::Face2DInfo& face);
  // Step 5 for one face inside the unclamped `box`: the feathering mask, then the two
  // region masks. False when a material's mesh buffers are missing.
  bool DrawRegionMasks(ServiceEngine::Face2DInfo* face, const float box[4]);

  std::shared_ptr<ServiceEngine::GLMaskMorphFilter> m_pMorphFilter;
  std::shared_ptr<GLFacialSmoothBoxBlurFilter> m_pBoxFilter;
  std::shared_ptr<ServiceEngine::GLFixGaussKernelWithMask1DByExtraCoordFilter> m_pFirstGaussFilter;
  std::shared_ptr<ServiceEngine::GLFixGaussKernelWithMask1DByExtraCoordFilter> m_pSecondGaussFilter;
  std::shared_ptr<GLFacialSmoothV2Filter> m_pV2ProcessFilter;
  // [0] is the base cell's record (feathering); [1] first pass, [2] second pass.
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterials[kMaterialCount];
  ServiceEngine::GLFrameBufferObject* m_pMorphMaskFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pFirstPassMaskFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pSecondPassMaskFbo = nullptr;

 private:
  // Every filter, both degrees and all three initialised records.
  bool IsReadyV2() const;
  // Clears `target` to (0, 0, 0, 1) and draws `material` onto the face into it.
  bool DrawMaterial(const WholeFaceMaterialInfo& material, ServiceEngine::Face2DInfo* face,
                    const float box[4], ServiceEngine::GLFrameBufferObject* target);
  // The two masked Gaussian passes of `gauss` from `source` into the smoothed-layer buffer.
  void SmoothPasses(ServiceEngine::GLFixGaussKernelWithMask1DByExtraCoordFilter& gauss,
                    ServiceEngine::GLTexture* source);
  // Draws the clamped face box through `process` into the front buffer, reading the frame
  // from the back buffer without fetch.
  void Blend(GLFacialSmoothFilter& process, ServiceEngine::GLDoubleBuffer& frame,
             const float corners[4], ServiceEngine::GLFrameBufferObject* regionMask,
             ServiceEngine::GLTexture* smooth, ServiceEngine::GLTexture* base, float legal,
             float darkCircle);
  bool RenderFaceV2(ServiceEngine::Face2DInfo* face, ServiceEngine::GLDoubleBuffer& frame);
  void ClearV2FilterSlots();
};

}  // namespace EffectEngine
