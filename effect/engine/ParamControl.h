#pragma once
// The tunable values of an effect cell as a tuning host sees them. A control carries a type
// number, the exported parameter flag it belongs to, a label, a key and a change action; the
// host (or the engine's parameter calls) stores a new value, marks the control changed and
// calls Dispatch, which runs the action once.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace EffectEngine {

// The type numbers as the tuning host and the engine's parameter calls know them.
enum ParamControlType : int32_t {
  kParamControlNone = -1,
  kParamControlSlider = 0,
  kParamControlBool = 1,
  kParamControlCheck = 7,
  kParamControlPath = 8,
  kParamControlComboBox = 11,
  kParamControlPathList = 12,
  kParamControlFaceSlider = 13,
  kParamControlDegree = 15,
  kParamControlRoiRect = 16,
  kParamControlColor = 17,
  kParamControlLightInfo = 19,
  kParamControlNonLinearMap = 21,
  kParamControlSelectItem = 22,
  kParamControlList = 23,
  kParamControlFacialRefineEditor = 24,
  kParamControlSticker = 25,
};

class ParamControlBase {
 public:
  using DispatchFunction = std::function<void()>;

  ParamControlBase() = default;
  virtual ~ParamControlBase();
  // Actions capture the control's address, so a control never moves or copies.
  ParamControlBase(const ParamControlBase&) = delete;
  ParamControlBase& operator=(const ParamControlBase&) = delete;

  virtual int32_t GetControlType() const { return m_nType; }
  virtual void SetParamFlag(int32_t flag) { m_nParamFlag = flag; }
  virtual int32_t GetParamFlag() const { return m_nParamFlag; }
  virtual const std::string& GetLabel() const { return m_strLabel; }
  virtual const std::string& GetKeyName() const { return m_strKeyName; }
  virtual void SetLabel(const std::string& label) { m_strLabel = label; }
  virtual void SetKeyName(const std::string& key) { m_strKeyName = key; }
  // Runs the action when there is one and the control is changed, then clears the mark.
  virtual void Dispatch();
  virtual void SetDispatchFunction(DispatchFunction action) { m_funcDispatch = std::move(action); }

  void SetChanged(bool changed) { m_bChanged = changed; }
  bool IsChanged() const { return m_bChanged; }
  // Read only by the tuning host: a disabled control is shown greyed, a hidden one not at all.
  void SetEnabled(bool enabled) { m_bEnabled = enabled; }
  bool IsEnabled() const { return m_bEnabled; }
  ParamControlBase* SetVisible(bool visible);
  bool IsVisible() const { return m_bVisible; }
  void SetExtraText(const std::string& text) { m_strExtraText = text; }
  const std::string& GetExtraText() const { return m_strExtraText; }

 protected:
  explicit ParamControlBase(int32_t type) : m_nType(type) {}

  int32_t m_nType = kParamControlNone;
  int32_t m_nParamFlag = -1;
  std::string m_strLabel;
  std::string m_strKeyName;
  DispatchFunction m_funcDispatch;
  bool m_bChanged = false;
  std::string m_strExtraText;
  bool m_bEnabled = true;
  bool m_bVisible = true;
};

// A default and a current value, default first. Setting the value does not mark the control
// changed; the caller does that when the change should reach the cell.
template <class T>
class ParamValueControl : public ParamControlBase {
 public:
  void SetDefaultValue(const T& value) { m_tDefaultValue = value; }
  const T& GetDefaultValue() const { return m_tDefaultValue; }
  void SetValue(const T& value) { m_tValue = value; }
  const T& GetValue() const { return m_tValue; }

 protected:
  explicit ParamValueControl(int32_t type) : ParamControlBase(type) {}

  T m_tDefaultValue{};
  T m_tValue{};
};

// Four values (a rectangle, a colour), default first. Only a full set of four is taken, and
// taking it marks the control changed.
template <class T>
class ParamValueControl<T*> : public ParamControlBase {
 public:
  static constexpr int kCount = 4;

