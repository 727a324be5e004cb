/*
 * Decides at what reduced size an effect processes the frame, either by a scale factor or by a
 * fixed size, and lends out render targets of that size. Settings come from the cell's JSON
 * through Read or from the tuning panel's controls. UpdateProcessSize turns them and the frame
 * size into an even size within the driver's limit, and must run before IsProcessable and
 * AllocProcessTextures, which use its result. That result is cached per frame size, so a changed
 * setting takes effect only once the cache is cleared.
 */
#include "effect/smoothing/ProcessSizeOption.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"

namespace EffectEngine {

namespace {

// The fixed sizes the tuning panel offers, (short side, long side).
constexpr ProcessSizeOption::SizePair kSizeItems[] = {
    {360, 480}, {480, 720}, {720, 960}, {960, 1080}};

// trunc(side x factor + 0.5) in float with a single rounding (a fused multiply-add), so every
// build sizes a frame the same whether or not its compiler contracts the expression; saturated
// so that no factor makes the conversion undefined and the later raise to an even side cannot
// overflow.
int32_t ScaledSide(int32_t side, float factor) {
  // 721 x 0.5 + 0.5 = 361, which the caller later raises to 362; 720 x 0.5 + 0.5 = 360.5 is cut to
  // 360.
  const double scaled = std::trunc(std::fma(factor, static_cast<float>(side), 0.5f));
  if (std::isnan(scaled)) return 0;
  // One below the int32 maximum, which is an even number.
  constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max() - 1);
  constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min());
  if (scaled >= kMax) return static_cast<int32_t>(kMax);
  if (scaled <= kMin) return static_cast<int32_t>(kMin);
  return static_cast<int32_t>(scaled);
}

int32_t RaiseToEven(int32_t side) {
  if (side % 2 == 0 || side == std::numeric_limits<int32_t>::max()) return side;
  return side + 1;
}

// The driver's largest texture side; 0 (no limit known) without a current context.
int32_t MaxTextureSide() {
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  return side;
}

}  // namespace

ProcessSizeOption::ProcessSizeOption() = default;

// A missing block or key leaves the matching setting as it was.
void ProcessSizeOption::Read(const LVCore::lv_json& cellJson) {
  const LVCore::lv_json* block = LVCore::JsonFind(cellJson, "ScaleOpt");
  if (block == nullptr) return;
  ReadJsonBool(*block, "EnableFixedSize", m_bEnableFixedSize);
  if (const LVCore::lv_json* factor = LVCore::JsonFind(*block, "Factor")) {
    m_fScaleFactor = ReadScaleFactor(*factor);
  }
  if (const LVCore::lv_json* value = LVCore::JsonFind(*block, "FixedSize")) {
    if (value->is_array() && value->size() < 2) {
      LV_LOGE(LV_TAG_EFFECT,
              "ProcessSizeOption::%s::FixedSize needs [first, second], got %zu element(s); the "
              "fixed size stays (%d, %d)",
              "Read", value->size(), m_aFixedSize[0], m_aFixedSize[1]);
    } else {
      // at() raises the reader's type error for anything but an array.
      const int32_t first = LVCore::JsonToCheckedInt32(value->at(0));
      const int32_t second = LVCore::JsonToCheckedInt32(value->at(1));
      // Stored only after both elements are read, so an error raised on the second would leave the
      // old pair whole.
      m_aFixedSize = {first, second};
    }
  }
}

void ProcessSizeOption::Write(LVCore::lv_json& cellJson) const {
  LVCore::lv_json block = LVCore::lv_json::object();
  block["EnableFixedSize"] = m_bEnableFixedSize;
  // Only the setting in use is written, so reading the block back leaves the other one at its
  // current value.
  if (m_bEnableFixedSize) {
    block["FixedSize"] = LVCore::lv_json::array({m_aFixedSize[0], m_aFixedSize[1]});
  } else {
    block["Factor"] = m_fScaleFactor;
  }
  cellJson["ScaleOpt"] = std::move(block);
}

float ProcessSizeOption::ReadScaleFactor(const LVCore::lv_json& value) {
  const float factor = LVCore::JsonToCheckedFloat(value);
  // NaN fails both comparisons and so ends up as 1, like 0 or 1.5.
  if (factor > 0.0f && factor <= 1.0f) return factor;
  LV_LOGE(LV_TAG_EFFECT,
          "ProcessSizeOption::%s::scale factor %g is outside (0, 1]; the frame's size (1) is used",
          "Read", static_cast<double>(factor));
  return 1.0f;
}

