/*
 * Enhances detail with tone curves local to each tile of the frame. Render counts the source image
 * on the CPU into one 64-bin histogram per tile, turns each into a curve and uploads them as one
 * luminance texture; on the GPU it blurs the frame in two passes at a work size no larger than the
 * frame, then draws the full frame using the blur, the curves and two degrees. Read supplies the
 * degrees, without which Initialize fails. The curves, their grid and their texture are kept
 * between frames, while the two blur buffers are borrowed for a single Render.
 */
#include "effect/smoothing/EffectEnhanceDetailCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/smoothing/GLEnhanceDetailProcessFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLFixGaussKernel1DFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"

namespace EffectEngine {

namespace {

constexpr int32_t kBins = EffectEnhanceDetailCell::kHistogramBins;
// A curve entry averages the bins up to this far on either side.
constexpr int32_t kCurveReach = 15;

enum class BinRule { kNone, kFourByte, kOneByte };

BinRule BinRuleOf(ServiceEngine::ImageFormat format) {
  switch (static_cast<int32_t>(format)) {
    case 3:
    case 4:
      return BinRule::kFourByte;
    case 0:
    case 1:
    case 5:
    case 6:
    case 7:
      return BinRule::kOneByte;
    default:
      return BinRule::kNone;
  }
}

// exp(-0.02 d^2) for d = -kCurveReach .. kCurveReach.
const std::array<float, 2 * kCurveReach + 1>& CurveWeights() {
  // Built once, at the first call. The weight is 1 at distance 0, about 0.61 at 5 and 0.011 at 15,
  // so bins beyond the reach would add next to nothing.
  static const std::array<float, 2 * kCurveReach + 1> weights = [] {
    std::array<float, 2 * kCurveReach + 1> table{};
    for (int32_t d = -kCurveReach; d <= kCurveReach; ++d) {
      table[static_cast<std::size_t>(d + kCurveReach)] =
          std::exp(-0.02f * static_cast<float>(d * d));
    }
    return table;
  }();
  return weights;
}

// The bin of one pixel: the sum of the first three bytes, or the one byte, over 64 bins. The
// one-byte values 254 and 255 round to 64 and are counted in the last bin.
int32_t BinOf(const uint8_t* pixel, BinRule rule) {
  if (rule == BinRule::kFourByte) {
    const int32_t sum = pixel[0] + pixel[1] + pixel[2];
    // The factor is about 63 / 765, so the largest sum, 3 * 255, gives 63.5 once the half is added
    // and lands in bin 63; no clamp is needed here.
    return static_cast<int32_t>(static_cast<float>(sum) * 0.082353f + 0.5f);
  }
  const int32_t bin = static_cast<int32_t>(static_cast<float>(pixel[0]) * 0.25f + 0.5f);
  return std::min(bin, kBins - 1);
}

// The 64 curve entries of the tile whose block is (x0, y0, width, height) of plane 0.
void BuildTileCurve(const ServiceEngine::Image& image, BinRule rule, int32_t x0, int32_t y0,
                    int32_t width, int32_t height, uint8_t* curve) {
  const int32_t pixelBytes = rule == BinRule::kFourByte ? 4 : 1;
  std::array<uint32_t, kBins> counts;
  // With this prior the total below is never zero, and a tile without pixels still gets a
  // near-identity curve: around bin 32 the window is symmetric, the mean is 32.5 and the entry is
  // 4 * 32.5 + 0.5, cut to 130.
  counts.fill(1);  // a prior of one in every bin
  for (int32_t y = y0; y < y0 + height; ++y) {
    const uint8_t* row = image.m_pPlane[0] + static_cast<std::ptrdiff_t>(y) * image.m_nStride[0];
    for (int32_t x = x0; x < x0 + width; ++x) {
      ++counts[static_cast<std::size_t>(
          BinOf(row + static_cast<std::ptrdiff_t>(x) * pixelBytes, rule))];
    }
  }
  const auto& weights = CurveWeights();
  for (int32_t j = 0; j < kBins; ++j) {
    float total = 0.0f;
    float weighted = 0.0f;
    // The window is cut at both ends of the histogram, so the mean of an outer bin leans inward.
    // Entry j is a weighted average of the tile's levels near bin j, which pulls levels toward the
    // histogram peaks around them.
    for (int32_t k = std::max(0, j - kCurveReach); k <= std::min(kBins - 1, j + kCurveReach); ++k) {
      const float w = weights[static_cast<std::size_t>(k - j + kCurveReach)] *
                      static_cast<float>(counts[static_cast<std::size_t>(k)]);
      total += w;
      weighted += w * (static_cast<float>(k) + 0.5f);
    }
    // The factor 4 turns a bin position into a byte level. The mean is at most 63.5, so the result
    // is at most 254 and fits.
    if (total > 0.0f) curve[j] = static_cast<uint8_t>(4.0f * weighted / total + 0.5f);
  }
}

}  // namespace

EffectEnhanceDetailCell::EffectEnhanceDetailCell() = default;

EffectEnhanceDetailCell::~EffectEnhanceDetailCell() { RecycleProcessTextures(); }

std::shared_ptr<DegreeParam> EffectEnhanceDetailCell::ReadDegreeBlock(
    const LVCore::lv_json& block) {
  return ReadNestedDegree(*this, block);
}

void EffectEnhanceDetailCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadJsonInt(json, "TileCount", m_nTileCount);
  ReadJsonFloat(json, "SampleInterval", m_fSampleInterval);
  ReadJsonBool(json, "EnableFixedScaleSize", m_stScaleOpt.m_bEnableFixedSize);
  // The switch is read first because it decides which of the two size keys is looked at; the other
  // one is ignored even when present.
  if (m_stScaleOpt.m_bEnableFixedSize) {
    if (const LVCore::lv_json* value = LVCore::JsonFind(json, "FixedScaleSize")) {
      if (value->is_array() && value->size() < 2) {
        LV_LOGE(LV_TAG_EFFECT,
                "EffectEnhanceDetailCell::%s::FixedScaleSize needs [first, second], got %zu "
                "element(s); the fixed size stays (%d, %d)",
                "Read", value->size(), m_stScaleOpt.m_aFixedSize[0], m_stScaleOpt.m_aFixedSize[1]);
      } else {
        // at() raises the reader's type error for anything but an array.
        const int32_t first = LVCore::JsonToCheckedInt32(value->at(0));
        const int32_t second = LVCore::JsonToCheckedInt32(value->at(1));
        // Both numbers are converted before either is stored, so an error in the second leaves the
        // old pair whole.
        m_stScaleOpt.m_aFixedSize = {first, second};
      }
    }
  } else if (const LVCore::lv_json* value = LVCore::JsonFind(json, "ScaleFactor")) {
    m_stScaleOpt.m_fScaleFactor = ProcessSizeOption::ReadScaleFactor(*value);
  }
  if (const LVCore::lv_json* block = LVCore::JsonFind(json, "StructDegreeParam")) {
    m_pStructDegree = ReadDegreeBlock(*block);
  }
  if (const LVCore::lv_json* block = LVCore::JsonFind(json, "SharpenDegreeParam")) {
    m_pSharpenDegree = ReadDegreeBlock(*block);
  }
  FinishCellRead(*this);
}

void EffectEnhanceDetailCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["TileCount"] = m_nTileCount;
  json["SampleInterval"] = m_fSampleInterval;
  json["EnableFixedScaleSize"] = m_stScaleOpt.m_bEnableFixedSize;
  if (m_stScaleOpt.m_bEnableFixedSize) {
    json["FixedScaleSize"] =
        LVCore::lv_json::array({m_stScaleOpt.m_aFixedSize[0], m_stScaleOpt.m_aFixedSize[1]});
  } else {
    json["ScaleFactor"] = m_stScaleOpt.m_fScaleFactor;
  }
  const std::pair<const char*, const std::shared_ptr<DegreeParam>*> degrees[] = {
      {"StructDegreeParam", &m_pStructDegree}, {"SharpenDegreeParam", &m_pSharpenDegree}};
  for (const auto& degree : degrees) {
    if (*degree.second == nullptr) continue;
    LVCore::lv_json block = LVCore::lv_json::object();
    (*degree.second)->Write(block);
    json[degree.first] = std::move(block);
  }
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectEnhanceDetailCell::Initialize() {
  if (m_bIsInit) return true;
  m_pBlurFilter = std::make_shared<ServiceEngine::GLFixGaussKernel1DFilter>();
  // Context and fetch setting have to be in place before the filter's own Initialize. A filter
  // that fails is dropped, so that the null tests further down cover both filters.
  m_pBlurFilter->m_pServiceContextRef = m_pServiceContextRef;
  m_pBlurFilter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (!m_pBlurFilter->Initialize()) m_pBlurFilter.reset();
  m_pProcessFilter = std::make_shared<GLEnhanceDetailProcessFilter>();
  m_pProcessFilter->m_pServiceContextRef = m_pServiceContextRef;
  m_pProcessFilter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (!m_pProcessFilter->Initialize()) m_pProcessFilter.reset();
  m_bIsInit = m_pStructDegree != nullptr && m_pSharpenDegree != nullptr &&
              m_pBlurFilter != nullptr && m_pProcessFilter != nullptr;
  return m_bIsInit;
}