  bool SetDefaultValue(const T* values, int count) { return Copy(values, count, &m_aDefault); }
  const T* GetDefaultValue() const { return m_aDefault.data(); }
  bool SetValue(const T* values, int count) {
    if (!Copy(values, count, &m_aValue)) return false;
    m_bChanged = true;
    return true;
  }
  const T* GetValue() const { return m_aValue.data(); }

 protected:
  explicit ParamValueControl(int32_t type) : ParamControlBase(type) {}

  static bool Copy(const T* values, int count, std::array<T, kCount>* target) {
    if (values == nullptr || count != kCount) return false;
    for (int i = 0; i < kCount; ++i) (*target)[i] = values[i];
    return true;
  }

  std::array<T, kCount> m_aDefault{};
  std::array<T, kCount> m_aValue{};
};

class ParamFloatControl : public ParamValueControl<float> {
 public:
  void SetRange(float lower, float upper) {
    m_fLowerBound = lower;
    m_fUpperBound = upper;
  }
  void SetUpperBound(float upper) { m_fUpperBound = upper; }
  void SetLowerBound(float lower) { m_fLowerBound = lower; }
  float GetUpperBound() const { return m_fUpperBound; }
  float GetLowerBound() const { return m_fLowerBound; }

 protected:
  explicit ParamFloatControl(int32_t type) : ParamValueControl<float>(type) {}

  float m_fUpperBound = 10.0f;
  float m_fLowerBound = 0.0f;
};

class ParamSliderControl : public ParamFloatControl {
 public:
  ParamSliderControl() : ParamFloatControl(kParamControlSlider) {}
  void SetUnit(const std::string& unit) { m_strUnit = unit; }
  const std::string& GetUnit() const { return m_strUnit; }
  // Kept for the tuning host; nothing in the library reads it.
  void SetSliderFlag(bool flag) { m_bSliderFlag = flag; }
  bool GetSliderFlag() const { return m_bSliderFlag; }
  // The host's increment; 0 leaves it to the host.
  void SetStep(float step) { m_fStep = step; }
  float GetStep() const { return m_fStep; }

 private:
  std::string m_strUnit;
  bool m_bSliderFlag = false;
  float m_fStep = 0.0f;
};

class ParamBoolControl : public ParamValueControl<bool> {
 public:
  ParamBoolControl() : ParamValueControl<bool>(kParamControlBool) {}
};

class ParamCheckControl : public ParamControlBase {
 public:
  ParamCheckControl() : ParamControlBase(kParamControlCheck) {}
  virtual bool GetDefaultValue() const { return m_bDefaultValue; }
  virtual bool GetValue() const { return m_bValue; }
  // Default and current value, leaving the changed mark as it is.
  virtual void SetDefaultValue(bool value);
  // The current value; marks the control changed.
  virtual void SetValue(bool value);

 private:
  bool m_bDefaultValue = false;
  bool m_bValue = false;
};

class ParamPathControl : public ParamControlBase {
 public:
  ParamPathControl() : ParamControlBase(kParamControlPath) {}
  // Sets the default path and then the current one.
  void SetPath(const std::string& path);
  const std::string& GetPath() const { return m_strPath; }
  const std::string& GetDefaultPath() const { return m_strDefaultPath; }

 private:
  std::string m_strPath;
  std::string m_strDefaultPath;
};

class ParamComboBoxControl : public ParamControlBase {
 public:
  struct Item {
    int32_t nValue = 0;
    std::string strLabel;
    std::string strExtraText;
    bool bEnabled = true;
  };

