/*
 * Turns a JSON block or a control's input into an effect strength, for the whole frame or for one
 * face. Read loads the settings, UpdateState derives the cached values, and MapDegree turns the
 * input into the stored degree. GetDegree and GetFaceDegree then apply coefficients, face factors
 * and the clamp when asked, so a coefficient change needs no new mapping. Slider and editor
 * callbacks write back into the same fields, and m_funcDegreeChanged tells the owner when a stored
 * degree changes. Listeners on the global state keep the cached coefficients current between
 * AttachListener and DetachListener.
 */
#include "effect/engine/DegreeParam.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"

namespace EffectEngine {

namespace {

using LVCore::JsonFind;
using LVCore::lv_json;

// One row of the name table. The rows must stay ascending by nFlag, because GetParamFlagName
// searches them by halving; a row out of order might not be found.
struct FlagName {
  int32_t nFlag;
  const char* pName;
};

// The tuning host's names of the exported parameter flags, ascending.
constexpr FlagName kFlagNames[] = {
    {-1, "默认程度"},      {0, "祛斑祛痘"},     {1, "面部美颜"},
    {2, "头发顺滑"},       {3, "面部平滑"},     {4, "亮眼"},
    {5, "黑眼圈"},         {6, "法令纹"},       {7, "肤质增强"},
    {8, "五官立体"},       {9, "图像锐化"},     {10, "肤色"},
    {11, "结构"},          {100, "眉毛妆容"},   {101, "卧蚕程度"},
    {102, "双眼皮程度"},   {103, "眼线程度"},   {104, "眼影程度"},
    {105, "眼睫毛妆容"},   {106, "腮红程度"},   {107, "唇彩程度"},
    {108, "牙齿美白"},     {109, "染发程度"},   {110, "修容程度"},
    {111, "美瞳程度"},     {200, "瘦脸调整"},   {201, "眼睛大小"},
    {202, "发际线调整"},   {203, "鼻子大小"},   {204, "颧骨调整"},
    {205, "下巴调整"},     {206, "眼高程度"},   {207, "眼距程度"},
    {208, "眼角程度"},     {209, "鼻子高度"},   {210, "鼻翼调整"},
    {211, "鼻梁调整"},     {212, "鼻尖调整"},   {213, "嘴巴大小"},
    {214, "嘴巴上下"},     {215, "上唇厚度"},   {216, "下唇厚度"},
    {217, "眉毛粗细"},     {218, "眉毛高度"},   {219, "眉毛距离"},
    {220, "眉毛角度"},     {221, "眉毛形状"},   {222, "缩头调整"},
    {223, "脸宽调整"},     {224, "嘴巴宽度"},   {225, "眼睛宽度"},
    {226, "眼睛上下"},     {227, "太阳穴调整"}, {228, "下颌调整"},
    {229, "眼睛弧度"},     {230, "小脸调整"},   {231, "缩脸调整"},
    {232, "颅顶增强"},     {233, "M唇调整"},    {234, "人中调整"},
    {235, "中庭调整"},     {236, "下庭调整"},   {237, "新下巴调整"},
    {238, "脸型桶形校正"}, {300, "滤镜透明度"}, {301, "妆容透明度"},
    {304, "全局颜色"},     {305, "打光透明度"}, {306, "男性妆容透明度"},
    {400, "脸部2D贴图"},
};

// The editor's flag options run over this span.
constexpr int32_t kFirstFlag = -1;
// A name added above this number would be found by GetParamFlagName but would not appear among the
// editor's options until the span is widened.
constexpr int32_t kLastFlag = 400;

// The numbers are the types passed to GetGlobalCoef. Type 0 is also the one UpdateMaleFactor uses.
const std::vector<DegreeParamControl::Option>& CoefTypeOptions() {
  static const std::vector<DegreeParamControl::Option> options = {
      {0, "全局男生系数"}, {1, "全局磨皮系数"}, {2, "全局环境光系数"}, {3, "全局补光灯系数"}};
  return options;
}

const std::vector<DegreeParamControl::Option>& DegreeRuleOptions() {
  static const std::vector<DegreeParamControl::Option> options = {
      {kDegreeRuleKeep, "00-保持(输入即输出)"},
      {kDegreeRuleRange, "01-约束计算(最大最小值)"},
      {kDegreeRuleNonLinear, "02-非线性映射"}};
  return options;
}

// The factor keys in the editor's factor order.
constexpr const char* kFactorKeys[DegreeParamControl::kFactorCount] = {
    "FemaleFactor",     "MaleFactor",  "ChildFactor",     "YouthFactor",
    "ElderlyAgeFactor", "OlderFactor", "SmallFaceFactor", "GradientFaceFactor"};

// Landmarks checked against the frame border for the gradient factor, and the margin.
constexpr int kBorderLandmarkCount = 165;
// In the same units as the landmarks and the frame size. With a frame 720 wide, a landmark at x =
// 4 or x = 716 counts as touching the border.
constexpr float kBorderMargin = 5.0f;

// Raises the JSON library's own type error, so a caller handles these checks and the library's
// conversions in the same way.
[[noreturn]] void ThrowTypeError(const lv_json& value, const char* expected) {
  throw lv_json::type_error::create(
      302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

// Needed before a loop over the value: the JSON library also iterates over an object's members and
// treats a single number as one element, so a wrong type would pass unnoticed.
const lv_json& CheckedArray(const lv_json& value) {
  if (!value.is_array()) ThrowTypeError(value, "array");
  return value;
}

void ReadFloat(const lv_json& block, const char* key, float& field) {
  if (const lv_json* value = JsonFind(block, key)) field = LVCore::JsonToCheckedFloat(*value);
}

void ReadFloatList(const lv_json& block, const char* key, std::vector<float>& list) {
  const lv_json* value = JsonFind(block, key);
  if (value == nullptr) return;
  // Collected aside first, so a bad element raises its error with the old list still whole. A
  // valid array replaces the list, and an empty one empties it.
  std::vector<float> read;
  for (const lv_json& element : CheckedArray(*value)) {
    read.push_back(LVCore::JsonToCheckedFloat(element));
  }
  list = std::move(read);
}

// A [minimum, maximum] pair; false, with a log line, for an array of fewer than two.
bool ReadPair(const lv_json& block, const char* key, float& minimum, float& maximum) {
  const lv_json* value = JsonFind(block, key);
  if (value == nullptr) return false;
  // Only a short array is ignored. A value that isn't an array goes on to at(), which raises a
  // type error.
  if (value->is_array() && value->size() < 2) {
    LV_LOGE(LV_TAG_EFFECT,
            "DegreeParam::Read::%s needs [minimum, maximum], got %zu element(s); ignored", key,
            value->size());
    return false;
  }
  // Both numbers are converted before either output is written, so an error in the second leaves
  // the pair as it was. Elements after the second are ignored.
  const float first = LVCore::JsonToCheckedFloat(value->at(0));
  const float second = LVCore::JsonToCheckedFloat(value->at(1));
  minimum = first;
  maximum = second;
  return true;
}

// Age thresholds, face-size ranges and frame size as the global state gives them, or the
// defaults under which no age band or size factor applies.
struct FaceFactorSettings {
  // With these thresholds an age from 0 to 99999 matches no band, and GetFaceFactor goes on to the
  // gender factors.
  int32_t nChildAge = -1;
  int32_t nYouthAge = -1;
  int32_t nElderlyAge = 99999;
  int32_t nOlderAge = 99999;
  ServiceEngine::GlobalStateService::RatioRange stSmallFace;
  ServiceEngine::GlobalStateService::RatioRange stGradientFace;
  int32_t nFrameWidth = 0;
  int32_t nFrameHeight = 0;
};

FaceFactorSettings SettingsOf(const ServiceEngine::GlobalStateService* state) {
  FaceFactorSettings settings;
  if (state == nullptr) return settings;
  settings.nChildAge = state->m_nChildAgeThreshold;
  settings.nYouthAge = state->m_nYouthAgeThreshold;
  settings.nElderlyAge = state->m_nElderlyAgeThreshold;
  settings.nOlderAge = state->m_nOlderAgeThreshold;
  settings.stSmallFace = state->m_stSmallFaceRatioRange;
  settings.stGradientFace = state->m_stGradientFaceRatioRange;
  settings.nFrameWidth = state->m_nProcWidth;
  settings.nFrameHeight = state->m_nProcHeight;
  return settings;
}

// `factor` moved toward 1 as the area ratio rises through the range; `factor` itself when
// the range has no width.
float RampFactor(float factor, float ratio,
                 const ServiceEngine::GlobalStateService::RatioRange& range) {
  const float width = range.fSpan;
  if (width <= 0.0f) return factor;
  // The distance into the range is held between 0 and its width. With factor 0.5, lower bound 0.02
  // and span 0.04, a ratio of 0.03 gives 0.5 + 0.01 x 0.5 / 0.04 = 0.625. At or below the lower
  // bound the result is 0.5, and from 0.06 up it is 1.
  const float t = std::min(std::max(ratio - range.fLower, 0.0f), width);
  return factor + t * (1.0f - factor) / width;
}

}  // namespace

DegreeParam::DegreeParam() = default;

// The listeners capture this object, so they must be gone before it is. The service context must
// therefore still be alive here.
DegreeParam::~DegreeParam() { DetachListener(); }

ServiceEngine::GlobalStateService* DegreeParam::GlobalState() const {
  return m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
}

// Missing keys keep the current fields, and a wrong type raises an error that leaves the fields
// read so far changed. Coefficient types and controls are appended, not replaced, so each Read
// adds to what is there.
void DegreeParam::Read(const lv_json& json) {
  if (const lv_json* value = JsonFind(json, "ParamFlag"))
    m_nParamFlag = LVCore::JsonToCheckedInt32(*value);
  ReadFloat(json, "Default", m_fDefaultDegree);
  if (const lv_json* value = JsonFind(json, "DegreeRule")) {
    m_nDegreeRule = LVCore::JsonToCheckedInt32(*value, /*truncate=*/true);
  }
  ReadPair(json, "Range", m_fRangeMin, m_fRangeMax);
  ReadFloatList(json, "NonLinearUIData", m_vecNonLinearUIData);
  ReadFloatList(json, "NonLinearValueData", m_vecNonLinearValueData);

  // The order must match kFactorKeys, since the two are paired by index alone. Write,
  // BuildDegreeParamControl and ApplyEditor use the same order.
  float* const factors[DegreeParamControl::kFactorCount] = {
      &m_fFemaleFactor,     &m_fMaleFactor,  &m_fChildFactor,     &m_fYouthFactor,
      &m_fElderlyAgeFactor, &m_fOlderFactor, &m_fSmallFaceFactor, &m_fGradientFaceFactor};
  for (int i = 0; i < DegreeParamControl::kFactorCount; ++i) {
    ReadFloat(json, kFactorKeys[i], *factors[i]);
  }

  if (const lv_json* value = JsonFind(json, "EnableGlobalMaleCoef")) {
    m_bEnableGlobalMaleCoef = value->get<bool>();
  }
  if (const lv_json* value = JsonFind(json, "GlobalCoefTypeList")) {
    for (const lv_json& element : CheckedArray(*value)) {
      m_vecCoefTypeList.push_back(LVCore::JsonToCheckedInt32(element));
    }
  }

  // Cleared first, so a block without the key switches an earlier clamp off. The minimum must be
  // strictly smaller: [0.2, 0.2] or a reversed pair leaves the clamp off.
  m_bResDegreeClamp = false;
  float clampMin = 0.0f;
  float clampMax = 0.0f;
  if (ReadPair(json, "ResDegreeClamp", clampMin, clampMax) && clampMin < clampMax) {
    m_bResDegreeClamp = true;
    m_fClampMin = clampMin;
    m_fClampMax = clampMax;
  }

  // Must come before MapDegree, which follows the non-linear curve only once m_bNonLinearValid is
  // set.
  UpdateState();
  // The fields are set directly and not through SetUniqueFromInput, so loading doesn't call
  // m_funcDegreeChanged.
  m_fInputDegree = m_fDefaultDegree;
  m_fUniqueDegree = MapDegree(m_fDefaultDegree);
  m_bIsActive = m_fUniqueDegree != 0.0f;
  // Finite settings can still map beyond the float range; such a degree could not be written
  // back, so the block is refused as a number out of range is.
  if (!std::isfinite(m_fUniqueDegree)) {
    throw lv_json::type_error::create(
        302, "value of \"Default\" maps to a degree beyond the float range", &json);
  }

  const ServiceEngine::GlobalStateService* state = GlobalState();
  // The panel gets one full editor. Otherwise a flagged parameter gets a whole-frame slider and a
  // per-face slider, and one with flag -1 gets no control.
  if (state != nullptr && state->m_bParamControl) {
    m_vecParamControls.push_back(BuildDegreeParamControl());
  } else if (m_nParamFlag != -1) {
    const std::string label = GetParamFlagName(m_nParamFlag);

    auto slider = std::make_unique<ParamSliderControl>();
    ParamSliderControl* rawSlider = slider.get();
    rawSlider->SetParamFlag(m_nParamFlag);
    rawSlider->SetLabel(label);
    rawSlider->SetKeyName("Degree");
    // The slider gives the input of MapDegree, not its result, so 0..1 holds whatever the rule's
    // output range is.
    rawSlider->SetRange(0.0f, 1.0f);
    rawSlider->SetDefaultValue(m_fDefaultDegree);
    rawSlider->SetValue(m_fDefaultDegree);
    // The raw pointer stays valid because the control itself holds this callback, and moving the
    // unique_ptr into the list doesn't move the control. This object must stay at its address,
    // since the callback captures it.
    rawSlider->SetDispatchFunction([this, rawSlider]() { SetGlobalDegree(rawSlider->GetValue()); });
    m_vecParamControls.push_back(std::move(slider));

    auto faceSlider = std::make_unique<ParamFaceSliderControl>();
    ParamFaceSliderControl* rawFace = faceSlider.get();
    rawFace->SetParamFlag(m_nParamFlag);
    rawFace->SetLabel(label);
    rawFace->SetKeyName("FaceDegree");
    rawFace->SetRange(0.0f, 1.0f);
    rawFace->SetDefaultValue(m_fDefaultDegree);
    rawFace->SetValue(m_fDefaultDegree);
    rawFace->SetDispatchFunction([this, rawFace]() { SetFaceDegree(*rawFace); });
    m_vecParamControls.push_back(std::move(faceSlider));
  }
}

bool DegreeParam::Write(lv_json& json) const {
  json["ParamFlag"] = m_nParamFlag;
  if (m_nParamFlag == -1) {
    // Without a flag nothing can tune the degree later, so the mapped value is kept as is.
    json["Default"] = m_fUniqueDegree;
    json["DegreeRule"] = static_cast<int32_t>(kDegreeRuleKeep);
  } else {
    json["Default"] = m_fDefaultDegree;
    json["DegreeRule"] = m_nDegreeRule;
    // Only the data of the current rule is written, so a range or curve kept for another rule
    // isn't saved.
    if (m_nDegreeRule == kDegreeRuleRange) {
      json["Range"] = lv_json::array({m_fRangeMin, m_fRangeMax});
    } else if (m_nDegreeRule == kDegreeRuleNonLinear) {
      json["NonLinearUIData"] = m_vecNonLinearUIData;
      json["NonLinearValueData"] = m_vecNonLinearValueData;
    }
  }
  const float factors[DegreeParamControl::kFactorCount] = {
      m_fFemaleFactor,     m_fMaleFactor,  m_fChildFactor,     m_fYouthFactor,
      m_fElderlyAgeFactor, m_fOlderFactor, m_fSmallFaceFactor, m_fGradientFaceFactor};
  for (int i = 0; i < DegreeParamControl::kFactorCount; ++i) json[kFactorKeys[i]] = factors[i];
  json["EnableGlobalMaleCoef"] = m_bEnableGlobalMaleCoef;
  if (!m_vecCoefTypeList.empty()) json["GlobalCoefTypeList"] = m_vecCoefTypeList;
  if (m_bResDegreeClamp) json["ResDegreeClamp"] = lv_json::array({m_fClampMin, m_fClampMax});
  return true;
}

// Refreshes what is derived from the settings, and has to follow any change of them. The effective
// male factor comes before the active flag, which is computed from it.
void DegreeParam::UpdateState() {
  m_bHasCoefTypes = !m_vecCoefTypeList.empty();
  if (m_bHasCoefTypes) UpdateGlobalCoef();
  UpdateMaleFactor();
  UpdateFactorsActive();
  m_bNonLinearValid = m_nDegreeRule == kDegreeRuleNonLinear && !m_vecNonLinearUIData.empty() &&
                      m_vecNonLinearUIData.size() == m_vecNonLinearValueData.size();
}

void DegreeParam::UpdateGlobalCoef() {
  m_fGlobalCoef = 1.0f;
  const ServiceEngine::GlobalStateService* state = GlobalState();
  if (state == nullptr) return;
  // The coefficients multiply: types 1 and 3 at 0.5 and 0.8 give 0.4. A type listed twice counts
  // twice, and without a global state the product stays 1.
  for (int32_t type : m_vecCoefTypeList) m_fGlobalCoef *= state->GetGlobalCoef(type);
}

void DegreeParam::UpdateMaleFactor() {
  // Starts again from the raw factor each time, so repeated calls don't compound the global
  // coefficient.
  m_fEffectiveMaleFactor = m_fMaleFactor;
  const ServiceEngine::GlobalStateService* state = GlobalState();
  if (m_bEnableGlobalMaleCoef && state != nullptr) {
    m_fEffectiveMaleFactor = m_fMaleFactor * state->GetGlobalCoef(0);
  }
}

void DegreeParam::UpdateFactorsActive() {
  // The raw male factor counts only through the effective one.
  m_bFactorsActive = m_fFemaleFactor != 1.0f || m_fEffectiveMaleFactor != 1.0f ||
                     m_fChildFactor != 1.0f || m_fYouthFactor != 1.0f ||
                     m_fElderlyAgeFactor != 1.0f || m_fOlderFactor != 1.0f ||
                     m_fSmallFaceFactor != 1.0f || m_fGradientFaceFactor != 1.0f;
}

// Maps an input to a degree by the current rule; an unknown rule or an invalid curve returns the
// input unchanged.
float DegreeParam::MapDegree(float x) const {
  // The input isn't limited here: with Range [0.2, 0.8], 0.5 gives 0.5 and 2 gives 1.4.
  if (m_nDegreeRule == kDegreeRuleRange) return std::fma(m_fRangeMax - m_fRangeMin, x, m_fRangeMin);
  if (m_nDegreeRule != kDegreeRuleNonLinear || !m_bNonLinearValid) return x;
  const std::vector<float>& knots = m_vecNonLinearUIData;
  const std::vector<float>& values = m_vecNonLinearValueData;
  const std::size_t n = knots.size();
  if (n == 0 || values.size() != n) return x;
  // Outside the curve the end values hold, with no extrapolation.
  if (x <= knots[0]) return values[0];
  if (x >= knots[n - 1]) return values[n - 1];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!(knots[i] <= x && x <= knots[i + 1])) continue;
    // Two equal knots hold only their own value: no division by zero.
    if (knots[i + 1] == knots[i]) return values[i];
    // Linear between neighbouring knots: with knots 0, 0.5, 1 and values 0, 0.2, 1, an input of
    // 0.75 gives 0.2 + 0.8 x 0.25 / 0.5 = 0.6.
    return values[i] + (values[i + 1] - values[i]) * (x - knots[i]) / (knots[i + 1] - knots[i]);
  }
  // Knots out of order can leave x in no segment.
  return x;
}

float DegreeParam::Clamp(float value) const {
  if (!m_bResDegreeClamp) return value;
  return std::max(m_fClampMin, std::min(value, m_fClampMax));
}

// The whole-frame strength. It takes in neither the per-face degrees nor the face factors;
// GetFaceDegree does that.
float DegreeParam::GetDegree() const { return Clamp(m_fGlobalCoef * m_fUniqueDegree); }

// A degree stored for this face id replaces the common one, and is already mapped. The clamp comes
// last and so bounds the final product: 0.8 with a coefficient of 0.5 and a factor of 1.5 gives
// 0.6, which a clamp of [0, 0.5] cuts to 0.5. A null face gets the common degree with no face
// factor.
float DegreeParam::GetFaceDegree(ServiceEngine::Face2DInfo* face) const {
  float degree = m_fUniqueDegree;
  if (face != nullptr) {
    const auto it = m_mapFaceDegree.find(face->m_nFaceId);
    if (it != m_mapFaceDegree.end()) degree = it->second;
  }
  degree *= m_fGlobalCoef;
  if (m_bFactorsActive) degree *= GetFaceFactor(face);
  return Clamp(degree);
}

// Multiplies one age or gender factor by the small-face and gradient factors. A null face gives
// the neutral 1.
float DegreeParam::GetFaceFactor(ServiceEngine::Face2DInfo* face) const {
  if (face == nullptr) return 1.0f;
  const FaceFactorSettings settings = SettingsOf(GlobalState());

  const int32_t age = face->m_nAge;
  float factor = 1.0f;
  // The first match wins, so gender counts only for ages outside the age bands. With thresholds 6,
  // 16, 50 and 65, age 16 is youth, 50 goes by gender, 65 is elderly and 66 is older. A gender
  // other than 1 or 2 keeps the factor at 1.
  if (age <= settings.nChildAge) {
    factor = m_fChildFactor;
  } else if (age <= settings.nYouthAge) {
    factor = m_fYouthFactor;
  } else if (age > settings.nElderlyAge && age <= settings.nOlderAge) {
    factor = m_fElderlyAgeFactor;
  } else if (age > settings.nOlderAge) {
    factor = m_fOlderFactor;
  } else if (face->m_nGender == 2) {
    factor = m_fFemaleFactor;
  } else if (face->m_nGender == 1) {
    factor = m_fEffectiveMaleFactor;
  }

  const float ratio = face->m_fDenseBoxAreaRatio;
  // Faces at or above the upper bound skip the ramp, and a factor of 1 would change nothing.
  if (m_fSmallFaceFactor != 1.0f && ratio < settings.stSmallFace.fUpper) {
    factor *= RampFactor(m_fSmallFaceFactor, ratio, settings.stSmallFace);
  }

  if (m_fGradientFaceFactor != 1.0f && ratio < settings.stGradientFace.fUpper) {
    float gradient = RampFactor(m_fGradientFaceFactor, ratio, settings.stGradientFace);
    // Unlike the small-face ramp, which holds its factor below the range, the gradient drops to 0
    // there. At the lower bound itself it still equals the factor.
    if (ratio < settings.stGradientFace.fLower) gradient = 0.0f;

    const float left = face->GetHalfFaceMeasure(true);
    const float right = face->GetHalfFaceMeasure(false);
    // Dividing the smaller half by the larger makes the result independent of the side the face
    // turns to.
    const float smaller = std::min(left, right);
    const float larger = std::max(left, right);
    // Without dense points both measures are -1, which reads as a symmetric face.
    const float symmetry = larger != 0.0f ? smaller / larger : 1.0f;
    // A symmetry of 0.6 weighs 0.7 and one of 0.4 weighs 0.5. Below 0.4 the weight falls to 0, and
    // from 0.9 up it is 1.
    float weight = symmetry + 0.1f;
    if (symmetry >= 0.9f) {
      weight = 1.0f;
    } else if (symmetry < 0.4f) {
      weight = 0.0f;
    }

    const float rightEdge = static_cast<float>(settings.nFrameWidth) - kBorderMargin;
    const float bottomEdge = static_cast<float>(settings.nFrameHeight) - kBorderMargin;
    for (int i = 0; i < kBorderLandmarkCount; ++i) {
      const LVCore::Vector2& p = face->m_aLandmarks[i];
      if (p.x < kBorderMargin || p.x > rightEdge || p.y < kBorderMargin || p.y > bottomEdge) {
        // One landmark at the border makes the whole factor 0, dropping the age and small-face
        // parts too. This check runs only when the gradient factor is in use and the face is below
        // its upper bound.
        return 0.0f;
      }
    }
    factor *= weight * gradient;
  }
  return factor;
}

// Without faces the result is 0. The search also starts at 0, so the result is never negative.
float DegreeParam::GetMaxFaceFactor() const {
  const ServiceEngine::Face2DService* faces =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return 0.0f;
  float best = 0.0f;
  for (int i = 0; i < faces->m_nFaceCount; ++i) {
    if (ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i)) {
      best = std::max(best, GetFaceFactor(face));
    }
  }
  return best;
}

