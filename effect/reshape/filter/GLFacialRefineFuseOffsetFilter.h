#pragma once
// Draws one part's warp mesh into an offset texture, composed with the offsets accumulated so
// far (source slot 0, the previous offset texture): the pixel at a vertex's position v gets
// the packed offset t + prev(t) - v, t being the vertex's source coordinate (0..1), so that
// the final sample point of v is t + prev(t). Positions are in projection pixels (the frame
// size, SetProjectionSize); the canvas is the offset texture's size. Pixels outside the mesh
// keep what the target held.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLFacialRefineFuseOffsetFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLFacialRefineFuseOffsetFilter();
  ~GLFacialRefineFuseOffsetFilter() override;

  // False, logged, without a service context; else takes the expand factor of the global
  // state and registers the program.
  bool Initialize() override;
  // The previous offsets (source slot 0) on unit 0.
  void BindTextures() override;
  // With the first flag the canvas size, then the projection and the expand factors.
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The program has no variants.
  std::string GetDefines() override;

  // Indexed 16-bit triangles from client arrays of `vertexCount` float pairs. A mesh with a
  // non-finite point or an index beyond its vertices is not drawn (logged).
  void FilterMeshTriGrid(const float* positions, const float* texcoords, int32_t vertexCount,
                         const uint16_t* indices, int32_t indexCount);

  float m_fExpandFactor = 8.0f;
  float m_fInvExpandFactor = 0.125f;
};

}  // namespace EffectEngine
