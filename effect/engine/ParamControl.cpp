/*
 * Stores the values of the tuning controls and runs the actions bound to them. An edit is written
 * first and marks the control changed; Dispatch then runs the action, which reads the new state
 * back through the getters, so several edits before one Dispatch cost one run. In the check, path,
 * combo box, path list and list controls, filling in defaults sets the current state too but
 * leaves the mark alone. Indices are not checked alike everywhere: the combo box and path list
 * store whatever they are given and check on reading, while the list control refuses a bad index.
 */
#include "effect/engine/ParamControl.h"

#include <algorithm>
#include <cstddef>

namespace EffectEngine {

ParamControlBase::~ParamControlBase() = default;

void ParamControlBase::Dispatch() {
  // The mark is cleared after the action, so a setter the action calls on this same control does
  // not cause a second run. Without an action the pending change is simply dropped.
  if (m_funcDispatch && m_bChanged) m_funcDispatch();
  m_bChanged = false;
}

// Returns the control for chaining, but as the base type, so a derived class's setters must be
// called before this one.
ParamControlBase* ParamControlBase::SetVisible(bool visible) {
  m_bVisible = visible;
  return this;
}

void ParamCheckControl::SetDefaultValue(bool value) {
  m_bDefaultValue = value;
  m_bValue = value;
}

void ParamCheckControl::SetValue(bool value) {
  m_bValue = value;
  m_bChanged = true;
}

// No mark is set, so a caller that wants the action to run must call SetChanged(true) before
// Dispatch.
void ParamPathControl::SetPath(const std::string& path) {
  m_strDefaultPath = path;
  m_strPath = path;
}

// Duplicate values are appended too, but lookups by value only reach the first. Adding does not
// select: the current index stays -1 until something sets it.
void ParamComboBoxControl::AddItem(int32_t value, const std::string& label, bool enabled) {
  Item item;
  item.nValue = value;
  item.strLabel = label;
  item.strExtraText = label;
  item.bEnabled = enabled;
  m_vecItems.push_back(std::move(item));
}

void ParamComboBoxControl::SelectIndex(int32_t index) {
  m_nCurrentIndex = index;
  m_bChanged = true;
}

void ParamComboBoxControl::SetDefaultIndex(int32_t index) {
  m_nCurrentIndex = index;
  m_nDefaultIndex = index;
}

int32_t ParamComboBoxControl::FindValue(int32_t value) const {
  for (std::size_t i = 0; i < m_vecItems.size(); ++i) {
    if (m_vecItems[i].nValue == value) return static_cast<int32_t>(i);
  }
  return -1;
}

// The mark is set even when the item found is already the current one, so the next Dispatch runs
// the action again.
void ParamComboBoxControl::SelectValue(int32_t value) {
  const int32_t index = FindValue(value);
  if (index >= 0) SelectIndex(index);
}

void ParamComboBoxControl::SetDefaultValue(int32_t value) {
  const int32_t index = FindValue(value);
  if (index >= 0) SetDefaultIndex(index);
}

// A result of 0 may also be a real item's value; GetCurrentIndex tells the two cases apart.
int32_t ParamComboBoxControl::GetCurrentValue() const {
  if (m_nCurrentIndex < 0 || static_cast<std::size_t>(m_nCurrentIndex) >= m_vecItems.size()) {
    return 0;
  }
  return m_vecItems[static_cast<std::size_t>(m_nCurrentIndex)].nValue;
}

void ParamPathListControl::AddItem(const std::string& label, const std::string& path) {
  // The braces fill Item by field order. All three fields are strings, so reordering them in the
  // struct would still compile but swap their meaning.
  m_vecItems.push_back({label, path, path});
}

bool ParamPathListControl::HoldsIndex(int32_t index) const {
  return index >= 0 && static_cast<std::size_t>(index) < m_vecItems.size();
}

void ParamPathListControl::SelectIndex(int32_t index) {
  m_nCurrentIndex = index;
  m_bChanged = true;
}

// The path is kept in the item itself, so it is still there when the user selects another item and
// comes back. Select the item first, or the path lands in the previous one.
void ParamPathListControl::SetCurrentPath(const std::string& path) {
  if (!HoldsIndex(m_nCurrentIndex)) return;
  m_vecItems[static_cast<std::size_t>(m_nCurrentIndex)].strPath = path;
  m_bChanged = true;
}

void ParamPathListControl::SetDefaultIndex(int32_t index) {
  m_nCurrentIndex = index;
  m_nDefaultIndex = index;
}

std::string ParamPathListControl::GetPath(int32_t index) const {
  if (!HoldsIndex(index)) return std::string();
  return m_vecItems[static_cast<std::size_t>(index)].strPath;
}

void ParamFaceSliderControl::SetFaceValue(int32_t face, float value) {
  // Dropping the face's earlier entry before appending keeps each face unique and the newest last:
  // with faces 2, 5, 7, setting 5 gives 2, 7, 5.
  m_vecFaceIndices.erase(std::remove(m_vecFaceIndices.begin(), m_vecFaceIndices.end(), face),
                         m_vecFaceIndices.end());
  m_vecFaceIndices.push_back(face);
  m_mapFaceValue[face] = value;
  m_bChanged = true;
}

// A face without its own value follows later changes of the plain slider; one that has been set no
// longer does.
float ParamFaceSliderControl::GetFaceValue(int32_t face) const {
  const auto it = m_mapFaceValue.find(face);
  return it == m_mapFaceValue.end() ? m_tValue : it->second;
}

int32_t ParamFaceSliderControl::GetSelectedFace() const {
  return m_vecFaceIndices.empty() ? -1 : m_vecFaceIndices.back();
}

// As with the other setters of this class, filling the control marks it. A builder that does not
// want the first Dispatch to run the action must clear the mark with SetChanged(false).
void DegreeParamControl::SetParamFlagOptions(const std::vector<Option>& options) {
  m_vecParamFlagOptions = options;
  m_bChanged = true;
}

void DegreeParamControl::SetSelectedParamFlag(int32_t flag) {
  m_nSelectedParamFlag = flag;
  m_bChanged = true;
}

void DegreeParamControl::SetDefaultDegree(float degree) {
  m_fDefaultDegree = degree;
  m_bChanged = true;
}

void DegreeParamControl::SetDegreeRuleOptions(const std::vector<Option>& options) {
  m_vecDegreeRuleOptions = options;
  m_bChanged = true;
}

void DegreeParamControl::SetDegreeRule(int32_t rule) {
  m_nDegreeRule = rule;
  m_bChanged = true;
}

void DegreeParamControl::SetRange(float minimum, float maximum) {
  m_fRangeMin = minimum;
  m_fRangeMax = maximum;
  m_bChanged = true;
}

// The x and y lists arrive through separate calls and their lengths are not compared, so set both
// before Dispatch.
void DegreeParamControl::SetNonLinearUIData(const std::vector<float>& knots) {
  m_vecNonLinearUIData = knots;
  m_bChanged = true;
}

void DegreeParamControl::SetNonLinearValueData(const std::vector<float>& values) {
  m_vecNonLinearValueData = values;
  m_bChanged = true;
}

// Valid factors are 0 to 7; kFactorCount itself is refused. A refused call leaves the mark as it
// was.
void DegreeParamControl::SetFactor(int factor, float value) {
  if (factor < 0 || factor >= kFactorCount) return;
  m_afFactors[static_cast<std::size_t>(factor)] = value;
  m_bChanged = true;
}

float DegreeParamControl::GetFactor(int factor) const {
  if (factor < 0 || factor >= kFactorCount) return 0.0f;
  return m_afFactors[static_cast<std::size_t>(factor)];
}

void DegreeParamControl::SetEnableGlobalMaleCoef(bool enable) {
  m_bEnableGlobalMaleCoef = enable;
  m_bChanged = true;
}

void DegreeParamControl::SetCoefTypeOptions(const std::vector<Option>& options) {
  m_vecCoefTypeOptions = options;
  m_bChanged = true;
}

void DegreeParamControl::SetCoefTypeList(const std::vector<int32_t>& types) {
  m_vecCoefTypeList = types;
  m_bChanged = true;
}

// The bounds are stored even when `enable` is false, so each call replaces all three settings.
void DegreeParamControl::SetResDegreeClamp(bool enable, float minimum, float maximum) {
  m_bResDegreeClamp = enable;
  m_fClampMin = minimum;
  m_fClampMax = maximum;
  m_bChanged = true;
}

// The pointer leads into the control's own array: it is valid while the control lives and shows
// later colour changes.
const int* ParamColorControl::GetColorValue(int* count) const {
  if (count != nullptr) *count = kCount;
  return GetValue();
}

ParamSelectItemControl::~ParamSelectItemControl() = default;

ParamNonLinearMapControl::~ParamNonLinearMapControl() = default;

ParamListControl::~ParamListControl() = default;

// The values must be in place before RebuildPairs, which takes its sizes from them.
void ParamListControl::SetDefaultValues(const std::vector<float>& values) {
  m_vecDefaultValues = values;
  m_vecValues = values;
  RebuildPairs();
}

void ParamListControl::SetValues(const std::vector<float>& values) {
  m_vecValues = values;
  RebuildPairs();
  m_bChanged = true;
}

void ParamListControl::SetValue(int32_t index, float value) {
  // The partner lookup is also the range check. With five mirrored entries, setting entry 1 writes
  // 1 and 3; for entry 2, or without pairing, both writes hit the same slot.
  const int32_t partner = GetPairedIndex(index);
  if (partner < 0) return;
  m_vecValues[static_cast<std::size_t>(index)] = value;
  m_vecValues[static_cast<std::size_t>(partner)] = value;
  m_bChanged = true;
}

// Switching pairing on does not level existing values; partners may differ until one of them is
// edited.
void ParamListControl::SetMirrorPairing(bool enable) {
  m_bMirrorPairing = enable;
  RebuildPairs();
}

// RebuildPairs keeps the partner list as long as the value list, so a result of 0 or more is a
// valid index into both.
int32_t ParamListControl::GetPairedIndex(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_vecPartners.size()) return -1;
  return m_vecPartners[static_cast<std::size_t>(index)];
}

