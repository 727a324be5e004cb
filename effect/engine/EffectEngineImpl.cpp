/*
 * Links the handles a caller holds to the effect cells that draw. CreateEffectData turns an effect
 * file into cells with one handle each, the add calls pass those cells to the effect manager, and
 * Render runs the manager over a front and back texture pair before the two built-in cells draw on
 * top. The parameter calls look up a handle and search the exposed controls of its cell by type
 * and flag. A service context must be set and Initialize must succeed before files are read or
 * frames are drawn. Initialize and Release take the mutex; the calls on handles and Render do not,
 * so the caller has to keep them in order.
 */
#include "effect/engine/EffectEngineImpl.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "config/log/Log.h"
#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectManager.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "effect/filters/EffectDrawAlphabetCell.h"
#include "effect/filters/EffectFilterBlendImageAnchorCell.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"

namespace EffectEngine {

namespace {

// The built-in mark the anchored material shows (256 x 64 RGBA).
constexpr int32_t kAnchorMarkId = 1166466556;
constexpr int32_t kAnchorMarkSubId = 252005701;

// The built-in anchored material: a mark in the lower right corner, its design size given for
// a 1080 x 1440 frame and scaled with the frame's width.
LVCore::lv_json AnchorMaterialConfig() {
  LVCore::lv_json anchor = LVCore::lv_json::object();
  // With the width as reference, a frame 540 wide halves the design size, and the mark takes 128 x
  // 32 pixels.
  anchor["RefImageSizeType"] = 0;  // the frame's width is the reference
  anchor["RefImageSize"] = {1080, 1440};
  anchor["AnchorPoint"] = {1.0, 1.0};  // the material's lower right corner
  // This corner is placed at the position below. On a 1080 x 1440 frame that point is (1026,
  // 1368), so the mark covers x 770 to 1026 and y 1304 to 1368.
  anchor["Position"] = {0.95, 0.95};
  anchor["PositionNormalizedFlag"] = true;
  anchor["MaterialSize"] = {256, 64};
  // A cell draws nothing without an active degree parameter, so the built-in material brings one
  // of its own. Its flag is -1, the value that the parameter setters below refuse.
  LVCore::lv_json degree = LVCore::lv_json::object();
  degree["ParamFlag"] = -1;
  degree["Default"] = 1.0;
  LVCore::lv_json config = LVCore::lv_json::object();
  config["IsMaterialFromRef"] = true;
  config["BlendType"] = 0;  // NORMAL
  config["Opacity"] = 100;
  config["AnchorOpt"] = std::move(anchor);
  config["DegreeParam"] = std::move(degree);
  return config;
}

// The controls exposed at the start of a call. An action may rebuild the cell's controls, so
// a control of the copy is used only while the cell still exposes it.
bool StillExposed(const EffectBaseCell& cell, const ParamControlBase* control) {
  // Compares addresses only and never reads through the pointer, so it can be asked about a
  // control that has been freed in the meantime.
  const std::vector<ParamControlBase*>& exposed = cell.m_vecExposedParamControls;
  return control != nullptr && std::find(exposed.begin(), exposed.end(), control) != exposed.end();
}

// Reads through the pointer, so the null or StillExposed test has to come first in the condition.
bool Matches(const ParamControlBase* control, int32_t type, int32_t flag) {
  return control->GetControlType() == type && control->GetParamFlag() == flag;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// good.
const std::vector<EffectEngineImpl::BlendModeTip>& EffectEngineImpl::BlendModeTips() {
  static const std::vector<BlendModeTip> tips = {
      {"NORMAL", "正常"},          {"MULTIPLY", "正片叠底"},
      {"SOFT_LIGHT", "柔光"},      {"LIGHTEN", "变亮"},
      {"SCREEN", "滤色"},          {"OVERLAY", "叠加"},
      {"COLOR_BURN", "颜色加深"},  {"VIVID_LIGHT", "亮光"},
      {"DARKEN", "变暗"},          {"HARD_LIGHT", "强光"},
      {"COLOR_DODGE", "颜色减淡"}, {"COLOR", "颜色"},
      {"LINEAR_LIGHT", "线性光"},  {"ADD", "相加"},
  };
  return tips;
}

EffectEngineImpl::EffectEngineImpl() = default;

// Release drops the manager and the built-in cells first, then the remaining handles go. The
// active list only borrows handles and deletes nothing.
EffectEngineImpl::~EffectEngineImpl() {
  Release();
  // Handles the caller did not destroy would otherwise never free their cells.
  for (EffectData* handle : m_vecEffectData) delete handle;
  m_vecEffectData.clear();
}

// Only remembers the pointer; Initialize puts it to use. The engine does not own the context,
// which must outlive its use here.
void EffectEngineImpl::SetRefServiceContext(ServiceEngine::ServiceContext* context) {
  m_pRefServiceContext = context;
}

bool EffectEngineImpl::Initialize() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A second call changes nothing until Release has cleared the flag, so a newly set context takes
  // effect only after a Release.
  if (m_bIsInit) return true;
  if (m_pRefServiceContext == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "EffectEngineImpl::Initialize::m_pRefServiceContext is nullptr");
    return false;
  }
  SetServiceContext(m_pRefServiceContext);
  ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  // The tips are registered only when the tuning switch is on. The test for a null state here is
  // the one RegisterBlendModeTips relies on.
  if (state != nullptr && state->m_bParamControl) RegisterBlendModeTips();
  if (!m_pEffectPhaser) m_pEffectPhaser = std::make_shared<EffectPhaser>();
  m_pEffectPhaser->SetServiceContext(m_pServiceContextRef);
  if (!m_pEffectManager) m_pEffectManager = std::make_shared<EffectManager>();
  m_pEffectManager->SetServiceContext(m_pServiceContextRef);
  m_pEffectManager->Reset();
  m_pDoubleBuffer = std::make_shared<ServiceEngine::GLDoubleBuffer>();
  // The pair gets its context before it is initialised, and a new pair is made on each full
  // initialisation.
  m_pDoubleBuffer->m_pServiceContextRef = m_pServiceContextRef;
  m_pDoubleBuffer->Initialize();
  m_bIsInit = m_pEffectPhaser != nullptr && m_pEffectManager != nullptr;
  // The result is already settled here: if the anchored material cannot be made, its pointer stays
  // null, Render skips it and the engine still works.
  if (m_bIsInit && m_bEnableAnchorMaterial && !m_pAnchorMaterialCell) CreateAnchorMaterialCell();
  return m_bIsInit;
}

// Drops what is needed for drawing but keeps the handles and the loaded cells. After another
// Initialize the manager is a new one, so effects have to be added again to be drawn.
void EffectEngineImpl::Release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Makes the call from the destructor harmless after an explicit Release.
  if (!m_bIsInit) return;
  m_pEffectPhaser.reset();
  m_pEffectManager.reset();
  m_pDoubleBuffer.reset();
  m_pAnchorMaterialCell.reset();
  m_pDrawAlphabetCell.reset();
  m_bIsInit = false;
}

