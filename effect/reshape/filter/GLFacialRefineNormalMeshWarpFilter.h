#pragma once
// Draws a warp mesh: triangles whose vertices stand at their destination positions (canvas
// pixels, through the projection) and carry the source coordinates (0..1) at which the source
// (source slot 0) is sampled. In UV-map mode the source is an offset map: each pixel writes
// the map's offset at its sample point plus the mesh's own displacement, packed again.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLFacialRefineNormalMeshWarpFilter : public GLBaseFilter {
 public:
  // Takes the expand and edge-suppression factors of the global state, then registers the
  // program for the defines in force.
  bool Initialize() override;
  // The canvas size with Catmull-Rom, the edge-suppression factor, the expand factors in
  // UV-map mode, then the projection.
  void SetUniforms(GLProgram* program) override;
  // "ENABLE_EG_SUPPRESSION", "DEF_CATMULL_ROM", "ENABLE_UVMAP", those switched on, by ";".
  std::string GetDefines() override;

  // From client arrays of `vertexCount` float pairs. A mesh with a non-finite point or an
  // index beyond its vertices is not drawn (logged).
  void FilterMeshTriGrid(const float* positions, const float* texcoords, int32_t vertexCount,
                         const uint16_t* indices, int32_t indexCount);
  // From tightly packed buffers; their owner checks the arrays with IsDrawableMesh before it
  // uploads them.
  void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer, GLVertexBufferObject* texcoordBuffer,
                         GLElementBuffer* indexBuffer);

  // True when every index is below `vertexCount` and every vertex is finite; false, logged as
  // "<className>::<operation>::..." under `tag`, otherwise or when an array is missing.
  static bool IsDrawableMesh(const float* positions, const float* texcoords, int32_t vertexCount,
                             const uint16_t* indices, int32_t indexCount, const char* className,
                             const char* operation, const char* tag = "ServiceEngine");

  float m_fExpandFactor = 8.0f;
  float m_fInvExpandFactor = 0.125f;
  // Fades the warp out towards the canvas border.
  bool m_bEdgeSuppression = false;
  float m_fEdgeSuppressionFactor = 4.9f;
  // The source is an offset map and the target receives offsets.
  bool m_bUVMap = false;
};

}  // namespace ServiceEngine
