#pragma once
// One radial liquify warp around an eye centre, drawn over a small mesh: inside the circle
// each pixel samples the source (source slot 0) nearer to the centre (or, with the zoom
// direction set, farther from it), which enlarges (shrinks) the content. Mode 0 moves both
// axes, mode 1 only y, mode 2 only x and only on one side of the vertical line through the
// centre. In UV-map mode the source is an offset map and the target receives the map's offset
// at the sample point plus the warp's own displacement, packed again.
//
//   GLEyesLiquidFilter filter(2, false);
//   filter.m_pServiceContextRef = context;
//   filter.SetCatMullRomSample(true);  // before Initialize
//   filter.Initialize();
//   filter.SetCanvasSize(w, h); filter.BindSource(frame, 0);
//   filter.SetCircle(cx, cy, r); filter.SetScale(s); filter.SetZoomDirection(false);
//   filter.SetSide(true); filter.FilterMeshGrid(positions, texcoords, 4, indices, 6);
//
// The centre is in texture coordinates (0..1). Distances are measured in units of the
// canvas's shorter side: x is stretched by w / h on a wide canvas, y by h / w on a tall one.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLEyesLiquidFilter : public ServiceEngine::GLBaseFilter {
 public:
  static constexpr int32_t kModePlain = 0;
  static constexpr int32_t kModeVertical = 1;
  static constexpr int32_t kModeHorizontal = 2;

  // `mode` 0, 1 or 2; both it and `uvMap` act on the program's defines, at Initialize.
  explicit GLEyesLiquidFilter(int32_t mode = kModePlain, bool uvMap = false);
  ~GLEyesLiquidFilter() override;

  // Takes the global state's expand factor F and 1 / F, registers the program for the defines
  // in force, then resets the circle to (0.5, 0.5, 0) and the scale to 0.2.
  bool Initialize() override;
  // The source under "s_texture" on unit 0.
  void BindTextures() override;
  // "u_Width" and "u_Height" (Catmull-Rom outside UV-map mode only), "u_mvpMatrix",
  // "u_fAspectRatio" (h / w), "u_fScale", "u_center", "u_fRadius", "u_fInvRadius",
  // "u_fZoomFactor", "u_isLeft" (mode 2 only), "u_expand_factor" and "u_inv_expand_factor"
  // (UV-map mode only), in this order.
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // "WARP_VERTICAL" (mode 1) or "WARP_HORIZONTAL;WARP_WITHEYEPUPIL" (mode 2), then
  // "DEF_CATMULL_ROM" and "ENABLE_UVMAP" when switched on, joined by ";".
  std::string GetDefines() override;

  void SetCircle(float centerX, float centerY, float radius);
  void SetScale(float scale);
  // Set: the circle shrinks its content (zoom sign -1); otherwise it enlarges it (+1).
  void SetZoomDirection(bool shrink);
  // Mode 2: set warps the side right of the centre (x at least the centre's), otherwise the
  // side left of it (x at most the centre's).
  void SetSide(bool isLeft);

  // Indexed triangles from client arrays of `vertexCount` float pairs: positions in projection
  // pixels, source coordinates in 0..1, 16-bit indices. A circle whose radius is not above 0
  // covers no pixel and is not drawn; nor is a circle or a mesh with a non-finite value or an
  // index beyond the vertices (logged). When the target cannot be bound the draw is skipped,
  // logged as "GLEyesLiquidFilter::FilterMeshGrid::BindFBO fail".
  void FilterMeshGrid(const float* positions, const float* texcoords, int32_t vertexCount,
                      const uint16_t* indices, int32_t indexCount);

  float m_fCenterX = 0.5f;
  float m_fCenterY = 0.5f;
  float m_fRadius = 0.0f;
  float m_fScale = 0.2f;
  float m_fZoomFactor = 1.0f;  // 1 enlarges, -1 shrinks
  int32_t m_nMode = kModePlain;
  bool m_bIsLeft = false;
  bool m_bUVMap = false;
  float m_fExpandFactor = 8.0f;
  float m_fInvExpandFactor = 0.125f;

 private:
  // The name under which the program declares `fullName`.
  const char* Name(const char* fullName) const;

  bool m_bFullNames = false;  // the program comes from shader files
};

}  // namespace EffectEngine