  ParamComboBoxControl() : ParamControlBase(kParamControlComboBox) {}
  // The label is the item's second text too.
  void AddItem(int32_t value, const std::string& label, bool enabled = true);
  // Selecting as the user does: current index, and the control is changed.
  virtual void SelectIndex(int32_t index);
  // Current and default index, leaving the changed mark as it is.
  virtual void SetDefaultIndex(int32_t index);
  // By the first item with `value`; nothing when no item has it.
  void SelectValue(int32_t value);
  void SetDefaultValue(int32_t value);
  // The current item's value; 0 when the current index is outside the list.
  int32_t GetCurrentValue() const;
  int32_t GetCurrentIndex() const { return m_nCurrentIndex; }
  int32_t GetDefaultIndex() const { return m_nDefaultIndex; }
  const std::vector<Item>& GetItems() const { return m_vecItems; }

 private:
  int32_t FindValue(int32_t value) const;

  std::vector<Item> m_vecItems;
  int32_t m_nCurrentIndex = -1;
  int32_t m_nDefaultIndex = -1;
};

class ParamPathListControl : public ParamControlBase {
 public:
  struct Item {
    std::string strLabel;
    std::string strPath;       // rewritten by SetCurrentPath for the current item
    std::string strExtraText;  // the initial path: the path the item was added with
  };

  ParamPathListControl() : ParamControlBase(kParamControlPathList) {}
  // Appends (label, path, path); the selection stays as it is.
  void AddItem(const std::string& label, const std::string& path);
  // Selecting as the user does: current index, and the control is changed.
  virtual void SelectIndex(int32_t index);
  // The current item's path, as the host does before it dispatches; nothing (and no change)
  // while no item is current.
  virtual void SetCurrentPath(const std::string& path);
  // Current and default index, leaving the changed mark as it is.
  virtual void SetDefaultIndex(int32_t index);
  // Empty for an index outside the list.
  std::string GetPath(int32_t index) const;
  int32_t GetCurrentIndex() const { return m_nCurrentIndex; }
  int32_t GetDefaultIndex() const { return m_nDefaultIndex; }
  const std::vector<Item>& GetItems() const { return m_vecItems; }

 private:
  bool HoldsIndex(int32_t index) const;

  std::vector<Item> m_vecItems;
  int32_t m_nCurrentIndex = -1;
  int32_t m_nDefaultIndex = -1;
};

// A slider whose value can also be set for one face at a time.
class ParamFaceSliderControl : public ParamFloatControl {
 public:
  ParamFaceSliderControl() : ParamFloatControl(kParamControlFaceSlider) {}
  // Records the face (as the most recent one), stores its value and marks the control changed.
  void SetFaceValue(int32_t face, float value);
  bool HasFaceValue(int32_t face) const { return m_mapFaceValue.count(face) != 0; }
  // The face's value, or the plain slider value when the face has none.
  float GetFaceValue(int32_t face) const;
  // Each face once, the most recently set last.
  const std::vector<int32_t>& GetFaceIndices() const { return m_vecFaceIndices; }
  // The most recently set face; -1 when none has been set.
  int32_t GetSelectedFace() const;

 private:
  std::map<int32_t, float> m_mapFaceValue;
  std::vector<int32_t> m_vecFaceIndices;
};

// Every setting of one degree parameter, for the tuning host's editor. It only carries the
// data; the degree parameter builds it and its action reads it back. Each setter marks the
// control changed.
class DegreeParamControl : public ParamControlBase {
 public:
  struct Option {
    int32_t nValue = 0;
    std::string strLabel;
  };
  // The face factors in the order the degree parameter keeps them.
  enum Factor : int {
    kFemaleFactor = 0,
    kMaleFactor,
    kChildFactor,
    kYouthFactor,
    kElderlyAgeFactor,
    kOlderFactor,
    kSmallFaceFactor,
    kGradientFaceFactor,
    kFactorCount,
  };

  DegreeParamControl() : ParamControlBase(kParamControlDegree) {}