bool EffectEnhanceDetailCell::ReInitialize() {
  m_bIsInit = false;
  return Initialize();
}

// UpdateHistTexture reads pixels on the CPU, so the cell needs the source image besides the frame
// texture.
void EffectEnhanceDetailCell::DeclareRequireData() {
  AddUniqueIndex(ServiceEngine::kRequireSourceImage);
}

// Each side is capped on its own, so the blur is never larger than the frame: a work size of 800 x
// 1000 for a 720 x 1280 frame becomes 720 x 1000.
bool EffectEnhanceDetailCell::UpdateWorkSize(int32_t width, int32_t height) {
  if (!m_stScaleOpt.UpdateProcessSize(width, height)) return false;
  m_stScaleOpt.m_nProcessWidth = std::min(m_stScaleOpt.m_nProcessWidth, width);
  m_stScaleOpt.m_nProcessHeight = std::min(m_stScaleOpt.m_nProcessHeight, height);
  return true;
}

// Checks what BuildTileCurve relies on: a plane, and a stride that holds a full row of pixels. A
// four-byte image 720 wide needs a stride of 2880, and a negative stride fails too. An unread
// format passes without the stride test, as UpdateHistTexture returns before touching its bytes.
bool EffectEnhanceDetailCell::IsReadableImage(const ServiceEngine::Image* image) {
  if (image == nullptr || !image->IsValid() || image->m_pPlane[0] == nullptr) return false;
  if (image->m_nWidth < 1 || image->m_nHeight < 1) return false;
  const BinRule rule = BinRuleOf(image->m_eFormat);
  if (rule == BinRule::kNone) return true;  // not read
  const int64_t rowBytes =
      static_cast<int64_t>(image->m_nWidth) * (rule == BinRule::kFourByte ? 4 : 1);
  return image->m_nStride[0] >= rowBytes;
}

bool EffectEnhanceDetailCell::UpdateHistTexture(const ServiceEngine::Image& image) {
  if (m_nTileCount < 1) {
    LV_LOGE(LV_TAG_SERVICE,
            "EffectEnhanceDetailCell::%s:: TileCount %d is below 1, no tile grid; frame skipped",
            "UpdateHistTexture", m_nTileCount);
    return false;
  }
  const int32_t width = image.m_nWidth;
  const int32_t height = image.m_nHeight;
  // The longer side sets a square tile, rounded up. A 720 x 1280 frame with TileCount 10 has tiles
  // of 128; the grid is rounded to nearest, so 720 / 128 = 5.6 gives 6 columns, by 10 rows.
  const int32_t tile = static_cast<int32_t>(
      std::ceil(static_cast<float>(std::max(width, height)) / static_cast<float>(m_nTileCount)));
  if (tile <= 0) return true;
  // An unread format keeps the curves and the grid they belong to.
  const BinRule rule = BinRuleOf(image.m_eFormat);
  if (rule == BinRule::kNone) return true;
  m_nTileSize = tile;

  const float inverse = 1.0f / static_cast<float>(tile);
  const int32_t gridWidth = static_cast<int32_t>(static_cast<float>(width) * inverse + 0.5f);
  const int32_t gridHeight = static_cast<int32_t>(static_cast<float>(height) * inverse + 0.5f);
  const std::size_t bytes =
      static_cast<std::size_t>(gridWidth) * static_cast<std::size_t>(gridHeight) * kBins;
  // No clearing is needed between frames of one size, since BuildTileCurve writes all 64 entries
  // of each tile.
  if (gridWidth != m_nGridWidth || gridHeight != m_nGridHeight || m_vecHistogram.size() != bytes) {
    m_vecHistogram.assign(bytes, 0);
    m_nGridWidth = gridWidth;
    m_nGridHeight = gridHeight;
  }

  for (int32_t r = 0; r < gridHeight; ++r) {
    const int32_t y0 = r * tile;
    int32_t rows = (r == gridHeight - 1 && height % tile != 0) ? height % tile : tile;
    rows = std::min(rows, height - y0);
    for (int32_t c = 0; c < gridWidth; ++c) {
      const int32_t x0 = c * tile;
      int32_t columns = (c == gridWidth - 1 && width % tile != 0) ? width % tile : tile;
      // Capped so that the block ends inside the image. With a width of 720 and tiles of 128, the
      // sixth column starts at 640 and is 720 % 128 = 80 wide.
      columns = std::min(columns, width - x0);
      // A grid row becomes one texture row, with the curves of its tiles side by side. On a grid 6
      // wide, the tile at r = 2, c = 3 starts at byte (2 * 6 + 3) * 64 = 960, which is texel 192
      // of row 2.
      uint8_t* curve = &m_vecHistogram[(static_cast<std::size_t>(r) * gridWidth + c) * kBins];
      BuildTileCurve(image, rule, x0, y0, std::max(columns, 0), std::max(rows, 0), curve);
    }
  }

  // A multiple of 64, so the rows are tightly packed at any GL unpack alignment.
  const int32_t textureWidth = gridWidth * kBins;
  if (m_pHistTexture == nullptr || m_pHistTexture->m_nWidth != textureWidth ||
      m_pHistTexture->m_nHeight != gridHeight) {
    ServiceEngine::GLResourceService* resources =
        m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
    m_pHistTexture = resources != nullptr ? resources->GenIsolateTextureAsSharedPtr(
                                                textureWidth, gridHeight, nullptr, GL_LUMINANCE)
                                          : nullptr;
  }
  if (m_pHistTexture == nullptr ||
      !m_pHistTexture->ReloadTexture(textureWidth, gridHeight, m_vecHistogram.data(),
                                     GL_LUMINANCE)) {
    LV_LOGE(LV_TAG_SERVICE, "EffectEnhanceDetailCell::%s:: curve texture %d x %d not filled",
            "UpdateHistTexture", textureWidth, gridHeight);
    m_pHistTexture.reset();
    return false;
  }
  return true;
}

