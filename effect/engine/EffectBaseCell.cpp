#include "effect/engine/EffectBaseCell.h"

#include <algorithm>
#include <array>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/DegreeParam.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"

namespace EffectEngine {

namespace {

struct KindRange {
  int32_t nFirst;
  int32_t nLast;
};

// The required-data kinds behind each query category, as inclusive ranges.
const std::array<std::vector<KindRange>, 23>& CategoryKinds() {
  static const std::array<std::vector<KindRange>, 23> kinds = {{
      {{0, 0}, {2, 2}, {41, 44}},                // 0
      {{2, 2}},                                  // 1
      {{1, 1}},                                  // 2
      {{5, 8}},                                  // 3
      {{8, 8}},                                  // 4
      {{3, 3}, {9, 10}, {12, 13}},               // 5
      {{3, 3}},                                  // 6
      {{47, 47}},                                // 7
      {{18, 19}, {21, 41}, {44, 44}, {48, 48}},  // 8
      {{21, 40}, {48, 48}},                      // 9
      {{23, 40}, {48, 48}},                      // 10
      {{25, 40}, {48, 48}},                      // 11
      {{27, 40}, {48, 48}},                      // 12
      {{29, 40}, {48, 48}},                      // 13
      {{29, 30}, {33, 40}, {48, 48}},            // 14
      {{29, 30}, {35, 40}, {48, 48}},            // 15
      {{29, 30}, {37, 40}, {48, 48}},            // 16
      {{29, 30}, {39, 40}, {48, 48}},            // 17
      {{29, 30}, {48, 48}},                      // 18
      {{48, 48}},                                // 19
      {{49, 49}},                                // 20
      {{15, 15}},                                // 21
      {{16, 16}},                                // 22
  }};
  return kinds;
}

ServiceEngine::RequireDataService* RequireDataOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetRequireDataService();
}

}  // namespace

EffectBaseCell::EffectBaseCell() = default;

EffectBaseCell::~EffectBaseCell() {
  // A degree parameter can outlive the cell through another reference; its change listener
  // must not reach the cell then.
  for (const std::shared_ptr<DegreeParam>& degree : m_vecDegreeParams) {
    if (degree) degree->m_funcDegreeChanged = nullptr;
  }
}

void EffectBaseCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  m_strDirectory = directory;
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "ForceDisableFBOFetch")) {
    m_bForceDisableFBOFetch = value->get<bool>();
  }
  const LVCore::lv_json* block = LVCore::JsonFind(json, "DegreeParam");
  if (block == nullptr) return;
  auto degree = std::make_shared<DegreeParam>();
  degree->SetServiceContext(m_pServiceContextRef);
  degree->Read(*block);
  m_vecDegreeParams.push_back(degree);
  for (ParamControlBase* control : degree->GetParamControls()) {
    m_vecExposedParamControls.push_back(control);
  }
  ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  if (state != nullptr && state->m_bParamControl) {
    // A tuned degree may change what the cell needs, so the cell counts its data again.
    degree->m_funcDegreeChanged = [this]() {
      UnregisterRequireData();
      DeclareRequireData();
      if (m_bEnable) RegisterRequireData();
    };
  }
  m_pDegreeParam = degree.get();
}

void EffectBaseCell::Write(LVCore::lv_json& json, const std::string& /*outputDirectory*/) {
  if (!m_bEnable || m_pDegreeParam == nullptr) return;
  LVCore::lv_json block = LVCore::lv_json::object();
  m_pDegreeParam->Write(block);
  json["ForceDisableFBOFetch"] = m_bForceDisableFBOFetch;
  json["DegreeParam"] = std::move(block);
}

bool EffectBaseCell::Initialize() { return true; }

void EffectBaseCell::Render(ServiceEngine::GLDoubleBuffer* /*doubleBuffer*/) {}