  void SetParamFlagOptions(const std::vector<Option>& options);
  const std::vector<Option>& GetParamFlagOptions() const { return m_vecParamFlagOptions; }
  void SetSelectedParamFlag(int32_t flag);
  int32_t GetSelectedParamFlag() const { return m_nSelectedParamFlag; }
  void SetDefaultDegree(float degree);
  float GetDefaultDegree() const { return m_fDefaultDegree; }
  void SetDegreeRuleOptions(const std::vector<Option>& options);
  const std::vector<Option>& GetDegreeRuleOptions() const { return m_vecDegreeRuleOptions; }
  void SetDegreeRule(int32_t rule);
  int32_t GetDegreeRule() const { return m_nDegreeRule; }
  void SetRange(float minimum, float maximum);
  float GetRangeMin() const { return m_fRangeMin; }
  float GetRangeMax() const { return m_fRangeMax; }
  void SetNonLinearUIData(const std::vector<float>& knots);
  const std::vector<float>& GetNonLinearUIData() const { return m_vecNonLinearUIData; }
  void SetNonLinearValueData(const std::vector<float>& values);
  const std::vector<float>& GetNonLinearValueData() const { return m_vecNonLinearValueData; }
  // A factor outside the list is ignored (0 when read).
  void SetFactor(int factor, float value);
  float GetFactor(int factor) const;
  void SetEnableGlobalMaleCoef(bool enable);
  bool GetEnableGlobalMaleCoef() const { return m_bEnableGlobalMaleCoef; }
  void SetCoefTypeOptions(const std::vector<Option>& options);
  const std::vector<Option>& GetCoefTypeOptions() const { return m_vecCoefTypeOptions; }
  void SetCoefTypeList(const std::vector<int32_t>& types);
  const std::vector<int32_t>& GetCoefTypeList() const { return m_vecCoefTypeList; }
  void SetResDegreeClamp(bool enable, float minimum, float maximum);
  bool GetResDegreeClampEnable() const { return m_bResDegreeClamp; }
  float GetResDegreeClampMin() const { return m_fClampMin; }
  float GetResDegreeClampMax() const { return m_fClampMax; }

 private:
  std::vector<Option> m_vecParamFlagOptions;
  int32_t m_nSelectedParamFlag = -1;
  float m_fDefaultDegree = 0.0f;
  std::vector<Option> m_vecDegreeRuleOptions;
  int32_t m_nDegreeRule = 1;
  float m_fRangeMin = 0.0f;
  float m_fRangeMax = 1.0f;
  std::vector<float> m_vecNonLinearUIData;
  std::vector<float> m_vecNonLinearValueData;
  std::array<float, kFactorCount> m_afFactors{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  bool m_bEnableGlobalMaleCoef = false;
  std::vector<Option> m_vecCoefTypeOptions;
  std::vector<int32_t> m_vecCoefTypeList;
  bool m_bResDegreeClamp = false;
  float m_fClampMin = 0.0f;
  float m_fClampMax = 1.0f;
};

class ParamRoiRectControl : public ParamValueControl<float*> {
 public:
  ParamRoiRectControl() : ParamValueControl<float*>(kParamControlRoiRect) {}
};

class ParamColorControl : public ParamValueControl<int*> {
 public:
  ParamColorControl() : ParamValueControl<int*>(kParamControlColor) {}
  // r, g, b, a, each 0 to 255; only a count of 4 is taken, and it marks the control changed.
  bool SetColorValue(const int* rgba, int count) { return SetValue(rgba, count); }
  // The four values; `count` receives 4 when given.
  const int* GetColorValue(int* count = nullptr) const;
  void SetFirstOption(bool value) { m_bFirstOption = value; }
  bool GetFirstOption() const { return m_bFirstOption; }
  void SetSecondOption(bool value) { m_bSecondOption = value; }
  bool GetSecondOption() const { return m_bSecondOption; }

 private:
  bool m_bFirstOption = true;
  bool m_bSecondOption = true;
};

// Any subset of a fixed list of item ids, each with a display name. The creating cell fills
// the three lists directly; the host replaces the selection and marks the control changed.
// The lists are independent: a selected or named id need not be among the items.
class ParamSelectItemControl : public ParamControlBase {
 public:
  ParamSelectItemControl() : ParamControlBase(kParamControlSelectItem) {}
  ~ParamSelectItemControl() override;

