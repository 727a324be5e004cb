#pragma once
// A sticker on every face: an image on a flat square placed in the face's 3D frame, so that it
// turns and scales with the head pose. The sticker pose (position, rotation, scale) places the
// square relative to the head; optionally a head model is drawn into the depth buffer first
// with the same pose, hiding what lies behind the head. The sticker is blended with the frame
// by its alpha times the face's degree.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/engine/EffectBaseCell.h"

namespace Assimp {
class Importer;
}

namespace ServiceEngine {
class GLModel;
class GLProgram;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLFaceStickerFilter;

class EffectFaceStickerCell : public EffectBaseCell {
 public:
  // The square in head units, with its texture coordinates and triangles.
  static const float kSquarePositions[12];
  static const float kSquareTexcoords[8];
  static const uint16_t kSquareIndices[6];

  EffectFaceStickerCell();
  ~EffectFaceStickerCell() override;

  // "Path", "BlendType", "EnableOcclusion", "OcclusionModelPath" and "StickerParam" with
  // "Position" and "Rotation" (three numbers each, fractions dropped) and "Scale" (two). A
  // shorter array keeps the values with a log line; a wrong element type raises the JSON
  // type error.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing unless initialised; the sticker image is read back and saved, the model copied.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  void DeclareRequireData() override;

  // A new sticker filter of the blend type; true when it exists, whether or not its program
  // could be made.
  bool CreateStickerFilter();
  // Imports the head model at `path` and builds its GL buffers. An empty path changes nothing
  // and succeeds.
  bool LoadOcclusionModel(const std::string& path);

  // The sticker's model matrix (column-major): T(position) S(scale, the aspect of the sticker
  // image kept) Rx Ry Rz.
  void BuildModelMatrix(float matrix[16]) const;
  // The running depth range of one frame taken on by a face at depth `tz`.
  static void AdvanceDepthRange(float tz, float& farPlane, float& nearPlane);
  // The perspective of a W x H frame with the focal length max(W, H).
  static void BuildProjection(int width, int height, float farPlane, float nearPlane,
                              float matrix[16]);
  // The head matrix of a pose: translation m_fValues[0..2], rotation vector [3..5].
  static void BuildHeadMatrix(const float pose[6], float matrix[16]);

  std::string m_strStickerPath;
  std::shared_ptr<ServiceEngine::GLTexture> m_pStickerTexture;
  bool m_bEnableOcclusion = false;
  std::string m_strOcclusionModelPath;
  bool m_bOcclusionModelLoaded = false;
  std::unique_ptr<Assimp::Importer> m_pImporter;
  std::unique_ptr<ServiceEngine::GLModel> m_pOcclusionModel;
  std::shared_ptr<GLFaceStickerFilter> m_pStickerFilter;
  float m_fPosition[3] = {0.0f, 0.0f, 0.0f};
  float m_fRotation[3] = {0.0f, 0.0f, 0.0f};  // degrees
  float m_fScale[3] = {1.0f, 1.0f, 1.0f};
  int32_t m_nBlendType = 0;
  // The depth range of the last frame, as its last sticker used it.
  float m_fFar = 0.0f;
  float m_fNear = 1000000.0f;

 private:
  void LoadStickerTexture();
  void DrawOcclusionModel(const float mvp[16], int width, int height);

  ParamControlBase* m_pOcclusionPathControl = nullptr;
};

}  // namespace EffectEngine
