/*
 * Warps small areas of each face, such as cheekbones and temples, with nodes that belong to parts.
 * Read builds the parts and keeps each one's degree at the same index in a second list; Initialize
 * then allocates the nodes and makes the filters, without which Render does nothing. For each face
 * and part, Render has the part prepare its nodes, and DrawPart finds the area they cover and
 * draws it into the frame or the UV map. The tuning panel edits the parts in place and shows only
 * the controls of the selected part and node.
 */
#include "effect/reshape/EffectLocalWarpCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/ReshapeCellSupport.h"
#include "effect/reshape/localwarp/CLocalWarpPartManager.h"
#include "effect/reshape/localwarp/GLLocalWarpFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLUtils.h"

namespace EffectEngine {

namespace {

using LVCore::lv_json;
using ServiceEngine::GLDoubleBuffer;
using ServiceEngine::GLLocalWarpFilter;

// The labels are sized for the tuning host's fixed buffers.
constexpr std::size_t kLabelBufferSize = 200;

// Returns string literals, so callers need not copy or free them. An unlisted type gives an empty
// name, and its panel label is then just the number and a dash.
const char* PartDisplayName(int32_t type) {
  switch (type) {
    case kLocalWarpPartLeftCheekBone:
      return "左颧骨";
    case kLocalWarpPartRightCheekBone:
      return "右颧骨";
    case kLocalWarpPartLeftTemple:
      return "左太阳穴";
    case kLocalWarpPartRightTemple:
      return "右太阳穴";
    default:
      return "";
  }
}

ParamBoolControl* AddBoolControl(EffectBaseCell& cell, const char* label, const char* key,
                                 bool value, bool enabled, std::function<void(bool)> apply) {
  auto owned = std::make_unique<ParamBoolControl>();
  ParamBoolControl* control = owned.get();
  control->SetLabel(label);
  control->SetKeyName(key);
  control->SetDefaultValue(value);
  control->SetValue(value);
  control->SetEnabled(enabled);
  // Set after the value, so no action can run while the control is being built. `apply` is copied
  // into the callback, and `control` is a bare pointer that relies on the cell keeping the
  // control.
  control->SetDispatchFunction([control, apply]() { apply(control->GetValue()); });
  cell.AddParamControl(std::move(owned));
  return control;
}

// The scissor over a region of `buffer` less its first row and column: the region's edge
// pixels lie outside every node's area.
void ScissorInsideRegion(const GLDoubleBuffer& buffer) {
  // A region from 10 to 30 gives a start of 11 and a width of 19, hence columns 11 to 29. The
  // limit at 0 matters for a region narrower than a pixel, as OpenGL rejects a negative scissor
  // size.
  const float l = buffer.m_fRegionLeft;
  const float t = buffer.m_fRegionTop;
  const float w = buffer.m_fRegionRight - l;
  const float h = buffer.m_fRegionBottom - t;
  ServiceEngine::GLUtils::EnableScissor(static_cast<int>(l + 1.0f), static_cast<int>(t + 1.0f),
                                        std::max(0, static_cast<int>(w - 1.0f)),
                                        std::max(0, static_cast<int>(h - 1.0f)));
}

// Draws `nodes` through `filter` into the front of `buffer`, reading its back, inside the
// buffer's region (already copied front to back).
void DrawNodes(GLLocalWarpFilter& filter, GLDoubleBuffer& buffer,
               const ServiceEngine::LocalWarpNode* nodes, int32_t count) {
  filter.SetCanvasSize(buffer.m_nWidth, buffer.m_nHeight);
  filter.BindSource(buffer.m_bIsValid ? buffer.m_pBackTexture : nullptr, 0);
  // A failed bind skips only the draw itself. The clean-up below runs on both paths, so the flag,
  // the binding and the scissor do not leak into later draws.
  const bool bound = buffer.BindFront();
  filter.m_bExternalFBO = true;
  filter.SetWarpNodes(nodes, count);
  ScissorInsideRegion(buffer);
  if (bound) {
    filter.FilterWholeCanvasToFBO();
  } else {
    LV_LOGE(LV_TAG_EFFECT, "EffectLocalWarpCell::%s:: the canvas cannot be bound", "Render");
  }
  filter.m_bExternalFBO = false;
  buffer.UnbindFront();
  // The scissor is global OpenGL state: left on, it would clip whatever is drawn next.
  ServiceEngine::GLUtils::DisableScissor();
}

}  // namespace

EffectLocalWarpCell::EffectLocalWarpCell() = default;

EffectLocalWarpCell::~EffectLocalWarpCell() = default;

void EffectLocalWarpCell::Read(const lv_json& json, const std::string& directory) {
  // The control maps hold bare pointers into the control list and the part list holds bare
  // pointers to degrees, so all of them have to be emptied along with their owners. The selection
  // goes too, because it is a position in the old part list.
  if (!m_vecPartManagers.empty() || !m_vecDegreeParams.empty()) {
    // A second Read replaces the parts and with them their degrees and controls.
    UnregisterRequireData();
    m_vecExposedParamControls.clear();
    m_vecParamControls.clear();
    m_vecDegreeParams.clear();
    m_pDegreeParam = nullptr;
    m_mapPartControls.clear();
    m_mapNodeControls.clear();
    m_mapSelectedNode.clear();
    m_nSelectedPart = -1;
  }
  // New parts allocate their nodes at the next Initialize.
  m_bIsInit = false;
  m_vecPartManagers.clear();
  m_vecPartDegrees.clear();
  m_nPartCount = 0;
  EffectBaseCell::Read(json, directory);

  if (const lv_json* options = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*options, "CatMullRomSample", m_bCatMullRomSample);
    ReadJsonBool(*options, "ForceDisableUVMap", m_bForceDisableUVMap);
    ReadJsonBool(*options, "EdgeProtection", m_bEdgeProtection);
  }
  if (const lv_json* parts = LVCore::JsonFind(json, "PartList")) {
    for (std::size_t p = 0; p < parts->size(); ++p) {
      const lv_json& entry = parts->at(p);
      // Stays null when the entry has no degree block, and the part is then dropped further down.
      DegreeParam* degree = nullptr;
      if (const lv_json* block = LVCore::JsonFind(entry, "DegreeParam")) {
        degree = ReadNestedDegree(*this, *block).get();
      }
      auto manager = std::make_shared<CLocalWarpPartManager>();
      // The context is handed over before the part reads its entry, so it is available during that
      // Read.
      manager->SetServiceContext(m_pServiceContextRef);
      manager->Read(entry);
      // A rejected part's degree stays in the base list, which owns it.
      if (degree == nullptr || !manager->HasNodes()) continue;
      // Part and degree are appended together or not at all. Other methods pair the two lists by
      // index, so an entry in only one of them would give later parts the wrong degree.
      m_vecPartManagers.push_back(std::move(manager));
      m_vecPartDegrees.push_back(degree);
      ++m_nPartCount;
    }
  }
  // Runs even when no part was accepted, while controls and callbacks are set up only for a cell
  // with parts.
  DeclareRequireData();
  if (m_nPartCount == 0) return;
  if (IsParamControlOn(m_pServiceContextRef)) {
    GenerateParamControls();
    return;
  }
  for (DegreeParam* degree : m_vecPartDegrees) {
    // Each part has its own degree, so each needs the callback. The switch is read at the time of
    // the change, not now.
    degree->m_funcDegreeChanged = [this]() {
      InvalidateReshapeUVMap(m_pServiceContextRef, m_bForceDisableUVMap);
    };
  }
}