float DegreeParam::GetMinFaceFactor() const {
  const ServiceEngine::Face2DService* faces =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return 0.0f;
  // Starts at 1, so the result never exceeds 1: faces with factors 1.2 and 1.5 give 1. Without
  // faces it is 0, as in GetMaxFaceFactor.
  float least = 1.0f;
  for (int i = 0; i < faces->m_nFaceCount; ++i) {
    if (ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i)) {
      least = std::min(least, GetFaceFactor(face));
    }
  }
  return least;
}

void DegreeParam::AttachListener() {
  ServiceEngine::GlobalStateService* state = GlobalState();
  if (state == nullptr) return;
  // Removes earlier registrations first, so attaching again doesn't leave two for the same object.
  DetachListener();
  // Which listeners are needed is decided at this moment. Settings changed later take effect here
  // only on the next AttachListener.
  if (!m_vecCoefTypeList.empty()) {
    state->AddCoefListener(this, [this]() { UpdateGlobalCoef(); });
  }
  if (m_bEnableGlobalMaleCoef) {
    // The active flag depends on the effective male factor, so it is refreshed after it; otherwise
    // GetFaceDegree could skip a factor that has just moved away from 1.
    state->AddSwitchListener(this, [this]() {
      UpdateMaleFactor();
      UpdateFactorsActive();
    });
  }
}