void EffectEngineImpl::RegisterBlendModeTips() {
  ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  for (const BlendModeTip& tip : BlendModeTips()) state->RegisterTip(tip.pKey, tip.pTip);
}

// The member is set only at the very end, so Render never meets a cell that failed to initialise.
void EffectEngineImpl::CreateAnchorMaterialCell() {
  auto cell = std::make_shared<EffectFilterBlendImageAnchorCell>();
  cell->SetEffectName("FilterBlendImageAnchor");
  cell->SetServiceContext(m_pServiceContextRef);
  // The settings come from the code instead of a file, so there is no directory to pass.
  cell->Read(AnchorMaterialConfig(), std::string());
  if (!cell->Initialize()) return;
  // The mark goes in after Initialize, which drops the reference image.
  const ServiceEngine::PathService* paths = m_pServiceContextRef->GetPathService();
  const std::string file =
      paths == nullptr ? std::string()
                       : paths->GetTotalPathFromWholePaths(ServiceEngine::MakeBuiltInResourceName(
                             kAnchorMarkId, kAnchorMarkSubId));
  // A mark that is missing or in another format does not stop the cell from being kept; it just
  // gets no reference image.
  if (!file.empty()) {
    ServiceEngine::Image mark(file, false);
    // SetReferenceImage is given no stride, so rows must be packed without padding: a mark 256
    // pixels wide needs a stride of 1024 bytes.
    if (mark.IsValid() && mark.m_eFormat == ServiceEngine::ImageFormat::RGBA &&
        mark.m_nStride[0] == 4 * mark.m_nWidth) {
      cell->SetReferenceImage(mark.m_pPlane[0], mark.m_nWidth, mark.m_nHeight);
    }
  }
  m_pAnchorMaterialCell = std::move(cell);
}