void EffectLocalWarpCell::Write(lv_json& json, const std::string& outputDirectory) {
  // A cell without parts writes nothing, not even its name.
  if (!m_bEnable || m_nPartCount < 1) return;
  json["EffectName"] = GetEffectName();
  lv_json options = lv_json::object();
  options["CatMullRomSample"] = m_bCatMullRomSample;
  options["ForceDisableUVMap"] = m_bForceDisableUVMap;
  options["EdgeProtection"] = m_bEdgeProtection;
  json["SwitchOpt"] = std::move(options);
  lv_json parts = lv_json::array();
  const std::size_t count = std::min(m_vecPartManagers.size(), m_vecPartDegrees.size());
  for (std::size_t i = 0; i < count; ++i) {
    lv_json entry = lv_json::object();
    m_vecPartManagers[i]->Write(entry);
    lv_json block = lv_json::object();
    m_vecPartDegrees[i]->Write(block);
    // The degree goes into the part's own entry beside the keys the part wrote, which is where
    // Read looks for it.
    entry["DegreeParam"] = std::move(block);
    parts.push_back(std::move(entry));
  }
  json["PartList"] = std::move(parts);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectLocalWarpCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
}

bool EffectLocalWarpCell::Initialize() {
  if (m_bIsInit) return true;
  // Without parts the cell stays uninitialised and Render returns early; a later Read that brings
  // parts lets the next call succeed.
  if (m_nPartCount == 0) return false;
  for (const std::shared_ptr<CLocalWarpPartManager>& part : m_vecPartManagers) {
    part->AllocateNodes();
  }
  // Made again after a new Read, so that they follow its switches.
  CreateFilters();
  m_bIsInit = IsFullyInitialized();
  return m_bIsInit;
}

