#pragma once
// The cells of a frame, in the order they were added, and the per-frame loop over them: the
// skin-mask and UV-map updates before the cells, each enabled cell on the double buffer, and
// the UV-map warp after them.

#include <memory>
#include <vector>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {
class GLDoubleBuffer;
}

namespace EffectEngine {

class EffectBaseCell;

class EffectManager : public ServiceEngine::ServiceContextProtocol {
 public:
  EffectManager();
  ~EffectManager() override;

  // Runs the frame on `doubleBuffer`; its front holds the result afterwards.
  virtual void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer);

  // Appends a reference to `cell` and attaches it; a null cell is ignored.
  void AddEffect(const std::shared_ptr<EffectBaseCell>& cell);
  // Detaches and drops every reference to `cell`; false when the list does not hold it.
  bool RemoveEffect(const EffectBaseCell* cell);
  // Detaches every cell in list order, then drops them from the last to the first.
  void Clear();
  // Drops every cell without detaching it.
  void Reset();
  const std::vector<std::shared_ptr<EffectBaseCell>>& GetEffects() const { return m_vecEffects; }

 protected:
  // The skin mask from the frame, and the UV map cleared for the cells' offsets.
  virtual void PreRenderUpdate(ServiceEngine::GLDoubleBuffer* doubleBuffer);
  // The frame warped through the UV map when a cell wrote offsets into it.
  virtual void PostRenderUpdate(ServiceEngine::GLDoubleBuffer* doubleBuffer);

  std::vector<std::shared_ptr<EffectBaseCell>> m_vecEffects;
};

}  // namespace EffectEngine