// Removes both kinds whether or not they were added, since the destructor also calls it for an
// object that was never attached.
void DegreeParam::DetachListener() {
  ServiceEngine::GlobalStateService* state = GlobalState();
  if (state == nullptr) return;
  state->RemoveCoefListener(this);
  state->RemoveSwitchListener(this);
}

// With per-face degrees stored, there is one line for each of them and the common degree isn't
// logged. Otherwise the line shows the common degree times each age and gender factor. The clamp
// and the two size factors aren't included.
void DegreeParam::LogDegree(const char* name) const {
  const char* label = name == nullptr ? "" : name;
  if (!m_mapFaceDegree.empty()) {
    for (const auto& entry : m_mapFaceDegree) {
      LV_LOGV(LV_TAG_EFFECT, "%s: ParamFlag:%d, FaceID:%d, Degree:%.3lf, Global Coef:%.5lf", label,
              m_nParamFlag, entry.first, static_cast<double>(entry.second),
              static_cast<double>(m_fGlobalCoef));
    }
    return;
  }
  const double base = static_cast<double>(m_fUniqueDegree * m_fGlobalCoef);
  LV_LOGV(LV_TAG_EFFECT,
          "%s: ParamFlag:%d, Input Degree:%.3lf, UniqueDegree:%.3lf, Global Coef:%.5lf, "
          "FemaleDegree:%.3lf,MaleDegree:%.3lf,ChildDegree:%.3lf,YouthDegree:%.3lf,"
          "ElderlyAgeDegree:%.3lf,OlderAgeDegree:%.3lf",
          label, m_nParamFlag, static_cast<double>(m_fInputDegree),
          static_cast<double>(m_fUniqueDegree), static_cast<double>(m_fGlobalCoef),
          base * m_fFemaleFactor, base * m_fEffectiveMaleFactor, base * m_fChildFactor,
          base * m_fYouthFactor, base * m_fElderlyAgeFactor, base * m_fOlderFactor);
}