// Returns the state without storing it, so the caller must assign the result to m_bIsInit, as the
// panel callbacks do. Otherwise Render could go on with a filter that is null.
bool EffectLocalWarpCell::ReInitialize() {
  for (const std::shared_ptr<CLocalWarpPartManager>& part : m_vecPartManagers) {
    part->AllocateNodes();
  }
  CreateFilters();
  return IsFullyInitialized();
}

bool EffectLocalWarpCell::CreateFilters() {
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool fetch = m_bForceDisableFBOFetch;
  // Only the frame filter takes the Catmull-Rom switch.
  m_pWarpFilter = MakeFrameWarpFilter<GLLocalWarpFilter>(context, fetch, m_bCatMullRomSample,
                                                         m_bEdgeProtection);
  m_pUVMapWarpFilter = MakeUVMapWarpFilter<GLLocalWarpFilter>(context, fetch, m_bEdgeProtection);
  return m_pWarpFilter != nullptr && m_pUVMapWarpFilter != nullptr;
}

bool EffectLocalWarpCell::IsFullyInitialized() const {
  return m_nPartCount > 0 && m_pWarpFilter != nullptr && m_pUVMapWarpFilter != nullptr;
}

bool EffectLocalWarpCell::IsUVMapActive() const {
  return IsReshapeUVMapActive(m_pServiceContextRef);
}

void EffectLocalWarpCell::Render(GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  if (doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1) return;
  // A non-null pointer marks UV map mode for the rest of the method.
  ServiceEngine::UVMapService* uvMap = nullptr;
  if (!m_bForceDisableUVMap && IsUVMapActive()) {
    uvMap = m_pServiceContextRef->GetUVMapService();
    const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
    const bool capture = state != nullptr && state->m_bCaptureMode;
    const int32_t sampleType = capture ? uvMap->m_nCaptureSampleType : uvMap->m_nPreviewSampleType;
    if (sampleType == 3) return;
  }
  const ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  // Node positions are frame pixels on both canvases.
  m_pWarpFilter->SetTextureSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // Both filters get the frame size, even though the UV map's canvas may have another size.
  m_pUVMapWarpFilter->SetTextureSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // Without a canvas this stays null, and DrawPart then draws into the frame.
  GLDoubleBuffer* uvCanvas = uvMap != nullptr ? uvMap->m_pDoubleBuffer.get() : nullptr;
  const std::size_t count = std::min(m_vecPartManagers.size(), m_vecPartDegrees.size());
  // Parts are drawn in list order for each face. Each draw first copies the current front to the
  // back, so overlapping parts build on each other and their order affects the result.
  for (int32_t f = 0; f < faces->m_nFaceCount; ++f) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(f);
    if (face == nullptr) continue;
    for (std::size_t i = 0; i < count; ++i) {
      CLocalWarpPartManager& part = *m_vecPartManagers[i];
      // Has to come right before DrawPart, which takes the node count, squares and nodes from the
      // part as they were prepared for this face.
      if (!part.PrepareNodes(face, m_vecPartDegrees[i])) continue;
      // The map is marked only after a real draw, not when the area was too small.
      if (DrawPart(part, *doubleBuffer, uvCanvas) && uvCanvas != nullptr) uvMap->MarkWritten();
    }
  }
}