void ParamListControl::SelectIndex(int32_t index) {
  if (index < -1 || (index >= 0 && static_cast<std::size_t>(index) >= m_vecValues.size())) {
    return;
  }
  m_nSelectedIndex = index;
  m_bChanged = true;
}

void ParamListControl::RebuildPairs() {
  const auto count = static_cast<int32_t>(m_vecValues.size());
  m_vecPartners.resize(m_vecValues.size());
  m_vecEntryLabels.resize(m_vecValues.size());
  for (int32_t i = 0; i < count; ++i) {
    // With four entries the pairs are 0/3, 1/2, 2/1 and 3/0. With five, entry 2 gets itself and is
    // labelled just "2".
    const int32_t partner = m_bMirrorPairing ? count - 1 - i : i;
    m_vecPartners[static_cast<std::size_t>(i)] = partner;
    std::string label = std::to_string(i);
    if (partner != i) label += "/" + std::to_string(partner);
    m_vecEntryLabels[static_cast<std::size_t>(i)] = std::move(label);
  }
  // If the list shrinks from five entries to three, a selection of 4 becomes -1 while a selection
  // of 1 stays.
  if (m_nSelectedIndex >= count) m_nSelectedIndex = -1;
}

namespace {

// Also the length SetLightCapacity gives each position and colour, which is why CopyLights can
// write this many values without checking the slot's own size.
constexpr std::size_t kLightComponents = 3;

// Slot i of `slots` takes the first three values of `input[i]`, for the slots `input` reaches.
void CopyLights(const ParamLightInfoControl::LightList& input,
                ParamLightInfoControl::LightList& slots) {
  const std::size_t count = std::min(input.size(), slots.size());
  for (std::size_t i = 0; i < count; ++i) {
    // A short entry overwrites only the leading values: {7} copied over {1, 2, 3} gives {7, 2, 3}.
    const std::size_t values = std::min(input[i].size(), kLightComponents);
    std::copy(input[i].begin(), input[i].begin() + static_cast<std::ptrdiff_t>(values),
              slots[i].begin());
  }
}

}  // namespace

