#pragma once
// Draws a textured 3D model with the image-based-light material: a physically based surface
// lit by a prefiltered environment panorama and, with lights in the switch record, by
// direction lights, with the optional clear coat, glitter and opacity the switches ask for.
// The switches and the light count choose one of four programs when the filter is
// initialised; the parameters are read at every draw. The records belong to the owning cell,
// which outlives the filter.
//
//   filter.m_pServiceContextRef = context;
//   filter.SetSwitchOption(switches); filter.Initialize(); filter.SetParam(params);
//   filter.BindMaterial(texture, slot) for each slot the switches need (the kSlot* below);
//   filter.SetCanvasSize(w, h); the four matrices; filter.Draw(buffers..., indexCount);
//
// Texture slots are also the texture units.

#include <cstdint>
#include <string>

#include "effect/makeup/Matrix4.h"
#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

struct SIBLParam;
struct SIBLSwitchOption;

class GLImageBasedLightFilter : public ServiceEngine::GLBaseFilter {
 public:
  // Material slots.
  static constexpr int kSlotBump = 0;
  static constexpr int kSlotPrefilterEnvMap = 1;
  static constexpr int kSlotDFG = 2;
  static constexpr int kSlotDiffuse = 3;
  static constexpr int kSlotParam = 4;  // the packed texture, or roughness without it
  static constexpr int kSlotRoughness = 4;
  static constexpr int kSlotMetallic = 5;
  static constexpr int kSlotAO = 6;
  static constexpr int kSlotIrradiance = 7;
  static constexpr int kSlotRainBow = 8;
  static constexpr int kSlotGlitterMask = 9;
  static constexpr int kSlotOpacity = 10;

  GLImageBasedLightFilter();
  ~GLImageBasedLightFilter() override;

  // Plain pointers to the owner's records; the switches before Initialize.
  void SetSwitchOption(SIBLSwitchOption* option) { m_pSwitchOption = option; }
  void SetParam(SIBLParam* param) { m_pParam = param; }

  // The program of the current switches and light count. False without a service context,
  // a switch record, or when the program cannot be built.
  bool Initialize() override;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  std::string GetDefines() override;
  // Whether every texture the switches need sits in its slot; the first gap is logged.
  bool CheckTexture() override;

  void SetViewMatrix(const Matrix4& matrix) { m_mViewMatrix = matrix; }
  void SetModelMatrix(const Matrix4& matrix) { m_mModelMatrix = matrix; }
  void SetNormalMatrix(const Matrix4& matrix) { m_mNormalMatrix = matrix; }
  void SetProjectionMatrix(const Matrix4& matrix) { m_mProjectionMatrix = matrix; }

  // Indexed triangles (16-bit indices) from the named buffers: positions and the three
  // frame vectors of three floats a vertex, texture coordinates of two. Without a texture
  // coordinate, tangent or binormal buffer (name 0) that input is constant: (0, 0), (1, 0, 0)
  // and (0, 1, 0). Without positions, normals or indices nothing is drawn, with a log line.
  void Draw(GLuint positionBuffer, GLuint texcoordBuffer, GLuint normalBuffer,
            GLuint tangentBuffer, GLuint binormalBuffer, GLuint elementBuffer,
            int32_t indexCount);

  // "IBL_NORMAL", "IBL_SCATTER", "IBL_LIGHT" or "IBL_LIGHT_SCATTER", for the current switches.
  const char* ProgramName() const;

  SIBLSwitchOption* m_pSwitchOption = nullptr;  // not owned
  SIBLParam* m_pParam = nullptr;                // not owned
  Matrix4 m_mViewMatrix;
  Matrix4 m_mModelMatrix;
  Matrix4 m_mNormalMatrix;
  Matrix4 m_mProjectionMatrix;

 private:
  // The name a program of this filter declares `fullName` under.
  const char* Name(const char* fullName) const;
  int32_t LightCount() const;

  bool m_bFullNames = false;     // the program comes from shader files
  int32_t m_nProgramLights = 0;  // the light count the program was built for
};

}  // namespace EffectEngine
