/*
 * Guards and forwards: each engine call tests the owned pointer first, because a derived class can
 * drop the engine through ResetEngine while this object lives on. Void calls then do nothing, and
 * calls with a result return a fixed fallback. Handles and arguments are passed on without checks
 * of their own, so what a bad handle does is up to EffectEngineImpl. The two configuration queries
 * at the end work on the loaded cell list by index instead of on handles.
 */
#include "effect/engine/EngineInterface.h"

#include <limits>

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

namespace {

// GetActiveEffectData returns a reference, so its fallback must outlive the call. The
// function-local static does, where a temporary empty vector would leave the caller with a
// dangling reference.
const std::vector<EffectData*>& NoHandles() {
  static const std::vector<EffectData*> none;
  return none;
}

// The same kind of lasting fallback for the cell list. GetLoadedCellCount and CellHasRequireData
// rely on it too: without an engine the count is 0 and every index is out of range.
const std::vector<std::shared_ptr<EffectBaseCell>>& NoCells() {
  static const std::vector<std::shared_ptr<EffectBaseCell>> none;
  return none;
}

}  // namespace

EngineInterface::EngineInterface() : m_pEffectEngine(std::make_unique<EffectEngineImpl>()) {}

// reset() nulls the pointer before it deletes the engine, so a call that came back here during the
// teardown would get the neutral result.
EngineInterface::~EngineInterface() { m_pEffectEngine.reset(); }

void EngineInterface::SetServiceContext(ServiceEngine::ServiceContext* context) {
  if (m_pEffectEngine) m_pEffectEngine->SetRefServiceContext(context);
}

// False covers both a missing engine and a failed start; the caller cannot tell them apart.
bool EngineInterface::Initialize() { return m_pEffectEngine && m_pEffectEngine->Initialize(); }

void EngineInterface::SetEnableDrawAlphabet(bool enable) {
  if (m_pEffectEngine) m_pEffectEngine->SetEnableDrawAlphabet(enable);
}

void EngineInterface::SetAlphabetTexts(const std::vector<std::string>& texts) {
  if (m_pEffectEngine) m_pEffectEngine->SetAlphabetTexts(texts);
}

int EngineInterface::Render(int inputTexture, int outputTexture, int width, int height,
                            int inputOption, int outputOption, int format) {
  if (!m_pEffectEngine) return -1;
  return m_pEffectEngine->Render(inputTexture, outputTexture, width, height, inputOption,
                                 outputOption, format);
}

std::vector<EffectData*> EngineInterface::CreateEffectData(const char* path) {
  if (!m_pEffectEngine) return {};
  return m_pEffectEngine->CreateEffectData(path);
}

// The handle is taken by reference so that the engine can change the caller's variable. Without an
// engine it keeps its old value.
void EngineInterface::DestroyEffectData(EffectData*& handle) {
  if (m_pEffectEngine) m_pEffectEngine->DestroyEffectData(handle);
}

void EngineInterface::AddEffectData(EffectData* handle) {
  if (m_pEffectEngine) m_pEffectEngine->AddEffectData(handle);
}

void EngineInterface::AddEffectDataList(const std::vector<EffectData*>& handles) {
  if (m_pEffectEngine) m_pEffectEngine->AddEffectDataList(handles);
}

void EngineInterface::ClearEffectData() {
  if (m_pEffectEngine) m_pEffectEngine->ClearEffectData();
}

const std::vector<EffectData*>& EngineInterface::GetActiveEffectData() const {
  return m_pEffectEngine ? m_pEffectEngine->GetActiveEffectData() : NoHandles();
}

const std::vector<std::shared_ptr<EffectBaseCell>>& EngineInterface::GetEffectDataList() const {
  return m_pEffectEngine ? m_pEffectEngine->GetEffectDataList() : NoCells();
}

bool EngineInterface::InitializeEffect(EffectData* handle) {
  return m_pEffectEngine && m_pEffectEngine->InitializeEffect(handle);
}

bool EngineInterface::IsEffectEnable(EffectData* handle) {
  return m_pEffectEngine && m_pEffectEngine->IsEffectEnable(handle);
}

bool EngineInterface::IsEffectRender(EffectData* handle) {
  return m_pEffectEngine && m_pEffectEngine->IsEffectRender(handle);
}

std::string EngineInterface::GetEffectName(EffectData* handle) {
  return m_pEffectEngine ? m_pEffectEngine->GetEffectName(handle) : std::string();
}

std::map<int32_t, int32_t> EngineInterface::GetEffectParamTypes(EffectData* handle) {
  if (!m_pEffectEngine) return {};
  return m_pEffectEngine->GetEffectParamTypes(handle);
}

bool EngineInterface::SetEffectParamValue(EffectData* handle, int32_t flag, float value) {
  return m_pEffectEngine && m_pEffectEngine->SetEffectParamValue(handle, flag, value);
}

float EngineInterface::GetEffectParamValue(EffectData* handle, int32_t flag) {
  // NaN instead of 0, since 0 is an ordinary parameter value. NaN compares unequal even to itself,
  // so a caller must test with std::isnan.
  if (!m_pEffectEngine) return std::numeric_limits<float>::quiet_NaN();
  return m_pEffectEngine->GetEffectParamValue(handle, flag);
}

bool EngineInterface::SetEffectParamBool(EffectData* handle, bool value, int32_t flag) {
  return m_pEffectEngine && m_pEffectEngine->SetEffectParamBool(handle, value, flag);
}

// Unlike the float getter, this has no separate value for a missing engine: it reads the same as a
// parameter that is off.
bool EngineInterface::GetEffectParamBool(EffectData* handle, int32_t flag) {
  return m_pEffectEngine && m_pEffectEngine->GetEffectParamBool(handle, flag);
}

bool EngineInterface::SetEffectFaceParamValue(EffectData* handle, int32_t face, int32_t flag,
                                              float value) {
  return m_pEffectEngine && m_pEffectEngine->SetEffectFaceParamValue(handle, face, flag, value);
}

bool EngineInterface::HasRequireData(EffectData* handle, int32_t category) {
  return m_pEffectEngine && m_pEffectEngine->HasRequireData(handle, category);
}

size_t EngineInterface::GetLoadedCellCount() { return GetEffectDataList().size(); }

// The range test must come first, as it guards the indexing after it. A null entry still counts in
// GetLoadedCellCount but answers false here, so a loop over all indices needs no null test.
bool EngineInterface::CellHasRequireData(size_t index, int32_t category) {
  const std::vector<std::shared_ptr<EffectBaseCell>>& cells = GetEffectDataList();
  return index < cells.size() && cells[index] && cells[index]->HasRequireData(category);
}

}  // namespace EffectEngine
