#pragma once
// The pseudo-3D relighting family ("PanoLightPseudo3D"): the frame lit per pixel by
// directional lights from a normal image, darkened by a shadow ratio, given a base colour and
// blended back with one of fourteen blend modes. The variants draw an intermediate image at a
// reduced processing size (a face mask, or the face normals over the whole-frame normals) into
// the first of two pooled work textures; this base holds the shared keys, the light set-up,
// the processing size, the work textures, the blur of the intermediate image, the per-vertex
// weights of the pseudo-3D face mesh, the lighting filter and the shared tuning controls.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLDoubleBuffer;
class GLFrameBufferObject;
class GLMean1DFilter;
class GLTexture;
class GLVertexBufferObject;
class Normal3DFaceInfo;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLPanoLightBaseProcessFilter;

class EffectPanoLightPseudo3DBaseCell : public EffectBaseCell {
 public:
  static constexpr int32_t kMeshVertexCount = 283;
  static constexpr int32_t kMaxControlLights = 6;

  EffectPanoLightPseudo3DBaseCell();
  // Gives back any work texture still held.
  ~EffectPanoLightPseudo3DBaseCell() override;

  // The base keys, then "BlendType", "BlurInterval", "ScaleFactor", "BaseColor",
  // "DirLightPos" and "DirLightColor" (appended, whole triples and quadruples only),
  // "ShadowOpt", "FaceNormalOpt" and "NormalMixWeight". Missing keys keep their values; a
  // "BaseColor" of fewer than four numbers keeps the colour with a log line; a wrong JSON type
  // raises the reader's type error.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing for a disabled cell; else the keys above from "BlendType" on (the lights only
  // when both lists are filled and equally long, "NormalMixWeight" only for "Normal"), then
  // the base keys. The variant writes "EffectName", "Type" and "Paths" first.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Only at the most verbose log level: "Effect:<name>(<type>) isInit: <flag>." and the degree.
  void Dump() override;
  // The shared controls (blend mode, lights, base colour, sliders, debug view), then the
  // base's.
  void GenerateParamControls() override;
  // Kinds 0 (the 2D faces) and 4 (the pseudo-3D meshes).
  void DeclareRequireData() override;
  // The filters made again, as the fetch switch of the tuning panel asks; initialised when
  // they are made and the materials and the weight buffer are there.
  bool ReInitialize() override;
  // Once: the weight buffer, the filters and the variant's material, with a degree parameter.
  bool Initialize() override;
  // Whether the variant's material textures are loaded.
  virtual bool HasMaterials() const { return false; }
  // The variant's material textures from its paths; false when they do not load.
  virtual bool LoadMaterial() { return false; }

  // The mean filter and the lighting filter; each variant makes its mesh filter after these.
  // False, logged, when either cannot initialise.
  virtual bool InitializeFilters();
  // A new lighting filter of the type with the cell's lights, debug view, blend mode, fetch
  // switch, base colour, shadow and mix weight; dropped when it does not initialise. Whether
  // a filter is held.
  bool CreateProcessFilter();
  // The processing size for a frame of W x H (the scale, rounded, raised to even, at most the
  // frame); recomputed only when the frame size changes. Whether both sides exceed 10.
  bool UpdateProcessSize(int32_t frameWidth, int32_t frameHeight);
  // The work textures of this frame from the frame-buffer pool, RGBA of the processing size;
  // false, with none held, when one is missing or not valid.
  bool AllocWorkTextures();
  void RecycleWorkTextures();
  // The 283 vertex weights of the mesh from the contour factors, uploaded once as 4528 bytes.
  void BuildPointWeightBuffer();
  // Two mean passes (vertical from `source` into `scratch`, horizontal into `target`) at the
  // blur interval; nothing when the interval is 0 or less.
  void BlurWorkTexture(ServiceEngine::GLFrameBufferObject* source,
                       ServiceEngine::GLFrameBufferObject* target,
                       ServiceEngine::GLFrameBufferObject* scratch);
  // The face's box on a width x height canvas with a pixel of margin: left, top, width,
  // height, each clamped to the canvas.
  static std::array<float, 4> GetFaceRoi(const ServiceEngine::Normal3DFaceInfo& face, int32_t width,
                                         int32_t height);
  // The per-vertex weights as uploaded: (0, 0, 0, w) for each of the 283 vertices.
  std::vector<float> PointWeights() const;

  std::string m_strType;
  std::shared_ptr<ServiceEngine::GLMean1DFilter> m_pMeanFilter;
  std::shared_ptr<GLPanoLightBaseProcessFilter> m_pProcessFilter;
  int32_t m_nBlendType = 0;
  std::vector<std::array<float, 3>> m_vecDirLightPos;
  std::vector<std::array<float, 4>> m_vecDirLightColor;  // r, g, b in 0..1, intensity
  float m_fBlurInterval = 2.0f;
  float m_fScaleFactor = 1.0f;
  std::array<float, 4> m_vBaseColor{{1.0f, 1.0f, 1.0f, 1.0f}};
  float m_fShadowMinVal = 0.9f;
  float m_fShadowMaxVal = 1.0f;
  float m_fShadowThreshold = 0.9f;
  float m_fNormalMixWeight = 0.5f;
  int32_t m_nFrameWidth = 0;
  int32_t m_nFrameHeight = 0;
  int32_t m_nProcessWidth = 0;
  int32_t m_nProcessHeight = 0;
  int32_t m_nWorkTextureCount = 2;
  std::vector<ServiceEngine::GLFrameBufferObject*> m_vecWorkTextures;
  float m_fFaceContourFactor = 1.0f;
  float m_fForeheadContourFactor = 1.0f;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pPointWeightBuffer;
  int32_t m_nDebugMode = 0;  // 0 the result, 1 the normal, 2 the light colour, 3 the shadow ratio

 protected:
  // "Paths", when present, each entry joined to the resource directory, replacing `paths`.
  void ReadMaterialPaths(const LVCore::lv_json& json, std::vector<std::string>& paths) const;
  // "Paths" as the bare file names, each file copied into `outputDirectory` unless it is empty.
  static void WriteMaterialPaths(LVCore::lv_json& json, const std::vector<std::string>& paths,
                                 const std::string& outputDirectory);
  // The material texture of a full path from the shared material pool; null when it does not
  // load.
  std::shared_ptr<ServiceEngine::GLTexture> LoadMaterialTexture(const std::string& path) const;
  // A path control over entry `index` of `paths`: a new non-empty path replaces the entry (a
  // missing one is added), reloads `texture` and the cell is initialised when it loaded.
  void AddMaterialPathControl(const char* label, std::vector<std::string>& paths,
                              std::size_t index, std::shared_ptr<ServiceEngine::GLTexture>& texture);

  struct PseudoFace {
    ServiceEngine::Face2DInfo* pFace;
    ServiceEngine::Normal3DFaceInfo* pInfo;
  };
  // The 2D faces of the frame in order that have pseudo-3D information marked valid.
  std::vector<PseudoFace> CollectPseudoFaces() const;
  // The last step of both variants: the lighting filter (its textures bound by the variant)
  // over the whole frame at `degree`, in place with fetch, else from the front into the back
  // and swapped; the work textures go back.
  void RunLightingPass(ServiceEngine::GLDoubleBuffer* doubleBuffer, float degree);
  // The common opening of both Render: the strength, the processing size and the work
  // textures. False when the frame is to be left alone.
  bool BeginRender(ServiceEngine::GLDoubleBuffer* doubleBuffer, float& degree);
};

}  // namespace EffectEngine
