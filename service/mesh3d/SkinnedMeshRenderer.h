#pragma once
// Draws a textured 3D model over the current frame with a depth buffer: lighting, specular,
// reflection and Fresnel terms, per-mesh blend modes, transparency order, rotation-limited
// mesh groups and an optional depth-only occluder model. Render thread only.
//
// Per frame the owner calls SetRenderTarget, sets the head pose, the projection and view
// matrices (and, when needed, the per-position transform sets), then Render.

#include <GLES3/gl32.h>

#include <array>
#include <assimp/Importer.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/core/ServiceContextProtocol.h"
#include "service/mesh3d/GLModel.h"
#include "service/mesh3d/SkinnedMeshRenderConfig.h"

struct aiScene;

namespace ServiceEngine {

class GLFrameBufferObject;
class GLProgram;
class GLTexture;

// The transforms of one draw, column-major as GL takes them; identities by default.
struct SkinnedMeshTransformSet {
  float m_fWorldViewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float m_fWorldView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float m_fWorld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float m_fNormal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // inverse transpose of the world-view 3 x 3
};

class SkinnedMeshRenderer : public ServiceContextProtocol {
 public:
  static constexpr int kMeshTextureCount = 20;
  // Bone matrices of the skinned program.
  static constexpr int kMaxBones = 20;

  SkinnedMeshRenderer();
  ~SkinnedMeshRenderer() override;

  // Copies `config` and loads the model, the occluder, the reflection images and the matcap.
  void Init(const SkinnedMeshRenderConfig& config);
  void SetRenderTarget(GLFrameBufferObject* target, int width, int height);
  // Draws one frame into the output target; `transforms` is the default set of every mesh.
  void Render(const SkinnedMeshTransformSet& transforms);

  // Loads the main model; `transparentMeshes` (ascending) are drawn last, without depth.
  bool LoadMesh(const std::string& path, const std::vector<int32_t>& transparentMeshes);
  // Loads the depth-only occluder; an empty path means none.
  bool LoadBasicMesh(const std::string& path);
  void LoadEMCubemap(const std::string& right, const std::string& left, const std::string& top,
                     const std::string& bottom, const std::string& front, const std::string& back);
  void LoadReflectionTexture(const std::string& path);
  void LoadMatCapTexture(const std::string& path);

  // The 3D mesh program for a mesh's flags, registered on first use; null when it cannot be
  // built. `defines`, when given, receives its define list.
  GLProgram* GetProgram(bool skinning, bool lighting, bool bumped, bool specular, bool reflecting,
                        bool cookTorrance, bool gamma, bool glass, int32_t reflectionMode,
                        bool cubeMap, bool lit, const std::string& blendMode,
                        std::string* defines = nullptr);
  // The transforms of rotation-limit entry `entry` for the current pose.
  SkinnedMeshTransformSet ComputeLimitRotateTransform(size_t entry) const;

  SkinnedMeshRenderConfig m_config;
  GLFrameBufferObject* m_pOutputFBO = nullptr;  // not owned
  GLuint m_nSourceTexture = 0;                  // the frame behind the model; not owned
  std::shared_ptr<GLTexture> m_pMatCapTexture;
  std::shared_ptr<GLTexture> m_pReflectionTexture;
  std::shared_ptr<GLTexture> m_pEMCubeTexture;
  // Textures of the GL resource service's material pool for meshes 0 to 19 whose material
  // has no diffuse texture; each is given back on destruction.
  GLTexture* m_pMeshTextures[kMeshTextureCount] = {};
  bool m_bModelLoaded = false;
  bool m_bBasicModelLoaded = false;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  // Framebuffer fetch is used only when both are set.
  bool m_bFBOFetchSupported = false;
  bool m_bFBOFetchEnabled = false;
  const aiScene* m_pScene = nullptr;  // owned by m_importer
  Assimp::Importer m_importer;
  GLModel m_model;
  GLModel m_basicModel;
  bool m_bFaceReconstructor = false;  // colour meshes by projecting the source texture
  std::array<float, 3> m_fHeadRotation = {0.0f, 0.0f, 0.0f};  // axis times angle, radians
  std::array<float, 3> m_fHeadTranslation = {0.0f, 0.0f, 0.0f};
  // Both row by row.
  std::array<float, 16> m_fProjection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<float, 16> m_fView = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::map<size_t, SkinnedMeshTransformSet> m_mapLimitRotateCache;  // this frame's results
  // Set i replaces the transforms of draw position i.
  std::vector<SkinnedMeshTransformSet> m_vPositionTransforms;
  float m_fOpacity = 1.0f;

 private:
  void DrawBasicMesh(const float worldViewProjection[16]);
  void DrawMeshes(const SkinnedMeshTransformSet& transforms);
  const char* Name(const char* fullName) const;
  bool UseFramebufferFetch() const;
  // The blend factors of the configuration, enabling blending when `enable`.
  void ApplyBlendFunc(bool enable) const;
  // Imports `path` with `importer`; null, logged, on failure or with no meshes.
  const aiScene* Import(Assimp::Importer& importer, const std::string& path, bool tangents);
  std::shared_ptr<GLTexture> LoadTexture2D(const std::string& path) const;

  bool m_bFullNames = false;  // this draw addresses the programs by their readable names
};

}  // namespace ServiceEngine