// Like the anchored material, the cell is stored only after it has initialised.
void EffectEngineImpl::CreateDrawAlphabetCell() {
  auto cell = std::make_shared<EffectDrawAlphabetCell>();
  cell->SetEffectName("DrawAlphabet");
  cell->SetServiceContext(m_pServiceContextRef);
  if (!cell->Initialize()) return;
  m_pDrawAlphabetCell = std::move(cell);
}

// Before Initialize only the switch is stored; the cell is made by a call with true on an
// initialised engine. Switching off keeps the cell, and Render then passes it over.
void EffectEngineImpl::SetEnableDrawAlphabet(bool enable) {
  m_bEnableDrawAlphabet = enable;
  if (enable && m_bIsInit && !m_pDrawAlphabetCell) CreateDrawAlphabetCell();
}

// Texts given while there is no cell are dropped, so the drawing has to be enabled first.
void EffectEngineImpl::SetAlphabetTexts(const std::vector<std::string>& texts) {
  if (m_pDrawAlphabetCell) m_pDrawAlphabetCell->AppendTexts(texts);
}

// Returns the id of the texture that holds the finished picture, or -1 on failure. Cells may swap
// the pair, so this can be either of the two textures and the caller must use the returned id.
int EffectEngineImpl::Render(int inputTexture, int outputTexture, int width, int height,
                             int inputOption, int outputOption, int format, int readOnlyInput) {
  // In OpenGL texture id 0 means no texture, so it is refused like an empty size.
  if (inputTexture == 0 || outputTexture == 0 || width < 1 || height < 1) return -1;
  if (!m_bIsInit || !m_pDoubleBuffer || !m_pEffectManager) return -1;
  // A pair that is not complete would leave the cells drawing into nothing.
  if (!m_pDoubleBuffer->SetData(
          static_cast<unsigned>(inputTexture), static_cast<unsigned>(outputTexture), width, height,
          static_cast<unsigned>(inputOption), static_cast<unsigned>(outputOption), format)) {
    return -1;
  }
  ServiceEngine::GLDoubleBuffer* doubleBuffer = m_pDoubleBuffer.get();
  // A non-zero id puts another texture in front as the picture to read. This comes after SetData,
  // which sets up the pair it is placed in.
  if (readOnlyInput != 0 &&
      !doubleBuffer->SetReadOnlyFront(static_cast<unsigned>(readOnlyInput), format)) {
    return -1;
  }
  // The order is the stacking order: effects first, then the anchored mark, then the text on top.
  m_pEffectManager->Render(doubleBuffer);
  if (m_pAnchorMaterialCell) m_pAnchorMaterialCell->Render(doubleBuffer);
  if (m_pDrawAlphabetCell && m_bEnableDrawAlphabet) m_pDrawAlphabetCell->Render(doubleBuffer);
  // Looked up only now, because each of the cells above may have changed which buffer is in front.
  const ServiceEngine::GLTexture* front =
      doubleBuffer->m_pFrontFBO == nullptr ? nullptr : doubleBuffer->m_pFrontFBO->GetTexture();
  // The id has to be taken before the read-only front is dropped, since it may be that very front
  // if nothing was drawn.
  const int result = front == nullptr ? -1 : static_cast<int>(front->m_nTextureId);
  doubleBuffer->DropReadOnlyFront();
  return result;
}

// A null path and an engine that is not initialised both give an empty list.
std::vector<EffectData*> EffectEngineImpl::CreateEffectData(const char* path) {
  if (path == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "EngineInterface::CreateEffectData:: Effect Path is nullptr");
    return {};
  }
  std::vector<EffectBaseCell*> cells;
  if (m_bIsInit && m_pEffectPhaser) m_pEffectPhaser->FilePhaser(path, cells);
  // Owned from here on, so nothing leaks if a handle cannot be made.
  std::vector<std::shared_ptr<EffectBaseCell>> owned;
  // Reserved beforehand so that taking over the raw pointers needs no further growth of the
  // vector, which could throw halfway and lose the rest.
  owned.reserve(cells.size());
  for (EffectBaseCell* cell : cells) owned.emplace_back(cell);
  std::vector<EffectData*> handles;
  handles.reserve(owned.size());
  for (const std::shared_ptr<EffectBaseCell>& cell : owned) {
    // An empty cell still gets a handle, which keeps the handles in step with the parsed list.
    // CellOf returns null for such a handle.
    handles.push_back(new EffectData(cell));
    // A second owner besides the handle; DestroyEffectData has to release both.
    if (cell) m_vecLoadedCells.push_back(cell);
  }
  // The newest file goes to the front: loading A and then B leaves the handles of B before those
  // of A, each group in file order.
  m_vecEffectData.insert(m_vecEffectData.begin(), handles.begin(), handles.end());
  return handles;
}