void EffectEnhanceDetailCell::RecycleProcessTextures() {
  ProcessSizeOption::RecycleProcessTextures(m_pServiceContextRef, m_vecProcessFbos);
}

void EffectEnhanceDetailCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  if (m_pStructDegree == nullptr || m_pSharpenDegree == nullptr || m_pBlurFilter == nullptr ||
      m_pProcessFilter == nullptr) {
    return;
  }
  const int32_t width = doubleBuffer->m_nWidth;
  const int32_t height = doubleBuffer->m_nHeight;
  if (!UpdateWorkSize(width, height)) return;
  if (!m_stScaleOpt.AllocProcessTextures(m_pServiceContextRef, 2, m_vecProcessFbos)) return;
  const float structure = m_pStructDegree->GetDegree();
  const float sharpen = m_pSharpenDegree->GetDegree();

  const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  const ServiceEngine::Image* image = state != nullptr ? state->m_pSourceImage : nullptr;
  if (!IsReadableImage(image)) {
    LV_LOGE(LV_TAG_SERVICE, "EffectEnhanceDetailCell::%s:: Global Image Data is invalid", "Render");
    // The two blur buffers are already held here, so this exit and the next have to hand them
    // back.
    RecycleProcessTextures();
    return;
  }
  if (!UpdateHistTexture(*image)) {
    RecycleProcessTextures();
    return;
  }

  ServiceEngine::GLFrameBufferObject* bufferA = m_vecProcessFbos[0];
  ServiceEngine::GLFrameBufferObject* bufferB = m_vecProcessFbos[1];
  const int32_t workWidth = m_stScaleOpt.m_nProcessWidth;
  const int32_t workHeight = m_stScaleOpt.m_nProcessHeight;
  ServiceEngine::GLTexture* front = doubleBuffer->m_bFrontBound && doubleBuffer->m_pFrontFBO
                                        ? doubleBuffer->m_pFrontFBO->GetTexture()
                                        : nullptr;
  // Down first, from the full-size frame, so the first pass also reduces it.
  m_pBlurFilter->SetCanvasSize(workWidth, workHeight);
  m_pBlurFilter->m_bExternalFBO = true;
  m_pBlurFilter->BindSource(front, 0);
  m_pBlurFilter->m_fCoordOffset[0] = 0.0f;
  // The step is a fraction of the work height although this pass samples the full frame, so
  // SampleInterval counts work-size pixels in both passes. An interval of 1.5 at a work height of
  // 600 is 0.0025.
  m_pBlurFilter->m_fCoordOffset[1] = m_fSampleInterval / static_cast<float>(workHeight);
  if (bufferA->Bind()) m_pBlurFilter->FilterWholeCanvasToFBO();
  // The second pass reads the first one's buffer and writes to the other, as a texture must not be
  // sampled while it is the render target.
  m_pBlurFilter->BindSource(bufferA->GetTexture(), 0);
  m_pBlurFilter->m_fCoordOffset[0] = m_fSampleInterval / static_cast<float>(workWidth);
  m_pBlurFilter->m_fCoordOffset[1] = 0.0f;
  if (bufferB->Bind()) m_pBlurFilter->FilterWholeCanvasToFBO();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  m_pProcessFilter->SetCanvasSize(width, height);
  m_pProcessFilter->BindSource(bufferB->GetTexture(), 1);
  m_pProcessFilter->BindMaterial(m_pHistTexture.get(), 0);
  m_pProcessFilter->m_fStructureDegree = structure;
  m_pProcessFilter->m_fSharpenDegree = sharpen;
  m_pProcessFilter->m_nGridWidth = m_nGridWidth;
  m_pProcessFilter->m_nGridHeight = m_nGridHeight;
  DrawWholeFrame(*m_pProcessFilter, *doubleBuffer);

  // No texture of this frame stays in a slot once its buffer is back in the pool.
  m_pBlurFilter->BindSource(nullptr, 0);
  m_pProcessFilter->BindSource(nullptr, 0);
  m_pProcessFilter->BindSource(nullptr, 1);
  RecycleProcessTextures();
}

