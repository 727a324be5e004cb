/*
 * Turns queued lines into one blended mesh draw per byte. AppendTexts fills m_vecTexts, Render
 * hands that queue to WalkPen, and WalkPen calls back with each byte's pen position, from which
 * GlyphQuad builds the quad. WalkPen and GlyphQuad make no GL calls, so the layout can be computed
 * apart from drawing. Initialize has to succeed before Render draws, but Render empties the queue
 * either way, so text has to be appended again for each frame that shows it.
 */
#include "effect/filters/EffectDrawAlphabetCell.h"

#include <GLES3/gl32.h>

#include "effect/engine/CellFilterSupport.h"
#include "service/core/MakeIdPairKey.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// First and second metric of each byte value, made with the glyph strip.
constexpr int32_t kBuiltInMetrics[256][2] =
#include "effect/filters/AlphabetMetrics.inc"
    ;

// The glyph strip among the built-in materials.
constexpr int32_t kGlyphStripId = 1166466556;
constexpr int32_t kGlyphStripSubId = 252005700;

}  // namespace

EffectDrawAlphabetCell::EffectDrawAlphabetCell() {
  // The built-in table is indexed byte first, the member metric first, so the copy swaps the two
  // indices.
  for (int c = 0; c < 256; ++c) {
    m_nGlyphMetrics[0][c] = kBuiltInMetrics[c][0];
    m_nGlyphMetrics[1][c] = kBuiltInMetrics[c][1];
  }
}

EffectDrawAlphabetCell::~EffectDrawAlphabetCell() {
  m_pGlyphFilter.reset();
  m_pGlyphTexture.reset();
}

void EffectDrawAlphabetCell::Read(const LVCore::lv_json&, const std::string&) {}

void EffectDrawAlphabetCell::Write(LVCore::lv_json&, const std::string&) {}

bool EffectDrawAlphabetCell::Initialize() {
  if (m_bIsInit) return true;
  if (ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef)) {
    m_pGlyphTexture = resources->GenMaterialTextureAsSharedPtr(
        ServiceEngine::MakeBuiltInResourceName(kGlyphStripId, kGlyphStripSubId), false);
  }
  m_pGlyphFilter = MakeInitializedFilter<ServiceEngine::GLBaseFilter>(
      m_pServiceContextRef, [](ServiceEngine::GLBaseFilter&) {});
  // Only the filter decides success. After a failure the flag stays false, so a later call tries
  // both steps again.
  m_bIsInit = m_pGlyphFilter != nullptr;
  return m_bIsInit;
}

void EffectDrawAlphabetCell::AppendTexts(const std::vector<std::string>& lines) {
  m_vecTexts.insert(m_vecTexts.end(), lines.begin(), lines.end());
}

int32_t EffectDrawAlphabetCell::Advance(unsigned char c) const {
  // Halving each metric before adding can lose a unit: 5 and 7 give 2 + 3 = 5, where halving the
  // sum would give 6.
  return m_nGlyphMetrics[0][c] / 2 + m_nGlyphMetrics[1][c] / 2;
}

void EffectDrawAlphabetCell::GlyphQuad(unsigned char c, float x, float y, float positions[8],
                                       float texcoords[8]) {
  const float s = static_cast<float>(kGlyphSize);
  // The corner order has to match kGlyphIndices, whose triangles 0-1-2 and 0-2-3 share the
  // diagonal from corner 0 to corner 2.
  const float p[8] = {x, y, x, y + s, x + s, y + s, x + s, y};
  // Bytes from 128 address beyond the strip; it is clamped to its blank last cell there.
  const float u0 = static_cast<float>(c) / kStripCells;
  // c + 1 is computed as int, so byte 255 gives 256 and does not wrap to 0. Byte 65 spans 65/128
  // to 66/128 of the strip.
  const float u1 = static_cast<float>(c + 1) / kStripCells;
  const float t[8] = {u0, 0.0f, u0, 1.0f, u1, 1.0f, u1, 0.0f};
  for (int i = 0; i < 8; ++i) {
    positions[i] = p[i];
    texcoords[i] = t[i];
  }
}

void EffectDrawAlphabetCell::WalkPen(
    const std::vector<std::string>& lines, int width, int height,
    const std::function<void(unsigned char c, float x, float y)>& glyph) const {
  float x = 0.0f;
  float y = 0.0f;
  bool secondColumn = false;
  // With a height of 100 this is 72: line bottoms at 28 and 56 leave the column open, and the
  // third, at 84, closes it.
  const float columnEnd = static_cast<float>(height - kGlyphSize);
  for (const std::string& line : lines) {
    const float lineBottom = y + kGlyphSize;
    for (const char byte : line) {
      // Plain char may be signed; without the cast a byte above 127 could become a negative table
      // index.
      const unsigned char c = static_cast<unsigned char>(byte);
      if (glyph) glyph(c, x, y);
      x += static_cast<float>(Advance(c));
    }
    const bool full = lineBottom >= columnEnd;
    if (full) secondColumn = true;
    // The flag is never cleared within a walk, so x returns to the second column after each
    // further line. On a width of 1080 that is x = 600.
    if (secondColumn) {
      x = static_cast<float>(width * kSecondColumn);
      y = full ? 0.0f : lineBottom;
    } else {
      x = 0.0f;
      y = lineBottom;
    }
  }
}

void EffectDrawAlphabetCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || m_pGlyphFilter == nullptr) {
    m_vecTexts.clear();
    return;
  }
  ServiceEngine::GLBaseFilter& filter = *m_pGlyphFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  WalkPen(m_vecTexts, doubleBuffer->m_nWidth, doubleBuffer->m_nHeight,
          [&](unsigned char c, float x, float y) {
            float positions[8];
            float texcoords[8];
            GlyphQuad(c, x, y, positions, texcoords);
            filter.BindSource(m_pGlyphTexture.get(), 0);
            // This return leaves the lambda only, so one glyph is skipped and the walk goes on. It
            // comes before glEnable, so blending is not left on.
            if (!doubleBuffer->BindFront()) return;
            filter.m_bExternalFBO = true;
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            filter.FilterMeshTriGrid(positions, texcoords, kGlyphIndices, 6);
            doubleBuffer->UnbindFront();
            glDisable(GL_BLEND);
          });
  // The filter was given a raw pointer to the strip; clearing it keeps the filter from holding on
  // to it between frames.
  filter.BindSource(nullptr, 0);
  m_vecTexts.clear();
}

}  // namespace EffectEngine