  std::vector<int32_t> m_vecItems;  // every selectable id, in display order
  std::map<int32_t, std::string> m_mapItemNames;
  std::vector<int32_t> m_vecSelectedItems;  // in the order they were selected
};

// A curve given by its x values and the y value at each, with the range and label of each
// axis, for the tuning host's curve editor. The creating cell fills the lists; the host
// replaces them and marks the control changed, and the cell's action reads them back.
class ParamNonLinearMapControl : public ParamControlBase {
 public:
  ParamNonLinearMapControl() : ParamControlBase(kParamControlNonLinearMap) {}
  ~ParamNonLinearMapControl() override;

  std::vector<float> m_vecXValues;
  float m_fXRange[2] = {0.0f, 0.0f};  // lower, upper
  std::string m_strXLabel;
  std::vector<float> m_vecYValues;
  float m_fYRange[2] = {0.0f, 0.0f};
  std::string m_strYLabel;
};

// A list of floats sharing one value range, for the tuning host's list editor. With mirror
// pairing on, entry i is paired with entry n - 1 - i (the middle entry of an odd list stands
// alone) and an edit of one entry sets its partner too. The pairs and the entry labels are
// rebuilt whenever the values or the pairing switch change.
class ParamListControl : public ParamControlBase {
 public:
  ParamListControl() : ParamControlBase(kParamControlList) {}
  ~ParamListControl() override;

  void SetRange(float lower, float upper) {
    m_fLowerBound = lower;
    m_fUpperBound = upper;
  }
  float GetLowerBound() const { return m_fLowerBound; }
  float GetUpperBound() const { return m_fUpperBound; }

  // The owner's fill: default and current list, leaving the changed mark as it is. The
  // selection is cleared when it no longer names an entry.
  void SetDefaultValues(const std::vector<float>& values);
  // The host's whole new list; marks the control changed.
  void SetValues(const std::vector<float>& values);
  // One entry and, under pairing, its partner; marks the control changed. An index outside
  // the list changes nothing.
  void SetValue(int32_t index, float value);
  const std::vector<float>& GetValues() const { return m_vecValues; }
  const std::vector<float>& GetDefaultValues() const { return m_vecDefaultValues; }

  void SetMirrorPairing(bool enable);
  bool GetMirrorPairing() const { return m_bMirrorPairing; }
  // The entry edited together with `index`: itself when unpaired, -1 outside the list.
  int32_t GetPairedIndex(int32_t index) const;
  // One label per entry: its number, then its partner's after a slash when it has one.
  const std::vector<std::string>& GetEntryLabels() const { return m_vecEntryLabels; }

  // The entry the host edits, -1 for none; marks the control changed. An index outside the
  // list changes nothing.
  void SelectIndex(int32_t index);
  int32_t GetSelectedIndex() const { return m_nSelectedIndex; }

 private:
  void RebuildPairs();

  std::vector<float> m_vecValues;
  std::vector<float> m_vecDefaultValues;
  float m_fLowerBound = 0.0f;
  float m_fUpperBound = 1.0f;
  bool m_bMirrorPairing = false;
  std::vector<int32_t> m_vecPartners;  // per entry, the entry edited with it
  std::vector<std::string> m_vecEntryLabels;
  int32_t m_nSelectedIndex = -1;
};

// A fixed number of light slots, each with a position, an (r, g, b) colour, an intensity and
// one further value, for the tuning host's light editor. The owning cell sets the capacity
// once, fills every slot and writes the bounds directly; its action reads back the first
// GetActiveLightCount() slots. After SetLightCapacity every list holds one entry per slot and
// every position and colour holds three values.
class ParamLightInfoControl : public ParamControlBase {
 public:
  using LightList = std::vector<std::vector<float>>;

  ParamLightInfoControl() : ParamControlBase(kParamControlLightInfo) {}
  ~ParamLightInfoControl() override;