void EffectEnhanceDetailCell::GenerateParamControls() {
  auto interval = std::make_unique<ParamSliderControl>();
  ParamSliderControl* intervalSlider = interval.get();
  intervalSlider->SetLabel("羽化采样间隔");
  intervalSlider->SetKeyName("BlurSampleInterval");
  intervalSlider->SetRange(0.1f, 5.0f);
  intervalSlider->SetDefaultValue(m_fSampleInterval);
  intervalSlider->SetValue(m_fSampleInterval);
  intervalSlider->SetDispatchFunction(
      [this, intervalSlider]() { m_fSampleInterval = intervalSlider->GetValue(); });
  AddParamControl(std::move(interval));

  auto tiles = std::make_unique<ParamSliderControl>();
  ParamSliderControl* tileSlider = tiles.get();
  // The slider shows hundredths: a TileCount of 10 appears as 0.1. Its range of 0.01 to 1 thus
  // stands for counts from 1 to 100.
  const float shownTiles = static_cast<float>(m_nTileCount) * 0.01f;
  tileSlider->SetLabel("分块数量");
  tileSlider->SetKeyName("TileCount");
  tileSlider->SetRange(0.01f, 1.0f);
  tileSlider->SetDefaultValue(shownTiles);
  tileSlider->SetValue(shownTiles);
  tileSlider->SetDispatchFunction([this, tileSlider]() {
    // The half rounds to nearest, where the bare cast would cut: 0.236 gives 24, not 23.
    m_nTileCount = static_cast<int32_t>(tileSlider->GetValue() * 100.0f + 0.5f);
  });
  AddParamControl(std::move(tiles));

  // The shared size controls, under this cell's range, key and order: the factor slider, the
  // size list, then the switch, which also recomputes the size.
  m_stScaleOpt.GenerateParamControls(*this);
  ProcessSizeOption& option = m_stScaleOpt;
  if (option.m_pScaleFactorControl != nullptr) option.m_pScaleFactorControl->SetRange(0.01f, 1.0f);
  if (ParamBoolControl* fixed = option.m_pFixedSizeControl) {
    fixed->SetKeyName("FixedScaleSize");
    // Takes the place of the shared callback. One of the two size controls is enabled at a time,
    // and the cached size is cleared so that the size of the other mode is not carried on.
    fixed->SetDispatchFunction([&option, fixed]() {
      option.m_bEnableFixedSize = fixed->GetValue();
      if (option.m_pScaleFactorControl != nullptr) {
        option.m_pScaleFactorControl->SetEnabled(!option.m_bEnableFixedSize);
      }
      if (option.m_pSizeListControl != nullptr) {
        option.m_pSizeListControl->SetEnabled(option.m_bEnableFixedSize);
      }
      option.ClearCachedSize();
    });
  }
  // Trades the last two entries only when the size list ended up last, which puts it ahead of the
  // switch. Both lists are swapped alike so that their order agrees, and the length tests keep
  // end() - 2 in range.
  if (m_vecParamControls.size() >= 2 && m_vecExposedParamControls.size() >= 2 &&
      m_vecParamControls.back().get() == option.m_pSizeListControl) {
    std::iter_swap(m_vecParamControls.end() - 2, m_vecParamControls.end() - 1);
    std::iter_swap(m_vecExposedParamControls.end() - 2, m_vecExposedParamControls.end() - 1);
  }
  // Called last, because the swap works on the ends of the lists and would miss its entries after
  // another append.
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
