#pragma once
// Displaces the source (source slot 0) inside up to 12 circular or elliptic areas at once,
// one per placed local warp node: scale nodes magnify about their centre, rotate nodes swirl
// about it, translate nodes push along their direction. The displacement can be damped
// toward the canvas border, blended out under a mask (mask slot 0, red channel), and in
// UV-map mode added to the packed offset map the source then holds instead of moving
// colours. One program serves node lists of mixed kinds; a list of one kind draws with the
// program made for that kind.
//
//   filter.SetCatMullRomSample(..);  filter.m_bEdgeSuppression = ..;  filter.Initialize();
//   filter.SetTextureSize(w, h);  filter.SetCanvasSize(w, h);  filter.BindSource(back, 0);
//   filter.SetWarpNodes(nodes, count);  filter.FilterWholeCanvasToFBO();

#include <cstdint>
#include <string>

#include "effect/reshape/localwarp/LocalWarpNode.h"
#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLLocalWarpFilter : public GLBaseFilter {
 public:
  static constexpr int32_t kNodeParamCount = 7;

  GLLocalWarpFilter();
  ~GLLocalWarpFilter() override;

  // Registers the four programs (mixed, scale, rotate, translate) under the current
  // defines, each only after the one before it; true when all four exist. The mixed one is
  // selected until SetWarpNodes chooses.
  bool Initialize() override;
  // Needs IsEnableRender; draws the canvas quad into the target.
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(GLProgram* program) override;
  // "DEF_CATMULL_ROM", "ENABLE_EG_SUPPRESSION", "USE_MASK", "ENABLE_UVMAP", those set, in this
  // order, separated by ";".
  std::string GetDefines() override;
  bool CheckTexture() override;

  // Takes the first `count` nodes (at most 12; more are dropped with a log line) and selects
  // the program of their kind, or the mixed one.
  void SetWarpNodes(const LocalWarpNode* nodes, int32_t count);
  // The pixel grid the node positions are given in: the canvas's columns and rows.
  void SetTextureSize(int32_t columns, int32_t rows);

  int32_t m_nNodeNum = 0;
  bool m_bUniformWarpType = false;  // all nodes share one kind: no "u_warp_type" is sent
  bool m_bUseMask = false;
  bool m_bEdgeSuppression = false;
  float m_fEdgeSuppressionFactor = 4.9f;
  bool m_bUVMap = false;
  // From the global state at Initialize; the offset map stores offsets times this factor.
  float m_fExpandFactor = 8.0f;
  float m_fInvExpandFactor = 0.125f;
  std::string m_strProgramName;
  int32_t m_aWarpType[kMaxLocalWarpNodeCount] = {};
  float m_aWarpParam[kMaxLocalWarpNodeCount * kNodeParamCount] = {};
  int32_t m_nTexCols = 0;
  int32_t m_nTexRows = 0;

 private:
  // The program of one kind (-1: mixed) under the current defines; null, logged by the
  // registry, on failure.
  GLProgram* RegisterWarpProgram(int kind);
};

}  // namespace ServiceEngine
