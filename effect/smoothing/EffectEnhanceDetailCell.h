#pragma once
// Detail enhancement of the whole frame: sharpening by the detail against a blurred reduced
// copy, and local contrast ("structure") from a tone curve per tile of a grid over the frame,
// built on the CPU from each tile's luminance histogram of the frame's CPU image.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/smoothing/ProcessSizeOption.h"

namespace ServiceEngine {
class GLFixGaussKernel1DFilter;
class GLFrameBufferObject;
class GLTexture;
class Image;
}  // namespace ServiceEngine

namespace EffectEngine {

class DegreeParam;
class GLEnhanceDetailProcessFilter;

class EffectEnhanceDetailCell : public EffectBaseCell {
 public:
  static constexpr int32_t kHistogramBins = 64;

  EffectEnhanceDetailCell();
  // Gives back any working buffer still held; the filters and the curve texture go with it.
  ~EffectEnhanceDetailCell() override;

  // "TileCount", "SampleInterval", "EnableFixedScaleSize", then "FixedScaleSize" (switch on)
  // or "ScaleFactor" (off), and the degree blocks "StructDegreeParam" and
  // "SharpenDegreeParam". A missing key keeps its value; a "FixedScaleSize" of fewer than two
  // numbers is refused with a log line; a wrong JSON type raises the reader's type error.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Initialised once both degree blocks were read and both filters exist.
  bool Initialize() override;
  // Rebuilds the filters, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // "BlurSampleInterval", "TileCount", "ScaleFactor", "SizeList", "FixedScaleSize", then the
  // base's controls.
  void GenerateParamControls() override;
  // Adds the frame's CPU image to the required data; the list is not cleared first.
  void DeclareRequireData() override;

  // Recomputes the working size when the frame size changed: the scaled or the fixed sides,
  // each even and at most the frame's. False for a frame side below 1.
  bool UpdateWorkSize(int32_t width, int32_t height);
  // Whether the CPU image can be read for the histograms: valid, with pixels, a size, and
  // (for the formats read) a row stride that holds a row.
  static bool IsReadableImage(const ServiceEngine::Image* image);
  // Rebuilds the tile curves from `image` and uploads them into the curve texture. Images of
  // other formats than 0, 1 and 3 to 7 keep the curves and texture as they are. False, logged,
  // for a tile count below 1 or a texture that cannot be made or filled.
  bool UpdateHistTexture(const ServiceEngine::Image& image);

  std::shared_ptr<GLEnhanceDetailProcessFilter> m_pProcessFilter;
  std::shared_ptr<ServiceEngine::GLFixGaussKernel1DFilter> m_pBlurFilter;
  int32_t m_nTileCount = 25;       // tiles along the longer image side
  float m_fSampleInterval = 1.5f;  // blur step, texels of the working size
  // The switch "EnableFixedScaleSize", the fixed size, the factor and the working size.
  ProcessSizeOption m_stScaleOpt;
  std::vector<ServiceEngine::GLFrameBufferObject*> m_vecProcessFbos;  // only during Render
  // Grid width x grid height tiles of kHistogramBins curve entries (0 to 254), row by row.
  std::vector<uint8_t> m_vecHistogram;
  int32_t m_nGridWidth = 0;
  int32_t m_nGridHeight = 0;
  std::shared_ptr<ServiceEngine::GLTexture> m_pHistTexture;
  int32_t m_nTileSize = 0;  // pixels per tile side
  std::shared_ptr<DegreeParam> m_pStructDegree;
  std::shared_ptr<DegreeParam> m_pSharpenDegree;

 private:
  std::shared_ptr<DegreeParam> ReadDegreeBlock(const LVCore::lv_json& block);
  void RecycleProcessTextures();
};

}  // namespace EffectEngine
