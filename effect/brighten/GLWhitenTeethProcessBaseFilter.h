#pragma once
// What the two teeth whitening filters share: the strength, the square-root lift, the gray
// fuse, the optional extra mask (a mouth mask or face-parsing texture whose channel a define
// picks, read at the frame point or, per face, through a mask matrix), the program choice and
// its defines, the common uniforms and the draw of one mouth rectangle. The teeth mask that the
// cell warped into its ROI frame buffer limits the effect (mask slot 0).

#include <cstdint>
#include <memory>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLWhitenTeethProcessBaseFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLWhitenTeethProcessBaseFilter();
  ~GLWhitenTeethProcessBaseFilter() override;

  using ServiceEngine::GLBaseFilter::FilterRectangleToFBO;
  // One quad as a strip of four into the bound frame buffer: `positions` in projection pixels,
  // `maskTexcoords` in 0..1 of the ROI teeth mask, two floats a vertex.
  void FilterRectangleToFBO(const float* positions, const float* maskTexcoords) override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The extra-mask channel, "USE_GRAY_FUSE" and the fetch define, each when it applies,
  // joined by ";".
  std::string GetDefines() override;

  float m_fDegree = 0.0f;
  float m_fSoftLightAlpha = 0.0f;
  bool m_bEnableGrayFuse = false;
  bool m_bUseExtraMask = false;      // set by Initialize from the channel
  bool m_bUseRoiExtraMask = false;   // the extra mask is a per-face ROI texture
  int32_t m_nExtraMaskChannel = -1;  // index of the channel-type table; -1: no extra mask
  float m_fExtraMaskBaseFactor = 0.0f;
  float m_fExtraMaskFactor = 0.0f;
  // Row order; maps the quad's screen point (0..1, homogeneous) to the ROI extra-mask
  // coordinate.
  float m_fMaskMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // The quad's positions (bytes 0..31) and mask coordinates (32..63), made on the first draw.
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pVertexBuffer;

 protected:
  // One program of a filter kind: its registry key, the second numbers of its shader file
  // names and the built-in texts.
  struct ProgramChoice {
    const char* pFilterKey;
    uint32_t nVertexId;
    uint32_t nFragmentId;
    const char* pVertexShader;
    const char* pFragmentShader;
  };
  // The choices of a kind: without extra mask, with the ROI extra mask, with the whole-frame
  // extra mask.
  struct ProgramChoices {
    ProgramChoice stPlain;
    ProgramChoice stRoiExtraMask;
    ProgramChoice stExtraMask;
  };

  // The Initialize of both kinds: the fetch choice, the extra-mask flag and the program the
  // two pick; false, logged under `className`, without a service context or a program.
  bool InitializeProgram(const char* className, const ProgramChoices& choices);
  // The extra-mask and source checks that follow the kind's own mask check.
  bool CheckExtraAndSource(const char* className);
};

}  // namespace EffectEngine
