#pragma once
// The skin map of the retouch cells: a 256 x 256 table of skin likelihoods over two colour
// channels, stored as a one-byte luminance texture. Row i and column j are the two channel
// levels; the row ramps up from (red centre - 128), the column falls off above the blue
// centre. Which channel a filter looks up along which axis is the filter's own choice.

#include <cstdint>
#include <memory>
#include <vector>

namespace ServiceEngine {
class GLResourceService;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

constexpr int kSkinMapSide = 256;

// Row-major, row 0 first, 256 x 256 bytes.
std::vector<uint8_t> BuildSkinMapTable(int32_t redCentre, int32_t blueCentre);

// An isolated GL_LUMINANCE texture of the table, filled in one upload; null when the texture
// cannot be made or filled.
std::shared_ptr<ServiceEngine::GLTexture> GenSkinMapTexture(
    ServiceEngine::GLResourceService* resources, int32_t redCentre, int32_t blueCentre);

}  // namespace EffectEngine
