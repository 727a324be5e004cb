#pragma once
// "EyeBrowSymmetryDeform": reshapes both brows of every face towards one brow shape, mirrored
// for the other brow, by redrawing each brow's neighbourhood through a warped triangle mesh
// over the frame's own pixels. It adds no colour.
//
// Keys: "Opacity" (0 to 100), "DeformPoints" (the nine target points of the image-left brow
// on the template as a flat x, y list), in "TypeOpt": "Shelters" (left, right) and then
// "LeftShelterList" and "RightShelterList", which win, in "SwitchOpt": "CatMullRomSample";
// then the base's.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLBaseFilter;
class GLElementBuffer;
class GLVertexBufferObject;
class SymEyeBrowDeformGenerator;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectEyeBrowSymmetryDeformCell : public EffectBaseCell {
 public:
  EffectEyeBrowSymmetryDeformCell();
  ~EffectEyeBrowSymmetryDeformCell() override;

  // The keys above; a missing key keeps its value, a wrong JSON type raises the reader's type
  // error. A "Shelters" list of fewer than two numbers or a "DeformPoints" list of an odd
  // count is logged and kept as it was.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Opacity", "DeformPoints", "TypeOpt" (null with both lists empty),
  // "SwitchOpt", then the base's keys; nothing while the cell is disabled.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The warp filter and, with nine target points and a model face, the mesh generator; true
  // once the cell has both and a degree.
  bool Initialize() override;
  // Each face with enough strength on either brow redrawn through its warp mesh. The region
  // is copied to the back buffer and read from there whether or not framebuffer fetch is on.
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // Opacity, the two occlusion lists, the Catmull-Rom switch, then the base's.
  void GenerateParamControls() override;
  // 0, 1 and 2.
  void DeclareRequireData() override;

  float m_fOpacity = 1.0f;
  std::vector<int32_t> m_vecLeftShelterList;
  std::vector<int32_t> m_vecRightShelterList;
  bool m_bCatMullRomSample = false;
  std::vector<std::pair<float, float>> m_vecDeformPoints;
  bool m_bUseLeftShelter = false;
  bool m_bUseRightShelter = false;
  std::shared_ptr<ServiceEngine::GLBaseFilter> m_pFilter;
  std::shared_ptr<ServiceEngine::SymEyeBrowDeformGenerator> m_pGenerator;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pTexcoordBuffer;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pPositionBuffer;
  std::shared_ptr<ServiceEngine::GLElementBuffer> m_pIndexBuffer;

 private:
  void UpdateShelterState();
  // A new warp filter with the sampling choice (and the fetch choice when `withFetchChoice`);
  // null when it does not initialise.
  std::shared_ptr<ServiceEngine::GLBaseFilter> MakeFilter(bool withFetchChoice) const;
  // The generator's mesh into the three buffers, each reused while its size holds.
  bool UploadMesh();
};

}  // namespace EffectEngine
