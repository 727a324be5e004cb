#pragma once
// The colour look-up filters proper: every pixel drawn becomes mix(c, LUT(c), w) with w the
// strength times the mask values of the member, and keeps its alpha. Material slot 0 is the
// look-up image, mask slots 0 and 1 the masks, source slot 0 the frame (not needed with
// framebuffer fetch). Texture units: source 0, look-up image 1, mask 2, extra mask 3.

#include <cstdint>
#include <string>

#include "service/filter/GLLutBaseFilter.h"

namespace ServiceEngine {

// The layouts of a look-up image; what m_nLutType holds.
enum NormalLutType : int32_t {
  kNormalLut64x64 = 0,     // 16 levels, 4 x 4 tiles of 16 x 16
  kNormalLut512x512 = 1,   // 64 levels, 8 x 8 tiles of 64 x 64
  kNormalLut256x16 = 2,    // 16 levels, one row of 16 tiles
  kNormalLut1024x32 = 3,   // 32 levels, one row of 32 tiles
};

// The layout of a look-up image of this size; an unknown size is taken as 64 x 64.
NormalLutType GetNormalLutType(int32_t width, int32_t height);

class GLNormalLutBaseFilter : public GLLutBaseFilter {
 public:
  ~GLNormalLutBaseFilter() override;

  // Needs a service context; an unknown layout fails without a message.
  bool Initialize() override;
  void BindTextures() override;
  void SetUniforms(GLProgram* program) override;
  std::string GetDefines() override;
  bool CheckTexture() override;

  float m_fAlpha = 0.0f;                    // strength of the look-up colour
  int32_t m_nLutType = kNormalLut64x64;     // NormalLutType, read by Initialize

 protected:
  GLNormalLutBaseFilter();

  const char* LogName() const override;
  // The program key suffix after the layout stem, and whether the extra-mask coordinate is
  // mapped through the face-parsing matrix.
  virtual const char* KeySuffix() const = 0;
  virtual bool MapsExtraMask() const { return false; }
  // The channel types of the masks the member reads.
  virtual int32_t MaskChannel() const { return 0; }
  virtual int32_t ExtraMaskChannel() const { return 0; }
};

}  // namespace ServiceEngine
