/*
 * Runs one frame over a list of shared cells: a first pass refreshes the skin mask and clears the
 * UV map, the enabled cells then draw in list order, and a last pass, when the UV map is enabled,
 * warps the front texture into the back buffer and swaps the two. The list holds strong
 * references. Adding or removing a cell also registers or unregisters the data it requires; Reset
 * alone drops cells without that step.
 */
#include "effect/engine/EffectManager.h"

#include <algorithm>
#include <utility>

#include "effect/engine/EffectBaseCell.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// The texture the front frame buffer draws into; null while the pair is not valid.
ServiceEngine::GLTexture* FrontTexture(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !doubleBuffer->m_bIsValid || doubleBuffer->m_pFrontFBO == nullptr)
    return nullptr;
  return doubleBuffer->m_pFrontFBO->GetTexture();
}

// The UV-map service when it takes part in this frame.
ServiceEngine::UVMapService* EnabledUVMap(ServiceEngine::ServiceContext* context) {
  if (context == nullptr) return nullptr;
  ServiceEngine::UVMapService* uvMap = context->GetUVMapService();
  return uvMap != nullptr && uvMap->m_bEnable ? uvMap : nullptr;
}

}  // namespace

EffectManager::EffectManager() = default;

EffectManager::~EffectManager() = default;

void EffectManager::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // The UV map has to be cleared before the first cell draws, since the warp after the loop works
  // from the offsets left in it.
  PreRenderUpdate(doubleBuffer);
  // A cell's Render may change the list (a tuning action), so each cell is held while it draws
  // and the walk goes by index.
  for (std::size_t i = 0; i < m_vecEffects.size(); ++i) {
    std::shared_ptr<EffectBaseCell> cell = m_vecEffects[i];
    if (!cell || !cell->m_bEnable) continue;
    cell->Render(doubleBuffer);
    cell->Dump();
  }
  PostRenderUpdate(doubleBuffer);
}

void EffectManager::AddEffect(const std::shared_ptr<EffectBaseCell>& cell) {
  if (!cell) return;
  m_vecEffects.push_back(cell);
  cell->RegisterRequireData();
}

bool EffectManager::RemoveEffect(const EffectBaseCell* cell) {
  if (cell == nullptr) return false;
  bool found = false;
  for (auto it = m_vecEffects.begin(); it != m_vecEffects.end();) {
    if (it->get() == cell) {
      // Moving the reference out first keeps the cell alive through UnregisterRequireData, which
      // runs once this slot is gone from the list. The walk goes on to the end, so a cell added
      // twice is unregistered twice, matching its two registrations.
      std::shared_ptr<EffectBaseCell> held = std::move(*it);
      it = m_vecEffects.erase(it);
      held->UnregisterRequireData();
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

void EffectManager::Clear() {
  for (const std::shared_ptr<EffectBaseCell>& cell : m_vecEffects) {
    if (cell) cell->UnregisterRequireData();
  }
  while (!m_vecEffects.empty()) m_vecEffects.pop_back();
}

void EffectManager::Reset() {
  while (!m_vecEffects.empty()) m_vecEffects.pop_back();
}

void EffectManager::PreRenderUpdate(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (m_pServiceContextRef == nullptr) return;
  if (ServiceEngine::SegmentMaskService* segment = m_pServiceContextRef->GetSegmentMaskService()) {
    segment->UpdateSkinMaskHSV(FrontTexture(doubleBuffer));
  }
  if (ServiceEngine::UVMapService* uvMap = EnabledUVMap(m_pServiceContextRef)) uvMap->ClearMap();
}

void EffectManager::PostRenderUpdate(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  ServiceEngine::UVMapService* uvMap = EnabledUVMap(m_pServiceContextRef);
  if (uvMap == nullptr || doubleBuffer == nullptr) return;
  // The warp reads the front texture and draws into the back buffer, so the swap is what makes its
  // result the frame. When ApplyWarp returns false, the front stays as the cells left it.
  if (!uvMap->ApplyWarp(FrontTexture(doubleBuffer), doubleBuffer->m_pBackFBO)) return;
  uvMap->MarkApplied();
  doubleBuffer->Swap();
}

}  // namespace EffectEngine