// True means only that a size was worked out. It may still be too small, which IsProcessable
// tells.
bool ProcessSizeOption::UpdateProcessSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  if (width == m_nCachedWidth && height == m_nCachedHeight) return true;
  m_nCachedWidth = width;
  m_nCachedHeight = height;
  if (!m_bEnableFixedSize) {
    m_nProcessWidth = ScaledSide(width, m_fScaleFactor);
    m_nProcessHeight = ScaledSide(height, m_fScaleFactor);
  } else if (width < height) {
    // The pair is (short, long): with {720, 960} a 1080 x 1920 frame gives 720 x 960, while a 1920
    // x 1080 or a square one gives 960 x 720.
    m_nProcessWidth = m_aFixedSize[0];
    m_nProcessHeight = m_aFixedSize[1];
  } else {
    m_nProcessWidth = m_aFixedSize[1];
    m_nProcessHeight = m_aFixedSize[0];
  }
  // A reduced copy of the frame: never larger than the frame.
  if (m_nProcessWidth > width || m_nProcessHeight > height) {
    LV_LOGE(LV_TAG_EFFECT,
            "ProcessSizeOption::%s::processing size %d x %d exceeds the frame %d x %d; held to "
            "the frame",
            "UpdateProcessSize", m_nProcessWidth, m_nProcessHeight, width, height);
    // Each side is held on its own, so the proportions can change here: 960 x 720 on an 800 x 720
    // frame becomes 800 x 720.
    m_nProcessWidth = std::min(m_nProcessWidth, width);
    m_nProcessHeight = std::min(m_nProcessHeight, height);
  }
  m_nProcessWidth = RaiseToEven(m_nProcessWidth);
  m_nProcessHeight = RaiseToEven(m_nProcessHeight);
  // Comes last, because raising a side to even could take it past the limit.
  HoldToTextureSide(MaxTextureSide());
  return true;
}

void ProcessSizeOption::HoldToTextureSide(int32_t maxSide) {
  const int32_t larger = std::max(m_nProcessWidth, m_nProcessHeight);
  if (maxSide <= 0 || larger <= maxSide) return;
  LV_LOGE(LV_TAG_EFFECT,
          "ProcessSizeOption::%s::processing size %d x %d exceeds the texture limit %d; scaled "
          "down",
          "UpdateProcessSize", m_nProcessWidth, m_nProcessHeight, maxSide);
  // Both sides scaled by one ratio, then even and within the limit.
  const auto held = [maxSide, larger](int32_t side) {
    if (side <= 0) return side;
    // Multiplied in 64 bits because the product can exceed int32. With a limit of 4096, 6000 x
    // 3002 becomes 4096 x 2049, and the odd side is then raised to 2050.
    int64_t scaled = static_cast<int64_t>(side) * maxSide / larger;
    if (scaled % 2 != 0) ++scaled;
    // Happens when the limit is odd: with 4095 the longer side is raised to 4096 and then set to
    // 4094.
    if (scaled > maxSide) scaled = maxSide - maxSide % 2;
    return static_cast<int32_t>(scaled);
  };
  m_nProcessWidth = held(m_nProcessWidth);
  m_nProcessHeight = held(m_nProcessHeight);
}

bool ProcessSizeOption::IsProcessable() const {
  return m_nProcessWidth > kMinProcessSide && m_nProcessHeight > kMinProcessSide;
}

// All or nothing: the old buffers go back first, and on failure the list is left empty. On success
// it holds `count` buffers, to be returned through RecycleProcessTextures.
bool ProcessSizeOption::AllocProcessTextures(
    ServiceEngine::ServiceContext* context, int32_t count,
    std::vector<ServiceEngine::GLFrameBufferObject*>& buffers) const {
  RecycleProcessTextures(context, buffers);
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(context);
  if (count <= 0 || !IsProcessable() || resources == nullptr) return false;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::GLFrameBufferObject* fbo =
        resources->AllocFbo(m_nProcessWidth, m_nProcessHeight, GL_RGBA);
    if (fbo == nullptr || !fbo->IsValid()) {
      // This buffer is not in the list yet, so the recycling below would miss it.
      if (fbo != nullptr) resources->RecycleFbo(fbo);
      RecycleProcessTextures(context, buffers);
      return false;
    }
    buffers.push_back(fbo);
  }
  return true;
}