std::unique_ptr<DegreeParamControl> DegreeParam::BuildDegreeParamControl() {
  auto editor = std::make_unique<DegreeParamControl>();
  DegreeParamControl* raw = editor.get();
  raw->SetParamFlag(m_nParamFlag);

  std::vector<DegreeParamControl::Option> flags;
  // The flag numbers have gaps, for which GetParamFlagName returns an empty name; those are left
  // out of the options.
  for (int32_t flag = kFirstFlag; flag <= kLastFlag; ++flag) {
    std::string name = GetParamFlagName(flag);
    if (!name.empty()) flags.push_back({flag, std::move(name)});
  }
  raw->SetParamFlagOptions(flags);
  raw->SetSelectedParamFlag(m_nParamFlag);
  raw->SetDefaultDegree(m_fDefaultDegree);
  raw->SetDegreeRuleOptions(DegreeRuleOptions());
  raw->SetDegreeRule(m_nDegreeRule);
  raw->SetRange(m_fRangeMin, m_fRangeMax);
  if (m_bNonLinearValid) {
    raw->SetNonLinearUIData(m_vecNonLinearUIData);
    raw->SetNonLinearValueData(m_vecNonLinearValueData);
  } else {
    raw->SetNonLinearUIData({0.0f, 1.0f});
    raw->SetNonLinearValueData({0.0f, 1.0f});
  }
  const float factors[DegreeParamControl::kFactorCount] = {
      m_fFemaleFactor,     m_fMaleFactor,  m_fChildFactor,     m_fYouthFactor,
      m_fElderlyAgeFactor, m_fOlderFactor, m_fSmallFaceFactor, m_fGradientFaceFactor};
  for (int i = 0; i < DegreeParamControl::kFactorCount; ++i) raw->SetFactor(i, factors[i]);
  raw->SetEnableGlobalMaleCoef(m_bEnableGlobalMaleCoef);
  raw->SetCoefTypeOptions(CoefTypeOptions());
  raw->SetCoefTypeList(m_vecCoefTypeList);
  if (m_bResDegreeClamp) {
    raw->SetResDegreeClamp(true, m_fClampMin, m_fClampMax);
  } else {
    raw->SetResDegreeClamp(false, 0.0f, 1.0f);
  }
  // The editor passes itself to ApplyEditor through the raw pointer, which stays valid when
  // ownership goes to the caller. This object must outlive the editor's last dispatch.
  raw->SetDispatchFunction([this, raw]() { ApplyEditor(*raw); });
  // The editor shows the current settings; only the host's edits are applied.
  raw->SetChanged(false);
  return editor;
}