// Measures the area in frame pixels first, in either mode, and returns true only if it got as far
// as drawing.
bool EffectLocalWarpCell::DrawPart(CLocalWarpPartManager& part, GLDoubleBuffer& frame,
                                   GLDoubleBuffer* uvCanvas) {
  const int32_t width = frame.m_nWidth;
  const int32_t height = frame.m_nHeight;
  const int32_t count = part.GetNodeCount();
  const ServiceEngine::LocalWarpNodeSquare* squares = part.GetNodeSquares();
  frame.ResetRegion();
  // Joins the squares of all nodes: one at 100 with width 50 and one at 130 with width 60 span 100
  // to 190. The far edges are added in double and narrowed once, so the sum is not formed in the
  // members' own type.
  for (int32_t k = 0; k < count; ++k) {
    const ServiceEngine::LocalWarpNodeSquare& square = squares[k];
    const float x0 = static_cast<float>(square.m_nLeft);
    const float y0 = static_cast<float>(square.m_nTop);
    const float x1 = static_cast<float>(static_cast<double>(square.m_nLeft) + square.m_nWidth);
    const float y1 = static_cast<float>(static_cast<double>(square.m_nTop) + square.m_nHeight);
    frame.ExtendRegion(x0, y0, x1, y1, width, height);
  }
  const float w = frame.m_fRegionRight - frame.m_fRegionLeft;
  const float h = frame.m_fRegionBottom - frame.m_fRegionTop;
  // Too narrow an area is dropped before anything is copied or bound.
  if (!frame.m_bHasRegion || w < kMinRegionSide || h < kMinRegionSide) return false;
  if (uvCanvas == nullptr) {
    // DrawNodes samples the back while writing the front, so the region must be copied over before
    // the draw.
    frame.CopyRegionToBack();
    DrawNodes(*m_pWarpFilter, frame, part.GetWarpNodes(), count);
    return true;
  }
  GLDoubleBuffer& canvas = *uvCanvas;
  canvas.ResetRegion();
  // The limits are still frame pixels, so the frame's width and height go along as their range and
  // not the canvas's own size.
  canvas.ExtendRegion(frame.m_fRegionLeft, frame.m_fRegionTop, frame.m_fRegionRight,
                      frame.m_fRegionBottom, width, height);
  if (!canvas.m_bHasRegion) return false;
  canvas.CopyRegionToBack();
  DrawNodes(*m_pUVMapWarpFilter, canvas, part.GetWarpNodes(), count);
  return true;
}

// ---- Tuning panel ----

void EffectLocalWarpCell::GenerateParamControls() {
  const bool uvActive = IsUVMapActive();
  ParamBoolControl* forceDisable =
      AddBoolControl(*this, "强制关闭UVMap逻辑", "ForceDisableUVMap", m_bForceDisableUVMap,
                     uvActive, [](bool) {});
  ParamBoolControl* catmullRom = AddBoolControl(*this, "CatMullRom采样", "CatMullRomSample", m_bCatMullRomSample,
                              !(uvActive && !m_bForceDisableUVMap), [this](bool value) {
                                m_bCatMullRomSample = value;
                                // Filters are made again to take up the new switch. If that fails,
                                // m_bIsInit turns false and Render stops drawing.
                                m_bIsInit = ReInitialize();
                              });
  // Catmull-Rom sampling only applies to the frame: it is offered while the frame is drawn.
  forceDisable->SetDispatchFunction([this, forceDisable, catmullRom]() {
    m_bForceDisableUVMap = forceDisable->GetValue();
    catmullRom->SetEnabled(!(IsUVMapActive() && !m_bForceDisableUVMap));
  });
  AddBoolControl(*this, "边缘保护", "EdgeProtection", m_bEdgeProtection, true, [this](bool value) {
    m_bEdgeProtection = value;
    m_bIsInit = ReInitialize();
  });

  auto owned = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* parts = owned.get();
  parts->SetLabel("模块选项");
  parts->SetKeyName("PartOption");
  char label[kLabelBufferSize];
  for (int32_t i = 0; i < static_cast<int32_t>(m_vecPartManagers.size()); ++i) {
    const int32_t type = m_vecPartManagers[static_cast<std::size_t>(i)]->m_nPartType;
    // A type of 12 prints as 0012, a dash and the name. snprintf cuts a label that is too long and
    // still ends it with a zero byte.
    std::snprintf(label, sizeof(label), "%04d-%s", static_cast<int>(type), PartDisplayName(type));
    // The item's value is the position in the part list, not the type, so two parts of the same
    // type stay distinct.
    parts->AddItem(i, label);
  }
  parts->SetDispatchFunction([this, parts]() {
    // With nothing selected the value is -1, which matches no position and hides the controls of
    // all parts.
    m_nSelectedPart = parts->GetCurrentIndex() >= 0 ? parts->GetCurrentValue() : -1;
    UpdateControlVisibility();
  });
  AddParamControl(std::move(owned));
  for (int32_t i = 0; i < static_cast<int32_t>(m_vecPartManagers.size()); ++i) {
    BuildPartControls(i);
  }
  // Applies the current selection once everything exists, as new controls have not yet been shown
  // or hidden to match it.
  UpdateControlVisibility();
  EffectBaseCell::GenerateParamControls();
}