  // Nothing for a count of 0 or less; the active count and the changed mark stay.
  void SetLightCapacity(int32_t count);
  int32_t GetLightCapacity() const { return m_nLightCapacity; }
  // Taken, marking the control changed, only from 0 up to the capacity.
  void SetActiveLightCount(int32_t count);
  int32_t GetActiveLightCount() const { return m_nActiveLightCount; }
  void SetFlag1(bool flag) { m_bFlag1 = flag; }
  void SetFlag2(bool flag) { m_bFlag2 = flag; }
  void SetFlag3(bool flag) { m_bFlag3 = flag; }
  bool GetFlag1() const { return m_bFlag1; }
  bool GetFlag2() const { return m_bFlag2; }
  bool GetFlag3() const { return m_bFlag3; }
  // Slot i takes the first three values of entry i, for the slots the input reaches; an empty
  // input changes nothing, any other marks the control changed.
  void SetLightPositions(const LightList& positions);
  void SetLightColors(const LightList& colors);
  void SetLightIntensities(const std::vector<float>& intensities);
  const LightList& GetLightPositions() const { return m_vecLightPositions; }
  const LightList& GetLightColors() const { return m_vecLightColors; }
  const std::vector<float>& GetLightIntensities() const { return m_vecLightIntensities; }
  const std::vector<float>& GetLightValues() const { return m_vecLightValues; }

  // Bounds as (upper, lower), written directly by the owner.
  float m_fPositionRange[2] = {1000.0f, -1000.0f};
  float m_fValueRange[2] = {1000.0f, -1000.0f};
  float m_fIntensityRange[2] = {0.0f, 5.0f};

 private:
  LightList m_vecLightPositions;
  std::vector<float> m_vecLightValues;
  LightList m_vecLightColors;
  std::vector<float> m_vecLightIntensities;
  int32_t m_nLightCapacity = 0;
  int32_t m_nActiveLightCount = 0;
  bool m_bFlag1 = true;
  bool m_bFlag2 = true;
  bool m_bFlag3 = true;
};

// An editable copy of one facial refine part's generator data for the tuning host's editor.
// The owning cell fills it; the host edits the lists, marks the control changed and
// dispatches, which hands the edit to the bound action once.
class ParamFacialRefineEditorControl : public ParamControlBase {
 public:
  using EditFunction = std::function<void(const ParamFacialRefineEditorControl&)>;

  ParamFacialRefineEditorControl() : ParamControlBase(kParamControlFacialRefineEditor) {}
  ~ParamFacialRefineEditorControl() override;

  // Runs the edit action with this control when one is bound and a change is pending, then
  // clears the mark.
  void Dispatch() override;
  void SetEditFunction(EditFunction action) { m_funcEdit = std::move(action); }
  // Each marks the control changed.
  void SetParamList(const std::vector<float>& values);
  void SetFactorList(const std::vector<float>& values);

  // Set by the owner whenever it makes the part's generator: 1 when the generator took the
  // lists, 0 when it refused them.
  uint8_t m_nFlag = 0;
  int32_t m_nPartType = -1;
  std::vector<float> m_vecParamList;
  std::vector<float> m_vecFactorList;
  int32_t m_nSelectedEntry = -1;  // the entry the host edits; -1 for none

 private:
  EditFunction m_funcEdit;
};

// The pose of a sticker relative to its head, for the tuning host's sticker editor: whole-unit
// position and whole-degree rotation about x, y and z, and the scale along x and y. The owning
// cell fills it; the host edits the values, marks the control changed and dispatches.
class ParamStickerControl : public ParamControlBase {
 public:
  ParamStickerControl() : ParamControlBase(kParamControlSticker) {}
  ~ParamStickerControl() override;

  int32_t m_nPosition[3] = {0, 0, 0};
  int32_t m_nRotation[3] = {0, 0, 0};  // degrees
  double m_dScale[2] = {1.0, 1.0};
};

}  // namespace EffectEngine
