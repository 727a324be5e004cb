#pragma once
// Draws lines of text onto the frame. Draws nothing yet: it behaves as a plain cell.

#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectDrawAlphabetCell : public EffectBaseCell {
 public:
  EffectDrawAlphabetCell();
  ~EffectDrawAlphabetCell() override;

  // The lines of text to draw, in order; replaces the previous list.
  void SetAlphabetTexts(const std::vector<std::string>& texts) { m_vecAlphabetTexts = texts; }
  const std::vector<std::string>& GetAlphabetTexts() const { return m_vecAlphabetTexts; }

 private:
  std::vector<std::string> m_vecAlphabetTexts;
};

}  // namespace EffectEngine
