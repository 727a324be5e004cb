#pragma once
// Face reshaping by a 3D model. Two Wavefront OBJ meshes in the vertex order of the face
// service's 3D face mesh are loaded: the reshape model (the target shape) and, optionally,
// the mean-shape model (the neutral shape; the service's own mean shape otherwise). Each face
// with 3D data has its own mesh drawn through the 3D warp filter, every vertex moved by the
// difference of the two shapes times the face's strength and a factor that falls with the
// head's yaw.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLDoubleBuffer;
class GLElementBuffer;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLFacialRefineWarp3DFilter;

class EffectFacialRefine3DCell : public EffectBaseCell {
 public:
  EffectFacialRefine3DCell();
  ~EffectFacialRefine3DCell() override;

  // The base keys, then "Paths" (prefixed with the effect file's directory), "MeshType",
  // "ViewPosition", "LightDir", "AngleRange" and "FactorRange". Ranges that are empty or of
  // different lengths are both put back to their defaults.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  // The keys back, the model files copied into `outputDirectory` under their file names;
  // no "Paths" while the reshape model path is empty.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Loads the models and makes the filter until the cell is ready.
  bool Initialize() override;
  // Each face with 3D data drawn into the front of the pair, reading a copy of its region in
  // the back; the pair is not swapped.
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The tuning panel: the two model paths, the mesh type, the view position and light
  // direction, the yaw curve and the factor display.
  void GenerateParamControls() override;
  // Kinds 0, 1, 2 and 3.
  void DeclareRequireData() override;
  // The filter made again; the ready state.
  bool ReInitialize() override;

  // The vertex positions of the OBJ file at `path` in a buffer of their own (three floats a
  // vertex, in file order); null, logged, when the file does not load or holds no vertex.
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> LoadModelVertex(const std::string& path);
  // A new filter with the show-factor switch and the cell's vectors; false, with no filter,
  // when it does not initialise.
  bool InitFilter();
  // The whole readiness rule: a degree parameter, the filter and the reshape model.
  bool IsReady() const;
  // The yaw factor for a turn of `degrees`: the first segment of the angle range that holds
  // it, in either order, interpolated over the factor range (a zero-width segment gives its
  // start); beyond the first angle its factor, otherwise the last factor.
  float GetAngleFactor(float degrees) const;

  std::shared_ptr<GLFacialRefineWarp3DFilter> m_pWarp3DFilter;
  std::vector<std::string> m_vecModelPaths;
  std::string m_strReShapeModelPath;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pReShapeModelVbo;
  std::string m_strMeanShapeModelPath;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pMeanShapeModelVbo;
  int32_t m_nMeshType = -1;  // -1 none, 0 whole face, 1 nose
  float m_fViewPosition[3] = {0.0f, 0.0f, 15.0f};
  float m_fLightDir[3] = {0.0f, 0.2f, -1.0f};
  std::vector<float> m_vecAngleRange = {45.0f, 70.0f};  // degrees
  std::vector<float> m_vecFactorRange = {1.0f, 0.1f};
  // Borrowed for the frame being drawn.
  ServiceEngine::GLVertexBufferObject* m_pSrcModelVbo = nullptr;
  ServiceEngine::GLElementBuffer* m_pMeshElementBuffer = nullptr;
  bool m_bShowFactor = false;  // set by the tuning panel only
};

}  // namespace EffectEngine