// Takes over the editor's settings as a whole, so fields the user didn't touch are written back as
// well.
void DegreeParam::ApplyEditor(const DegreeParamControl& editor) {
  m_nParamFlag = editor.GetSelectedParamFlag();
  m_fDefaultDegree = editor.GetDefaultDegree();
  m_nDegreeRule = editor.GetDegreeRule();
  m_fRangeMin = editor.GetRangeMin();
  m_fRangeMax = editor.GetRangeMax();
  m_vecNonLinearUIData = editor.GetNonLinearUIData();
  m_vecNonLinearValueData = editor.GetNonLinearValueData();
  float* const factors[DegreeParamControl::kFactorCount] = {
      &m_fFemaleFactor,     &m_fMaleFactor,  &m_fChildFactor,     &m_fYouthFactor,
      &m_fElderlyAgeFactor, &m_fOlderFactor, &m_fSmallFaceFactor, &m_fGradientFaceFactor};
  for (int i = 0; i < DegreeParamControl::kFactorCount; ++i) *factors[i] = editor.GetFactor(i);
  m_bEnableGlobalMaleCoef = editor.GetEnableGlobalMaleCoef();
  m_vecCoefTypeList = editor.GetCoefTypeList();
  // The curve's validity has to be settled before the default degree is mapped by the new rule.
  UpdateState();
  SetUniqueFromInput(m_fDefaultDegree);
  m_bResDegreeClamp = editor.GetResDegreeClampEnable();
  if (m_bResDegreeClamp) {
    m_fClampMin = editor.GetResDegreeClampMin();
    m_fClampMax = editor.GetResDegreeClampMax();
  }
  // Runs after every applied edit, while m_funcDegreeChanged runs only if the mapped degree
  // differs.
  if (m_funcParamApplied) m_funcParamApplied();
}

