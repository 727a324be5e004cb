#pragma once
// Small local warps of each face (cheekbones, temples): every entry of "PartList" is one face
// part with its own strength and its own part manager, which places the part's control nodes
// on the face each frame. The cell draws a part's nodes with the local warp filter inside the
// box of their squares, into the frame, or into the UV map's offsets while the UV map is in
// use.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLDoubleBuffer;
class GLLocalWarpFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class CLocalWarpPartManager;
class DegreeParam;

class EffectLocalWarpCell : public EffectBaseCell {
 public:
  // Regions narrower or lower than this (pixels) are not drawn.
  static constexpr float kMinRegionSide = 5.0f;

  EffectLocalWarpCell();
  ~EffectLocalWarpCell() override;

  // Replaces the parts (the filters stay). A part is kept when it has a "DegreeParam" and at
  // least one control node.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  // Nothing for a disabled cell or one without parts; else "EffectName", "SwitchOpt",
  // "PartList", then the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Once: every part's nodes and processor, then both filters; initialised when both exist.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The switches, the part selector and per part its side-face curve, node selector and the
  // four value sliders of each node; only the selected part's and node's are shown.
  void GenerateParamControls() override;
  // Kinds 0, 1 and 2.
  void DeclareRequireData() override;
  // Both filters made again (after a switch they depend on changed); the initialised state.
  bool ReInitialize() override;

  // Both filters made anew from the switches; true when both initialised.
  bool CreateFilters();
  // The whole initialisation rule over what is held now: at least one part and both filters.
  bool IsFullyInitialized() const;
  // Whether the UV map takes the warp this frame.
  bool IsUVMapActive() const;
  // Shows the selected part's controls and of its node controls the selected node's.
  void UpdateControlVisibility();

  std::shared_ptr<ServiceEngine::GLLocalWarpFilter> m_pWarpFilter;
  std::shared_ptr<ServiceEngine::GLLocalWarpFilter> m_pUVMapWarpFilter;
  std::vector<std::shared_ptr<CLocalWarpPartManager>> m_vecPartManagers;
  // Parallel to m_vecPartManagers; owned through the base's degree list.
  std::vector<DegreeParam*> m_vecPartDegrees;
  int32_t m_nPartCount = 0;
  bool m_bCatMullRomSample = false;
  bool m_bForceDisableUVMap = false;
  bool m_bEdgeProtection = false;

  // Tuning panel: the selected part (-1: none), per part position its own controls, the
  // controls of each of its nodes and its selected node (-1: none).
  int32_t m_nSelectedPart = -1;
  std::map<int32_t, std::vector<ParamControlBase*>> m_mapPartControls;
  std::map<int32_t, std::vector<std::vector<ParamControlBase*>>> m_mapNodeControls;
  std::map<int32_t, int32_t> m_mapSelectedNode;

 private:
  // One part's placed nodes drawn into the frame, or into `uvCanvas` when given; false when
  // their region is too small to draw.
  bool DrawPart(CLocalWarpPartManager& part, ServiceEngine::GLDoubleBuffer& frame,
                ServiceEngine::GLDoubleBuffer* uvCanvas);
  void BuildPartControls(int32_t position);
};

}  // namespace EffectEngine