ParamLightInfoControl::~ParamLightInfoControl() = default;

ParamStickerControl::~ParamStickerControl() = default;

// Call this before the light setters, which only write into existing slots. Growing keeps the old
// slots and adds zeroed ones; shrinking drops the tail.
void ParamLightInfoControl::SetLightCapacity(int32_t count) {
  if (count <= 0) return;
  const auto slots = static_cast<std::size_t>(count);
  m_nLightCapacity = count;
  m_vecLightPositions.resize(slots);
  m_vecLightValues.resize(slots, 0.0f);
  m_vecLightColors.resize(slots);
  m_vecLightIntensities.resize(slots, 0.0f);
  for (auto& position : m_vecLightPositions) position.resize(kLightComponents, 0.0f);
  for (auto& color : m_vecLightColors) color.resize(kLightComponents, 0.0f);
}

void ParamLightInfoControl::SetActiveLightCount(int32_t count) {
  // A negative count would be taken by the owner's action as a list size.
  if (count < 0 || count > m_nLightCapacity) return;
  // With the initial capacity of 0, only a count of 0 gets this far, so the capacity has to be set
  // first.
  m_nActiveLightCount = count;
  m_bChanged = true;
}

void ParamLightInfoControl::SetLightPositions(const LightList& positions) {
  if (positions.empty()) return;
  CopyLights(positions, m_vecLightPositions);
  m_bChanged = true;
}

void ParamLightInfoControl::SetLightColors(const LightList& colors) {
  if (colors.empty()) return;
  CopyLights(colors, m_vecLightColors);
  m_bChanged = true;
}

void ParamLightInfoControl::SetLightIntensities(const std::vector<float>& intensities) {
  if (intensities.empty()) return;
  const std::size_t count = std::min(intensities.size(), m_vecLightIntensities.size());
  std::copy(intensities.begin(), intensities.begin() + static_cast<std::ptrdiff_t>(count),
            m_vecLightIntensities.begin());
  m_bChanged = true;
}

ParamFacialRefineEditorControl::~ParamFacialRefineEditorControl() = default;

// This override runs the edit action only; one bound through SetDispatchFunction is not called for
// this control.
void ParamFacialRefineEditorControl::Dispatch() {
  if (m_funcEdit && m_bChanged) m_funcEdit(*this);
  m_bChanged = false;
}

void ParamFacialRefineEditorControl::SetParamList(const std::vector<float>& values) {
  m_vecParamList = values;
  m_bChanged = true;
}

void ParamFacialRefineEditorControl::SetFactorList(const std::vector<float>& values) {
  m_vecFactorList = values;
  m_bChanged = true;
}

}  // namespace EffectEngine