void EffectBaseCell::Dump() {
  if (LVCore::g_nLogLevel.load() > LVCore::kLogVerbose) return;
  int32_t faceCount = 0;
  if (m_pServiceContextRef != nullptr) {
    if (const ServiceEngine::Face2DService* face2D = m_pServiceContextRef->GetFace2DService()) {
      faceCount = face2D->m_nFaceCount;
    }
  }
  LV_LOGV(LV_TAG_SERVICE, "Effect:%s isInit: %d, FaceCount: %d.", GetEffectName().c_str(),
          m_bIsInit ? 1 : 0, faceCount);
  for (const std::shared_ptr<DegreeParam>& degree : m_vecDegreeParams) {
    degree->LogDegree(GetEffectName().c_str());
  }
}

void EffectBaseCell::GenerateParamControls() {
  auto owned = std::make_unique<ParamCheckControl>();
  ParamCheckControl* check = owned.get();
  check->SetParamFlag(-1);
  check->SetLabel("强制关闭FBOFetch");
  check->SetKeyName("ForceDisableFBOFetch");
  check->SetDefaultValue(m_bForceDisableFBOFetch);
  // As the host would set it: the first Dispatch applies the value.
  check->SetValue(m_bForceDisableFBOFetch);
  check->SetDispatchFunction([this, check]() {
    m_bForceDisableFBOFetch = check->GetValue();
    m_bIsInit = ReInitialize();
  });
  AddParamControl(std::move(owned));
}

void EffectBaseCell::DeclareRequireData() { m_vecRequireDataIndex.clear(); }

bool EffectBaseCell::ReInitialize() { return true; }

void EffectBaseCell::AddUniqueIndex(int32_t kind) {
  if (std::find(m_vecRequireDataIndex.begin(), m_vecRequireDataIndex.end(), kind) ==
      m_vecRequireDataIndex.end()) {
    m_vecRequireDataIndex.push_back(kind);
  }
}

void EffectBaseCell::RegisterRequireData() {
  if (m_bIsRegistered) return;
  ServiceEngine::RequireDataService* require = RequireDataOf(m_pServiceContextRef);
  if (require == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "EffectBaseCell::%s::%s: RequireDataService is nullptr", __FUNCTION__,
            m_strEffectName.c_str());
    return;
  }
  for (int32_t kind : m_vecRequireDataIndex) require->AddRequire(kind);
  for (const std::shared_ptr<DegreeParam>& degree : m_vecDegreeParams) degree->AttachListener();
  m_bIsRegistered = true;
}

void EffectBaseCell::UnregisterRequireData() {
  if (!m_bIsRegistered) return;
  if (ServiceEngine::RequireDataService* require = RequireDataOf(m_pServiceContextRef)) {
    for (int32_t kind : m_vecRequireDataIndex) require->RemoveRequire(kind);
  }
  for (const std::shared_ptr<DegreeParam>& degree : m_vecDegreeParams) degree->DetachListener();
  m_bIsRegistered = false;
}

bool EffectBaseCell::HasActiveDegree() const {
  for (const std::shared_ptr<DegreeParam>& degree : m_vecDegreeParams) {
    if (degree->IsActive()) return true;
  }
  return false;
}

bool EffectBaseCell::HasRequireData(int32_t category) const {
  const auto& table = CategoryKinds();
  if (category < 0 || static_cast<std::size_t>(category) >= table.size()) return false;
  for (const KindRange& range : table[static_cast<std::size_t>(category)]) {
    for (int32_t kind : m_vecRequireDataIndex) {
      if (kind >= range.nFirst && kind <= range.nLast) return true;
    }
  }
  return false;
}

ParamControlBase* EffectBaseCell::AddParamControl(std::unique_ptr<ParamControlBase> control) {
  ParamControlBase* raw = control.get();
  if (raw == nullptr) return nullptr;
  m_vecParamControls.push_back(std::move(control));
  m_vecExposedParamControls.push_back(raw);
  return raw;
}

}  // namespace EffectEngine
