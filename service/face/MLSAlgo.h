#pragma once
// Moving-least-squares point warp (Schaefer, McPhail and Warren): moves points so that nc
// source control points p land on the target control points q, with weights
// 1 / (|p - v|^4 + 1e-8). The affine variant lets a neighbourhood shear and scale; the rigid
// variant keeps each point's distance from its weighted source centroid.

#include "core/Vector2.h"

namespace ServiceEngine {

// Stateless: construct one, call one operation. Both operations write nv points to out,
// each depending only on its own v point, and read all of v before writing out, so out may
// be v itself. nv = 0 leaves out untouched; with nc = 0 every output is NaN (callers pass
// at least one pair). Null buffers or negative counts are logged and leave out untouched.
class MLSAlgo {
 public:
  virtual ~MLSAlgo() = default;

  void AffineDeform(const LVCore::Vector2* v, LVCore::Vector2* out, int nv,
                    const LVCore::Vector2* p, const LVCore::Vector2* q, int nc) const;
  void RigidDeform(const LVCore::Vector2* v, LVCore::Vector2* out, int nv, const LVCore::Vector2* p,
                   const LVCore::Vector2* q, int nc) const;
};

}  // namespace ServiceEngine
