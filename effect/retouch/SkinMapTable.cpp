/*
 * Computes a 256 x 256 byte table of skin likelihoods on the CPU and uploads it as a luminance
 * texture, building the table only once a valid texture exists.
 */
#include "effect/retouch/SkinMapTable.h"

#include <GLES3/gl32.h>

#include <algorithm>

#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

std::vector<uint8_t> BuildSkinMapTable(int32_t redCentre, int32_t blueCentre) {
  std::vector<uint8_t> table(static_cast<std::size_t>(kSkinMapSide) * kSkinMapSide);
  // Wide intermediates: the centres come from configuration files.
  const int64_t red = redCentre;
  const int64_t blue = blueCentre;
  for (int64_t i = 0; i < kSkinMapSide; ++i) {
    int64_t gi = std::clamp<int64_t>(i - red + 128, 0, 255);
    // The doubled ramp reaches 254 at 127 and then holds 255. With red centre 150, row 86 gives
    // 64, doubled to 128; at or below the blue centre nothing is taken off, and the byte is 128 *
    // 255 / 200 = 163.
    gi = gi < 128 ? 2 * gi : 255;
    for (int64_t j = 0; j < kSkinMapSide; ++j) {
      const int64_t lj = std::min<int64_t>(std::max<int64_t>(j - blue, 0), 255) / 2;
      const int64_t v = std::max<int64_t>(gi - lj, 0);
      table[static_cast<std::size_t>(i * kSkinMapSide + j)] =
          static_cast<uint8_t>(v > 200 ? 255 : (v * 255) / 200);
    }
  }
  return table;
}

std::shared_ptr<ServiceEngine::GLTexture> GenSkinMapTexture(
    ServiceEngine::GLResourceService* resources, int32_t redCentre, int32_t blueCentre) {
  if (resources == nullptr) return nullptr;
  std::shared_ptr<ServiceEngine::GLTexture> texture =
      resources->GenIsolateTextureAsSharedPtr(kSkinMapSide, kSkinMapSide, nullptr, GL_LUMINANCE);
  if (texture == nullptr || !texture->m_bIsValid) return nullptr;
  const std::vector<uint8_t> table = BuildSkinMapTable(redCentre, blueCentre);
  // Unpack alignment is context state that other uploads share, so the value in force is put back
  // afterwards.
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const bool filled =
      texture->ReloadTexture(kSkinMapSide, kSkinMapSide, table.data(), GL_LUMINANCE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  return filled ? texture : nullptr;
}

}  // namespace EffectEngine
