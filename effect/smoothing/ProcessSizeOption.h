#pragma once
// The processing size of the whole-frame smoothing cells ("ScaleOpt"): a reduced copy of the
// frame, by a scale factor or by a fixed (short side, long side) pair matched to the frame's
// orientation, both sides even. The size follows the frame size: it is recomputed only when
// the frame size changes or a tuning control clears the cache, so a Read into a running cell
// waits for the next change of frame size.
//
//   ProcessSizeOption m_stScaleOpt;                       // a member of the cell
//   m_stScaleOpt.Read(json);  m_stScaleOpt.Write(json);   // the "ScaleOpt" object
//   if (!m_stScaleOpt.UpdateProcessSize(w, h) ||
//       !m_stScaleOpt.AllocProcessTextures(context, 2, m_vecProcessFbos)) return;
//   ...
//   ProcessSizeOption::RecycleProcessTextures(context, m_vecProcessFbos);

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Json.h"

namespace ServiceEngine {
class GLFrameBufferObject;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectBaseCell;
class ParamBoolControl;
class ParamComboBoxControl;
class ParamSliderControl;

class ProcessSizeOption {
 public:
  using SizePair = std::array<int32_t, 2>;  // (first, second) = (short side, long side)

  // A processing side must be above this for the cell to draw.
  static constexpr int32_t kMinProcessSide = 10;

  ProcessSizeOption();
  // The tuning controls point at this object, so it never moves or copies.
  ProcessSizeOption(const ProcessSizeOption&) = delete;
  ProcessSizeOption& operator=(const ProcessSizeOption&) = delete;

  // Reads the "ScaleOpt" object of a cell entry; a missing object or key keeps the value. A
  // "FixedSize" array of fewer than two numbers is refused with a log line and the fixed size
  // kept; a factor outside (0, 1] is read as 1 (ReadScaleFactor); a value of the wrong JSON
  // type raises the reader's type error.
  void Read(const LVCore::lv_json& cellJson);
  // A scale factor as a cell reads it: one outside (0, 1] becomes 1, the frame's own size,
  // with a log line.
  static float ReadScaleFactor(const LVCore::lv_json& value);
  // Writes "ScaleOpt": "EnableFixedSize", then "FixedSize" when it is on, else "Factor".
  void Write(LVCore::lv_json& cellJson) const;

  // False for a side of 0 or less. The cached frame size keeps the processing size until
  // (width, height) changes or ClearCachedSize. A side is never above the frame's (before
  // the raise to even), and the larger one never above GL_MAX_TEXTURE_SIZE of the current
  // context (both scaled by one ratio), each with a log line.
  bool UpdateProcessSize(int32_t width, int32_t height);
  // Scales both processing sides by one ratio so that the larger is at most `maxSide`, each
  // kept even; nothing for a `maxSide` of 0 or less.
  void HoldToTextureSide(int32_t maxSide);
  void ClearCachedSize() { m_nCachedWidth = 0; }
  // Both processing sides above kMinProcessSide.
  bool IsProcessable() const;

  // With a count above 0 and a processable size, fills `buffers` with `count` RGBA frame
  // buffers of processing size from the resource service's pool. On any failure every
  // buffer taken (and any held before) goes back and the result is false.
  bool AllocProcessTextures(ServiceEngine::ServiceContext* context, int32_t count,
                            std::vector<ServiceEngine::GLFrameBufferObject*>& buffers) const;
  // Gives every buffer back to the pool and empties the list.
  static void RecycleProcessTextures(ServiceEngine::ServiceContext* context,
                                     std::vector<ServiceEngine::GLFrameBufferObject*>& buffers);

  // Appends "ScaleFactor", "EnableFixedScaleSize" and "SizeList" to the cell's controls.
  // Building the size list selects the item of the fixed size (item 0 when either value is
  // 0; a pair of no item is appended and selected) and sets the fixed size to it.
  void GenerateParamControls(EffectBaseCell& cell);

  // The caption of size-list item `index`: "%02d-%d * %d".
  static std::string SizeItemLabel(int32_t index, const SizePair& size);

  bool m_bEnableFixedSize = false;
  float m_fScaleFactor = 0.5f;
  SizePair m_aFixedSize{0, 0};
  int32_t m_nCachedWidth = 0;
  int32_t m_nCachedHeight = 0;
  int32_t m_nProcessWidth = 0;
  int32_t m_nProcessHeight = 0;

  // The size list's pairs by item index; filled when the controls are built.
  std::vector<SizePair> m_vecSizeItems;
  ParamSliderControl* m_pScaleFactorControl = nullptr;  // owned by the cell
  ParamBoolControl* m_pFixedSizeControl = nullptr;      // owned by the cell
  ParamComboBoxControl* m_pSizeListControl = nullptr;   // owned by the cell
};

}  // namespace EffectEngine