void DegreeParam::SetUniqueFromInput(float input) {
  m_fInputDegree = input;
  const float unique = MapDegree(input);
  // Compares mapped degrees, not inputs: moving a slider beyond the last knot of a curve changes
  // the input but reports nothing.
  const bool changed = unique != m_fUniqueDegree;
  // Stored before the owner hears of it: the owner recounts its data from the new degree.
  m_fUniqueDegree = unique;
  m_bIsActive = unique != 0.0f;
  if (changed && m_funcDegreeChanged) m_funcDegreeChanged();
}

void DegreeParam::SetGlobalDegree(float value) { SetUniqueFromInput(value); }

// Stores a degree for the slider's selected face. A slider that lists no faces clears all per-face
// degrees, and every face then uses the common one again.
void DegreeParam::SetFaceDegree(const ParamFaceSliderControl& slider) {
  if (slider.GetFaceIndices().empty()) {
    m_mapFaceDegree.clear();
    return;
  }
  const int32_t face = slider.GetSelectedFace();
  // Mapped before it is stored, so GetFaceDegree can use the stored value as it is.
  const float degree = MapDegree(slider.GetFaceValue(face));
  const auto it = m_mapFaceDegree.find(face);
  // A face without an entry counts as 0 here, not as the common degree. A first entry of 0.5 is
  // therefore reported as a change even if the common degree is 0.5 too.
  const float previous = it == m_mapFaceDegree.end() ? 0.0f : it->second;
  m_mapFaceDegree[face] = degree;
  // Only switches the flag on: a 0 for one face says nothing about the other faces or the common
  // degree.
  if (degree != 0.0f) m_bIsActive = true;
  if (degree != previous && m_funcDegreeChanged) m_funcDegreeChanged();
}

// The pointers are borrowed: this object owns the controls, so whoever keeps the list must keep
// the object too.
std::vector<ParamControlBase*> DegreeParam::GetParamControls() const {
  std::vector<ParamControlBase*> controls;
  controls.reserve(m_vecParamControls.size());
  for (const std::unique_ptr<ParamControlBase>& control : m_vecParamControls) {
    controls.push_back(control.get());
  }
  return controls;
}

std::string DegreeParam::GetParamFlagName(int32_t flag) {
  const auto it =
      std::lower_bound(std::begin(kFlagNames), std::end(kFlagNames), flag,
                       [](const FlagName& entry, int32_t value) { return entry.nFlag < value; });
  // The search gives the first entry not below the flag, so a number in a gap lands on a
  // neighbour: 12 finds the row of 100. The comparison turns that into an empty name.
  if (it == std::end(kFlagNames) || it->nFlag != flag) return std::string();
  return it->pName;
}

}  // namespace EffectEngine