// Takes the pointer by reference to set the caller's variable to null. Other copies of it stay as
// they are, but IsKnown refuses them as long as no new handle has the same address.
void EffectEngineImpl::DestroyEffectData(EffectData*& handle) {
  if (!IsKnown(handle)) return;
  // IsKnown has just found the handle, so the search cannot return end(), which erase must not be
  // given.
  m_vecEffectData.erase(std::find(m_vecEffectData.begin(), m_vecEffectData.end(), handle));
  // A freed handle left in the active list would reach the renderers that walk it.
  m_vecActiveEffectData.erase(
      std::remove(m_vecActiveEffectData.begin(), m_vecActiveEffectData.end(), handle),
      m_vecActiveEffectData.end());
  // The handle still owns the cell here, so the address stays good while the manager and the list
  // of loaded cells let go of it.
  if (const EffectBaseCell* cell = static_cast<const EffectBaseCell*>(handle->get())) {
    if (m_pEffectManager) m_pEffectManager->RemoveEffect(cell);
    m_vecLoadedCells.erase(std::remove_if(m_vecLoadedCells.begin(), m_vecLoadedCells.end(),
                                          [cell](const std::shared_ptr<EffectBaseCell>& c) {
                                            return c.get() == cell;
                                          }),
                           m_vecLoadedCells.end());
  }
  delete handle;
  handle = nullptr;
}

// Appends to the active list. Adding a handle twice lists it twice, and DestroyEffectData removes
// both entries.
void EffectEngineImpl::AddEffectData(EffectData* handle) {
  if (!IsKnown(handle)) return;
  if (m_bIsInit && m_pEffectManager) {
    m_pEffectManager->AddEffect(std::static_pointer_cast<EffectBaseCell>(*handle));
  }
  m_vecActiveEffectData.push_back(handle);
}

// Unknown handles are skipped and the rest are still added. The group goes to the front of the
// active list: with x active, adding a and b gives a, b, x, while AddEffectData would put a new
// handle after x.
void EffectEngineImpl::AddEffectDataList(const std::vector<EffectData*>& handles) {
  std::vector<EffectData*> known;
  for (EffectData* handle : handles) {
    if (!IsKnown(handle)) continue;
    if (m_bIsInit && m_pEffectManager) {
      m_pEffectManager->AddEffect(std::static_pointer_cast<EffectBaseCell>(*handle));
    }
    known.push_back(handle);
  }
  m_vecActiveEffectData.insert(m_vecActiveEffectData.begin(), known.begin(), known.end());
}

// Takes the effects out of drawing only. The handles and their cells remain and can be added
// again.
void EffectEngineImpl::ClearEffectData() {
  if (m_bIsInit && m_pEffectManager) m_pEffectManager->Clear();
  m_vecActiveEffectData.clear();
}

// Looks the address up without reading through it, so null, foreign and already destroyed handles
// are turned away.
bool EffectEngineImpl::IsKnown(const EffectData* handle) const {
  return handle != nullptr &&
         std::find(m_vecEffectData.begin(), m_vecEffectData.end(), handle) != m_vecEffectData.end();
}

// Returns an owning pointer, so the cell outlives the call even if a control's action destroys the
// handle. The cast holds because each handle is made from a pointer to a cell.
std::shared_ptr<EffectBaseCell> EffectEngineImpl::CellOf(EffectData* handle) const {
  if (!IsKnown(handle) || !*handle) return nullptr;
  return std::static_pointer_cast<EffectBaseCell>(*handle);
}

// False stands both for an unknown handle and for a cell that could not be initialised.
bool EffectEngineImpl::InitializeEffect(EffectData* handle) {
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  return cell && cell->Initialize();
}

bool EffectEngineImpl::IsEffectEnable(EffectData* handle) {
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  return cell && cell->m_bEnable;
}

// Reports whether a degree parameter can have an effect, independent of the enable flag.
bool EffectEngineImpl::IsEffectRender(EffectData* handle) {
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  return cell && cell->HasActiveDegree();
}

std::string EffectEngineImpl::GetEffectName(EffectData* handle) {
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  return cell ? cell->GetEffectName() : std::string();
}

