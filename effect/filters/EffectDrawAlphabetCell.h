#pragma once
// Draws lines of text onto the frame ("DrawAlphabet"): each byte a 28 x 28 quad textured with
// its cell of the built-in glyph strip, alpha-blended over the frame, the pen advancing by
// the byte's built-in metrics. Lines run down the left edge and go on in a second column at
// 5/9 of the frame width once the first is full. The engine appends the lines; each Render
// draws and drops them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLBaseFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectDrawAlphabetCell : public EffectBaseCell {
 public:
  static constexpr int32_t kGlyphSize = 28;
  static constexpr int32_t kStripCells = 128;
  // Where the second column starts, as a fraction of the frame width.
  static constexpr double kSecondColumn = 0.5555555555555556;
  // The two triangles of a glyph quad.
  static constexpr uint16_t kGlyphIndices[6] = {0, 1, 2, 0, 2, 3};

  EffectDrawAlphabetCell();
  ~EffectDrawAlphabetCell() override;

  // The cell has no keys.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // The glyph strip from the material pool and a plain copy filter; initialised when the
  // filter exists (a missing strip draws untextured quads).
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;

  // Appends the lines after those waiting.
  void AppendTexts(const std::vector<std::string>& lines);

  // The pen advance of byte c: first / 2 + second / 2, each half truncated.
  int32_t Advance(unsigned char c) const;
  // The quad of byte c with the pen at (x, y): positions (x, y), (x, y + 28), (x + 28, y + 28),
  // (x + 28, y) and the strip coordinates of its cell.
  static void GlyphQuad(unsigned char c, float x, float y, float positions[8], float texcoords[8]);
  // The pen walk over `lines` on a width x height canvas: `glyph` for each byte at its pen
  // position, in drawing order.
  void WalkPen(const std::vector<std::string>& lines, int width, int height,
               const std::function<void(unsigned char c, float x, float y)>& glyph) const;

  std::shared_ptr<ServiceEngine::GLBaseFilter> m_pGlyphFilter;
  std::shared_ptr<ServiceEngine::GLTexture> m_pGlyphTexture;
  int32_t m_nGlyphMetrics[2][256] = {};  // first and second metric per byte value
  std::vector<std::string> m_vecTexts;   // waiting to be drawn
};

}  // namespace EffectEngine