void ProcessSizeOption::RecycleProcessTextures(
    ServiceEngine::ServiceContext* context,
    std::vector<ServiceEngine::GLFrameBufferObject*>& buffers) {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(context);
  if (resources != nullptr) {
    for (ServiceEngine::GLFrameBufferObject*& fbo : buffers) resources->RecycleFbo(fbo);
  }
  buffers.clear();
}

std::string ProcessSizeOption::SizeItemLabel(int32_t index, const SizePair& size) {
  char label[64];
  std::snprintf(label, sizeof(label), "%02d-%d * %d", index, size[0], size[1]);
  return label;
}

void ProcessSizeOption::GenerateParamControls(EffectBaseCell& cell) {
  auto slider = std::make_unique<ParamSliderControl>();
  // The raw pointer is taken before the move. The cell then owns the control, and this object
  // keeps only a pointer to it. The callbacks capture `this`, so the option must outlive their
  // use.
  ParamSliderControl* factor = slider.get();
  factor->SetLabel("缩放比例");
  factor->SetKeyName("ScaleFactor");
  factor->SetRange(0.0f, 1.0f);
  factor->SetDefaultValue(m_fScaleFactor);
  factor->SetValue(m_fScaleFactor);
  factor->SetEnabled(!m_bEnableFixedSize);
  factor->SetDispatchFunction([this, factor]() {
    m_fScaleFactor = factor->GetValue();
    // Otherwise the next UpdateProcessSize for an unchanged frame would return early with the old
    // size.
    ClearCachedSize();
  });
  m_pScaleFactorControl = factor;
  cell.AddParamControl(std::move(slider));

  auto check = std::make_unique<ParamBoolControl>();
  ParamBoolControl* fixed = check.get();
  fixed->SetLabel("固定缩放尺寸");
  fixed->SetKeyName("EnableFixedScaleSize");
  fixed->SetDefaultValue(m_bEnableFixedSize);
  fixed->SetValue(m_bEnableFixedSize);
  fixed->SetDispatchFunction([this, fixed]() {
    m_bEnableFixedSize = fixed->GetValue();
    if (m_pScaleFactorControl != nullptr) m_pScaleFactorControl->SetEnabled(!m_bEnableFixedSize);
    if (m_pSizeListControl != nullptr) m_pSizeListControl->SetEnabled(m_bEnableFixedSize);
  });
  m_pFixedSizeControl = fixed;
  cell.AddParamControl(std::move(check));

  auto combo = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* list = combo.get();
  list->SetLabel("尺寸列表");
  list->SetKeyName("SizeList");
  // Refilled on each call, so a size appended by an earlier call does not pile up.
  m_vecSizeItems.assign(std::begin(kSizeItems), std::end(kSizeItems));
  int32_t selected = -1;
  // A pair with a zero side counts as unset and selects the first item, 360 x 480.
  if (m_aFixedSize[0] == 0 || m_aFixedSize[1] == 0) {
    selected = 0;
  } else {
    for (std::size_t i = 0; i < m_vecSizeItems.size(); ++i) {
      if (m_vecSizeItems[i] == m_aFixedSize) selected = static_cast<int32_t>(i);
    }
    // A size from the settings that the list lacks gets its own entry: {540, 960} becomes item 4,
    // labelled "04-540 * 960".
    if (selected < 0) {
      selected = static_cast<int32_t>(m_vecSizeItems.size());
      m_vecSizeItems.push_back(m_aFixedSize);
    }
  }
  for (std::size_t i = 0; i < m_vecSizeItems.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    list->AddItem(index, SizeItemLabel(index, m_vecSizeItems[i]));
  }
  list->SetDefaultIndex(selected);
  // Changes the setting only in the unset case; otherwise the selected item already equals it.
  m_aFixedSize = m_vecSizeItems[static_cast<std::size_t>(selected)];
  list->SetEnabled(m_bEnableFixedSize);
  list->SetDispatchFunction([this, list]() {
    const int32_t index = list->GetCurrentIndex();
    // The control may report no valid selection, and the current size is then kept.
    if (index < 0 || static_cast<std::size_t>(index) >= m_vecSizeItems.size()) return;
    m_aFixedSize = m_vecSizeItems[static_cast<std::size_t>(index)];
    ClearCachedSize();
  });
  m_pSizeListControl = list;
  cell.AddParamControl(std::move(combo));
}

}  // namespace EffectEngine
