#pragma once
// Head narrowing for every face of the frame. A fixed mesh of 125 vertices is laid over each
// face: 101 face vertices (contour, brows, nose and mouth, every second outline point, seven
// head-top points) and a ring of 24 outline points pushed outward, which never moves. The face
// vertices are pulled toward one anchor above the nose by a per-face factor (strength,
// occlusion, face size, crowding), and the frame, or the UV map's offsets, is drawn through
// the moved mesh. Mesh positions are normalised to the frame (0..1).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "core/Vector2.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLDoubleBuffer;
class GLElementBuffer;
class GLFacialRefineNormalMeshWarpFilter;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectHeadNarrowGroupCell : public EffectBaseCell {
 public:
  static constexpr int32_t kMaxPoints = 194;
  static constexpr float kDefaultContourFactor = 1.3f;

  EffectHeadNarrowGroupCell();
  ~EffectHeadNarrowGroupCell() override;

  // Base keys, "SwitchOpt", "TypeOpt" ("Shelter", then "ShelterList" replacing it) and
  // "ContourFactor". A missing or empty factor list gives 24 factors of 1.3 when none are
  // held; a list shorter than 24 keeps the current factors (logged).
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  // Nothing for a disabled cell; else "EffectName", "SwitchOpt", "TypeOpt" (its "ShelterList"
  // only when not empty), "ContourFactor", then the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Vertex arrays and buffers, the static element buffer without the dynamic grid, and both
  // filters, once.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  // Kinds 0, 1 and 2.
  void DeclareRequireData() override;
  bool ReInitialize() override;

  bool CreateFilters();
  // Degree, both filters, both arrays and buffers, and the static element buffer unless the
  // dynamic grid is on.
  bool IsFullyInitialized() const;
  bool IsUVMapActive() const;

  // The per-frame face boxes and sizes over the first 142 landmarks of every face.
  void UpdateFaceBoxes(int32_t width, int32_t height);
  // clamp(3.75 - 5 s, 0, 1) times the crowding by the nearest other face.
  float ComputeSizeFactor(int32_t faceId) const;
  // Normalised points, extents, head-top flag, pose and the anchor of `face`; false when the
  // face has too few landmarks to lay the mesh.
  bool ComputeAnchor(ServiceEngine::Face2DInfo& face, const float* pose, float faceSize);
  // The 125 source vertices from the points of ComputeAnchor; false when the mesh check fails
  // or a vertex is not finite.
  bool BuildMesh();
  // The warped copy: the first 101 vertices pulled toward the anchor by `k`.
  void PullVertices(float k);
  // The Delaunay triangles of the source vertices into the dynamic element buffer.
  bool RebuildDynamicGrid();
  // The static table into its element buffer when there is none.
  bool EnsureStaticIndexBuffer();

  bool m_bCatMullRomSample = false;
  bool m_bForceDisableUVMap = false;
  bool m_bEdgeProtection = false;
  bool m_bDymGrid = false;
  bool m_bLinkedEditing = false;
  bool m_bDebugSwitch = false;
  std::vector<int32_t> m_vecShelterList;
  std::vector<float> m_vecContourFactor;
  std::vector<uint16_t> m_vecIndices;
  // Entries edited together with the selected contour factor, while linked editing is on.
  std::vector<int32_t> m_vecLinkedEntries;

  int32_t m_nFrameSize[2] = {0, 0};
  float m_fInvFrameSize[2] = {0.0f, 0.0f};

  std::vector<float> m_vecSrcVertices;
  std::vector<float> m_vecDstVertices;

  const int32_t m_nContourFactorCount = 24;
  const int32_t m_nHeadTopCount = 7;
  const int32_t m_nVertexCount = 125;
  const int32_t m_nRingStart = 77;
  const int32_t m_nWarpVertexCount = 101;

  // Normalised min x, min y, width, height per face id; the larger extent per face id.
  std::map<int32_t, std::array<float, 4>> m_mapFaceBoxes;
  std::map<int32_t, float> m_mapFaceSizes;

  // The face being drawn.
  LVCore::Vector2 m_aPoints[kMaxPoints] = {};
  int32_t m_nLandmarkCount = 0;
  bool m_bHasHeadTop = false;
  float m_fPitch = 0.0f;  // degrees
  float m_fYaw = 0.0f;    // degrees
  float m_fMinX = 0.0f, m_fMaxX = 0.0f, m_fMinY = 0.0f, m_fMaxY = 0.0f;
  LVCore::Vector2 m_stAnchor;
  LVCore::Vector2 m_aHeadTop[7] = {};

  std::shared_ptr<ServiceEngine::GLFacialRefineNormalMeshWarpFilter> m_pFilter;
  std::shared_ptr<ServiceEngine::GLFacialRefineNormalMeshWarpFilter> m_pUVFilter;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pSrcVbo;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pDstVbo;
  std::shared_ptr<ServiceEngine::GLElementBuffer> m_pIbo;
  std::shared_ptr<ServiceEngine::GLElementBuffer> m_pDynamicIbo;

 private:
  void DrawMesh(ServiceEngine::GLDoubleBuffer& target, ServiceEngine::GLFacialRefineNormalMeshWarpFilter& filter,
                ServiceEngine::GLElementBuffer* indices);
  void RegisterDegreeCallback();
};

}  // namespace EffectEngine