std::map<int32_t, int32_t> EffectEngineImpl::GetEffectParamTypes(EffectData* handle) {
  std::map<int32_t, int32_t> types;
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  if (!cell) return types;
  const std::vector<ParamControlBase*> controls = cell->m_vecExposedParamControls;
  for (const ParamControlBase* control : controls) {
    // The map keeps the first entry of a flag: if a slider and a check box both have flag 3 and
    // the slider is listed first, only the slider type is reported. Controls with flag -1 are
    // listed too.
    if (control != nullptr) types.emplace(control->GetParamFlag(), control->GetControlType());
  }
  return types;
}

// Sets each slider with this flag and returns true if there was at least one.
bool EffectEngineImpl::SetEffectParamValue(EffectData* handle, int32_t flag, float value) {
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  if (!cell || flag == -1) return false;
  // Works on a copy, because an action may rebuild the cell's list, and that would break a loop
  // running over it.
  const std::vector<ParamControlBase*> controls = cell->m_vecExposedParamControls;
  bool matched = false;
  for (ParamControlBase* control : controls) {
    // StillExposed must be tested first, as Matches reads the control and an earlier Dispatch may
    // have freed it.
    if (!StillExposed(*cell, control) || !Matches(control, kParamControlSlider, flag)) continue;
    auto* slider = dynamic_cast<ParamValueControl<float>*>(control);
    if (slider == nullptr) continue;
    // The value goes in before Dispatch, since an action may read it back from the control.
    slider->SetValue(value);
    slider->SetChanged(true);
    slider->Dispatch();
    matched = true;
  }
  return matched;
}

// Returns the first match, or NaN when there is none. NaN compares unequal even to itself, so
// callers need isnan to test for it.
float EffectEngineImpl::GetEffectParamValue(EffectData* handle, int32_t flag) {
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  if (cell && flag != -1) {
    const std::vector<ParamControlBase*> controls = cell->m_vecExposedParamControls;
    for (const ParamControlBase* control : controls) {
      if (control == nullptr || !Matches(control, kParamControlSlider, flag)) continue;
      if (const auto* slider = dynamic_cast<const ParamValueControl<float>*>(control)) {
        return slider->GetValue();
      }
    }
  }
  return std::numeric_limits<float>::quiet_NaN();
}

// The check box counterpart of SetEffectParamValue, with the same copy and the same test before
// each use.
bool EffectEngineImpl::SetEffectParamBool(EffectData* handle, bool value, int32_t flag) {
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  if (!cell || flag == -1) return false;
  const std::vector<ParamControlBase*> controls = cell->m_vecExposedParamControls;
  bool matched = false;
  for (ParamControlBase* control : controls) {
    if (!StillExposed(*cell, control) || !Matches(control, kParamControlBool, flag)) continue;
    auto* check = dynamic_cast<ParamValueControl<bool>*>(control);
    if (check == nullptr) continue;
    check->SetValue(value);
    check->SetChanged(true);
    check->Dispatch();
    matched = true;
  }
  return matched;
}

// False can also mean that no such check box exists; GetEffectParamTypes can tell whether the flag
// is known.
bool EffectEngineImpl::GetEffectParamBool(EffectData* handle, int32_t flag) {
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  if (!cell || flag == -1) return false;
  const std::vector<ParamControlBase*> controls = cell->m_vecExposedParamControls;
  for (const ParamControlBase* control : controls) {
    if (control == nullptr || !Matches(control, kParamControlBool, flag)) continue;
    if (const auto* check = dynamic_cast<const ParamValueControl<bool>*>(control)) {
      return check->GetValue();
    }
  }
  return false;
}

// Sets the value for one face on each face slider with this flag. The face index is handed to the
// control as it is.
bool EffectEngineImpl::SetEffectFaceParamValue(EffectData* handle, int32_t face, int32_t flag,
                                               float value) {
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  if (!cell || flag == -1) return false;
  const std::vector<ParamControlBase*> controls = cell->m_vecExposedParamControls;
  bool matched = false;
  for (ParamControlBase* control : controls) {
    if (!StillExposed(*cell, control) || !Matches(control, kParamControlFaceSlider, flag)) continue;
    auto* slider = dynamic_cast<ParamFaceSliderControl*>(control);
    if (slider == nullptr) continue;
    slider->SetFaceValue(face, value);
    slider->Dispatch();
    matched = true;
  }
  return matched;
}

// An unknown handle needs no data, so the answer is false.
bool EffectEngineImpl::HasRequireData(EffectData* handle, int32_t category) {
  const std::shared_ptr<EffectBaseCell> cell = CellOf(handle);
  return cell && cell->HasRequireData(category);
}

}  // namespace EffectEngine