void EffectLocalWarpCell::BuildPartControls(int32_t position) {
  if (position < 0 || static_cast<std::size_t>(position) >= m_vecPartManagers.size()) return;
  // A second call for the same part adds nothing, since the map entry made below already marks it
  // as built.
  if (m_mapPartControls.count(position) != 0) return;
  // The callbacks below copy this shared pointer, so the part stays alive as long as a control can
  // still edit it.
  std::shared_ptr<CLocalWarpPartManager> part = m_vecPartManagers[static_cast<std::size_t>(position)];
  const char* name = PartDisplayName(part->m_nPartType);
  // Gives the curve three points to edit. Scales of 1 at each of them leave the strength neutral
  // until someone changes them.
  if (part->m_vecRatioRanges.empty()) part->m_vecRatioRanges = {1.0f, 2.5f, 3.5f};
  if (part->m_vecScaleRanges.empty()) part->m_vecScaleRanges = {1.0f, 1.0f, 1.0f};
  // The reference stays valid while entries for other parts are added, because a map does not move
  // its elements.
  std::vector<ParamControlBase*>& own = m_mapPartControls[position];

  auto ownedCurve = std::make_unique<ParamNonLinearMapControl>();
  ParamNonLinearMapControl* curve = ownedCurve.get();
  curve->SetLabel("侧脸调整");
  curve->SetKeyName("SideFaceOpt");
  curve->SetEnabled(part->m_bSideFaceOpt);
  curve->m_strXLabel = "侧脸比例";
  curve->m_vecXValues = part->m_vecRatioRanges;
  curve->m_fXRange[0] = 0.0f;
  curve->m_fXRange[1] = 5.0f;
  curve->m_strYLabel = "系数";
  curve->m_vecYValues = part->m_vecScaleRanges;
  curve->m_fYRange[0] = 0.0f;
  curve->m_fYRange[1] = 3.0f;
  curve->SetDispatchFunction([part, curve]() {
    part->m_vecRatioRanges = curve->m_vecXValues;
    part->m_vecScaleRanges = curve->m_vecYValues;
    // The processor holds its own copy of the lists.
    if (part->m_pNodeProcessor != nullptr) part->CreateNodeProcessor();
  });
  own.push_back(AddParamControl(std::move(ownedCurve)));

  auto ownedNodes = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* nodes = ownedNodes.get();
  nodes->SetLabel("控制点选项");
  nodes->SetKeyName("NodeOption");
  char label[kLabelBufferSize];
  for (int32_t k = 0; k < part->GetNodeCount(); ++k) {
    std::snprintf(label, sizeof(label), "%s控制点%d", name, static_cast<int>(k));
    nodes->AddItem(k, label);
  }
  // Stored before any visibility update, as UpdateControlVisibility would otherwise create the
  // entry as 0 and select the first node.
  m_mapSelectedNode[position] = -1;
  nodes->SetDispatchFunction([this, nodes, position]() {
    m_mapSelectedNode[position] = nodes->GetCurrentIndex() >= 0 ? nodes->GetCurrentValue() : -1;
    UpdateControlVisibility();
  });
  own.push_back(AddParamControl(std::move(ownedNodes)));

  std::vector<std::vector<ParamControlBase*>>& nodeControls = m_mapNodeControls[position];
  // The limit at 0 keeps a negative count from turning into a huge unsigned size. There is one
  // list of controls for each node.
  nodeControls.assign(static_cast<std::size_t>(std::max(part->GetNodeCount(), 0)), {});
  for (std::size_t k = 0; k < nodeControls.size() && k < part->m_vecControlNodes.size(); ++k) {
    const ServiceEngine::LocalWarpControlNode& node = part->m_vecControlNodes[k];
    // Each writes the node in place; the next frame places it anew.
    const auto edit = [part, k](auto field) {
      // Builds a slider callback from a small setter. It keeps the index and not a reference to
      // the node, and checks it on each call, since the node list may have been replaced by a
      // shorter one in the meantime.
      return [part, k, field](float value) {
        if (k < part->m_vecControlNodes.size()) field(part->m_vecControlNodes[k], value);
      };
    };
    AddSliderControl(*this, "中心移动比例", "OffsetPercent", 0.0f, 0.8f, node.m_fOffsetPercent,
                     edit([](ServiceEngine::LocalWarpControlNode& n, float v) {
                       n.m_fOffsetPercent = v;
                     }));
    // Takes the control just added from the end of the cell's list, so this line has to follow its
    // AddSliderControl call directly. The order within a node's list has no effect, as its sliders
    // are shown and hidden together.
    nodeControls[k].push_back(m_vecParamControls.back().get());
    AddSliderControl(*this, "力度缩放系数", "Strength", 1.0f, 3.0f, node.m_fStrength,
                     edit([](ServiceEngine::LocalWarpControlNode& n, float v) {
                       n.m_fStrength = v;
                     }));
    nodeControls[k].push_back(m_vecParamControls.back().get());
    AddSliderControl(*this, "平滑度调整", "RadioScale", 0.0f, 1.0f, node.m_fRadioScale,
                     edit([](ServiceEngine::LocalWarpControlNode& n, float v) {
                       n.m_fRadioScale = v;
                     }));
    nodeControls[k].push_back(m_vecParamControls.back().get());
    AddSliderControl(*this, "范围调整", "Eccentricity", 0.3f, 1.0f, node.m_fEccentricity,
                     edit([](ServiceEngine::LocalWarpControlNode& n, float v) {
                       // The y offset is divided by it: as at Read, only a value above 0.
                       if (!(v > 0.0f) || !std::isfinite(v)) {
                         LV_LOGW(LV_TAG_EFFECT,
                                 "EffectLocalWarpCell::%s:: Eccentricity %g refused; 1 is used.",
                                 "GenerateParamControls", static_cast<double>(v));
                         v = 1.0f;
                       }
                       // Reached with a usable value in every case: 0, negative numbers, NaN and
                       // infinity have been replaced by 1 above.
                       n.m_fEccentricity = v;
                     }));
    nodeControls[k].push_back(m_vecParamControls.back().get());
  }
}

// Works from the two stored selections alone, so both selection callbacks can share it. With part
// 1 and its node 2 selected, the controls of part 1 and the four sliders of that node are shown,
// and those of other parts and nodes are hidden.
void EffectLocalWarpCell::UpdateControlVisibility() {
  for (auto& entry : m_mapPartControls) {
    const bool shown = entry.first == m_nSelectedPart;
    for (ParamControlBase* control : entry.second) control->SetVisible(shown);
  }
  for (auto& entry : m_mapNodeControls) {
    const int32_t selected = m_mapSelectedNode[entry.first];
    for (std::size_t k = 0; k < entry.second.size(); ++k) {
      // The node choice is remembered for each part, so the part must match as well; otherwise
      // sliders of a part that is not selected would show.
      const bool shown = entry.first == m_nSelectedPart && static_cast<int32_t>(k) == selected;
      for (ParamControlBase* control : entry.second[k]) control->SetVisible(shown);
    }
  }
}

}  // namespace EffectEngine
