#include "service/face/MLSAlgo.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "config/log/Log.h"

namespace ServiceEngine {
namespace {

using LVCore::Vector2;

// Every step is written once, as a template over a lane type: Scalar does one vertex, Quad
// four adjacent vertices with vector arithmetic. Both evaluate the same operations in the
// same order and precision, so a vertex gets the same bits whichever path it takes.
typedef float F4 __attribute__((vector_size(16)));
typedef double D2 __attribute__((vector_size(16)));

// Four doubles as two 128-bit halves, so no 32-byte vector crosses a call.
struct D4 {
  D2 lo;
  D2 hi;
};
D4 operator+(D4 a, D4 b) { return {a.lo + b.lo, a.hi + b.hi}; }
D4 operator+(D4 a, double b) { return {a.lo + b, a.hi + b}; }
D4 operator*(D4 a, D4 b) { return {a.lo * b.lo, a.hi * b.hi}; }
D4 operator/(D4 a, D4 b) { return {a.lo / b.lo, a.hi / b.hi}; }
D4 operator/(double a, D4 b) { return {a / b.lo, a / b.hi}; }

struct Scalar {
  using F = float;
  using D = double;
  static constexpr int kWidth = 1;
  static F Splat(float x) { return x; }
  static F Load(const float* a) { return *a; }
  static void Store(float* a, F x) { *a = x; }
  static F X(const Vector2* v) { return v->x; }
  static F Y(const Vector2* v) { return v->y; }
  static void Put(Vector2* out, F x, F y) {
    out->x = x;
    out->y = y;
  }
  static D Widen(F x) { return x; }
  static F Narrow(D x) { return static_cast<float>(x); }
  static F Sqrt(F x) { return std::sqrt(x); }
};

struct Quad {
  using F = F4;
  using D = D4;
  static constexpr int kWidth = 4;
  static F Splat(float x) { return F4{x, x, x, x}; }
  static F Load(const float* a) {
    F4 r;
    std::memcpy(&r, a, sizeof(r));
    return r;
  }
  static void Store(float* a, F x) { std::memcpy(a, &x, sizeof(x)); }
  static F X(const Vector2* v) { return F4{v[0].x, v[1].x, v[2].x, v[3].x}; }
  static F Y(const Vector2* v) { return F4{v[0].y, v[1].y, v[2].y, v[3].y}; }
  static void Put(Vector2* out, F x, F y) {
    for (int l = 0; l < 4; ++l) {
      out[l].x = x[l];
      out[l].y = y[l];
    }
  }
  static D Widen(F x) { return {D2{x[0], x[1]}, D2{x[2], x[3]}}; }
  static F Narrow(D x) {
    return F4{static_cast<float>(x.lo[0]), static_cast<float>(x.lo[1]), static_cast<float>(x.hi[0]),
              static_cast<float>(x.hi[1])};
  }
  // Lane by lane: a correctly rounded square root either way.
  static F Sqrt(F x) {
    for (int l = 0; l < 4; ++l) x[l] = std::sqrt(x[l]);
    return x;
  }
};

// Runs body(lanes, j) over whole blocks of four vertices, then one at a time over the rest.
template <typename Body>
void ForEachVertex(int nv, Body&& body) {
  int j = 0;
  for (; j + Quad::kWidth <= nv; j += Quad::kWidth) body(Quad{}, j);
  for (; j < nv; ++j) body(Scalar{}, j);
}

// Working arrays of one call. Per-pair arrays hold one row of nv values per control point.
struct Workspace {
  int nv = 0;
  std::vector<float> w;         // w_kj
  std::vector<float> psx, psy;  // p*_j
  std::vector<float> qsx, qsy;  // q*_j
  std::vector<float> phx, phy;  // p^_kj
  std::vector<float> qhx, qhy;  // q^_kj

  std::size_t At(int k, int j) const { return static_cast<std::size_t>(k) * nv + j; }
};

// Weights, centroids and centred control points, shared by both variants.
void BuildCommon(const Vector2* v, int nv, const Vector2* p, const Vector2* q, int nc,
                 Workspace& ws) {
  const std::size_t pairs = static_cast<std::size_t>(nc) * nv;
  ws.nv = nv;
  ws.w.resize(pairs);
  ws.psx.resize(nv);
  ws.psy.resize(nv);
  ws.qsx.resize(nv);
  ws.qsy.resize(nv);
  ws.phx.resize(pairs);
  ws.phy.resize(pairs);
  ws.qhx.resize(pairs);
  ws.qhy.resize(pairs);

  ForEachVertex(nv, [&](auto lanes, int j) {
    using L = decltype(lanes);
    const typename L::F vx = L::X(v + j);
    const typename L::F vy = L::Y(v + j);
    for (int k = 0; k < nc; ++k) {
      const typename L::F dx = L::Splat(p[k].x) - vx;
      const typename L::F dy = L::Splat(p[k].y) - vy;
      const typename L::F d2 = dx * dx + dy * dy;
      const typename L::F d4 = d2 * d2;
      // The regularised square and the division in double: a vertex on p_k gets 1e8.
      L::Store(&ws.w[ws.At(k, j)], L::Narrow(1.0 / (L::Widen(d4) + 1e-8)));
    }
  });

  ForEachVertex(nv, [&](auto lanes, int j) {
    using L = decltype(lanes);
    typename L::F sw = L::Splat(0.0f);
    typename L::F spx = L::Splat(0.0f), spy = L::Splat(0.0f);
    typename L::F sqx = L::Splat(0.0f), sqy = L::Splat(0.0f);
    for (int k = 0; k < nc; ++k) {
      const typename L::F w = L::Load(&ws.w[ws.At(k, j)]);
      sw += w;
      spx += w * p[k].x;
      spy += w * p[k].y;
      sqx += w * q[k].x;
      sqy += w * q[k].y;
    }
    // No control points: 0 / 0, so every output of the vertex becomes NaN.
    const typename L::F psx = spx / sw, psy = spy / sw;
    const typename L::F qsx = sqx / sw, qsy = sqy / sw;
    L::Store(&ws.psx[j], psx);
    L::Store(&ws.psy[j], psy);
    L::Store(&ws.qsx[j], qsx);
    L::Store(&ws.qsy[j], qsy);
    for (int k = 0; k < nc; ++k) {
      const std::size_t at = ws.At(k, j);
      L::Store(&ws.phx[at], L::Splat(p[k].x) - psx);
      L::Store(&ws.phy[at], L::Splat(p[k].y) - psy);
      L::Store(&ws.qhx[at], L::Splat(q[k].x) - qsx);
      L::Store(&ws.qhy[at], L::Splat(q[k].y) - qsy);
    }
  });
}

bool CheckArguments(const char* op, const Vector2* v, const Vector2* out, int nv, const Vector2* p,
                    const Vector2* q, int nc) {
  if (nv < 0 || nc < 0) {
    LV_LOGE(LV_TAG_SERVICE, "MLSAlgo::%s::negative count nv = %d, nc = %d", op, nv, nc);
    return false;
  }
  if (nv == 0) return false;
  if (v == nullptr || out == nullptr || (nc > 0 && (p == nullptr || q == nullptr))) {
    LV_LOGE(LV_TAG_SERVICE, "MLSAlgo::%s::null point buffer (nv = %d, nc = %d)", op, nv, nc);
    return false;
  }
  return true;
}

}  // namespace

void MLSAlgo::AffineDeform(const Vector2* v, Vector2* out, int nv, const Vector2* p,
                           const Vector2* q, int nc) const {
  if (!CheckArguments(__func__, v, out, nv, p, q, nc)) return;
  Workspace ws;
  BuildCommon(v, nv, p, q, nc, ws);
  std::vector<float> ma(nv), mb(nv), mc(nv);  // M_j = [a, b; b, c]
  std::vector<float> a(ws.w.size());          // A_kj

  ForEachVertex(nv, [&](auto lanes, int j) {
    using L = decltype(lanes);
    typename L::F sa = L::Splat(0.0f), sb = L::Splat(0.0f), sc = L::Splat(0.0f);
    for (int k = 0; k < nc; ++k) {
      const std::size_t at = ws.At(k, j);
      const typename L::F w = L::Load(&ws.w[at]);
      const typename L::F px = L::Load(&ws.phx[at]);
      const typename L::F py = L::Load(&ws.phy[at]);
      sa += w * px * px;
      sb += w * px * py;
      sc += w * py * py;
    }
    L::Store(&ma[j], sa);
    L::Store(&mb[j], sb);
    L::Store(&mc[j], sc);
  });

  // Last reads of v: after this pass only the working arrays are read.
  ForEachVertex(nv, [&](auto lanes, int j) {
    using L = decltype(lanes);
    const typename L::F dx = L::X(v + j) - L::Load(&ws.psx[j]);
    const typename L::F dy = L::Y(v + j) - L::Load(&ws.psy[j]);
    const typename L::F ea = L::Load(&ma[j]), eb = L::Load(&mb[j]), ec = L::Load(&mc[j]);
    const typename L::F det = ea * ec - eb * eb;
    const typename L::F rx = (dx * ec - dy * eb) / det;
    const typename L::F ry = (dy * ea - dx * eb) / det;
    for (int k = 0; k < nc; ++k) {
      const std::size_t at = ws.At(k, j);
      const typename L::F w = L::Load(&ws.w[at]);
      L::Store(&a[at], (rx * L::Load(&ws.phx[at]) + ry * L::Load(&ws.phy[at])) * w);
    }
  });

  ForEachVertex(nv, [&](auto lanes, int j) {
    using L = decltype(lanes);
    typename L::F fx = L::Splat(0.0f), fy = L::Splat(0.0f);
    for (int k = 0; k < nc; ++k) {
      const std::size_t at = ws.At(k, j);
      const typename L::F ak = L::Load(&a[at]);
      fx += ak * L::Load(&ws.qhx[at]);
      fy += ak * L::Load(&ws.qhy[at]);
    }
    L::Put(out + j, L::Load(&ws.qsx[j]) + fx, L::Load(&ws.qsy[j]) + fy);
  });
}

void MLSAlgo::RigidDeform(const Vector2* v, Vector2* out, int nv, const Vector2* p,
                          const Vector2* q, int nc) const {
  if (!CheckArguments(__func__, v, out, nv, p, q, nc)) return;
  Workspace ws;
  BuildCommon(v, nv, p, q, nc, ws);
  std::vector<float> len(nv);             // |v_j - p*_j|
  std::vector<float> a(ws.w.size() * 4);  // A_kj, rows (a0, a1) and (a2, a3), times w_kj

  // Last reads of v: after this pass only the working arrays are read.
  ForEachVertex(nv, [&](auto lanes, int j) {
    using L = decltype(lanes);
    const typename L::F dx = L::X(v + j) - L::Load(&ws.psx[j]);
    const typename L::F dy = L::Y(v + j) - L::Load(&ws.psy[j]);
    L::Store(&len[j], L::Sqrt(dx * dx + dy * dy));
    for (int k = 0; k < nc; ++k) {
      const std::size_t at = ws.At(k, j);
      const typename L::F w = L::Load(&ws.w[at]);
      const typename L::F px = L::Load(&ws.phx[at]);
      const typename L::F py = L::Load(&ws.phy[at]);
      // Rows p^ and (py, -px) times columns d and e = (dy, -dx).
      const typename L::F a0 = (px * dx + py * dy) * w;
      const typename L::F a1 = (px * dy - py * dx) * w;
      const typename L::F a2 = (py * dx - px * dy) * w;
      float* row = &a[at * 4];  // four blocks of kWidth lanes
      L::Store(row, a0);
      L::Store(row + 1 * L::kWidth, a1);
      L::Store(row + 2 * L::kWidth, a2);
      L::Store(row + 3 * L::kWidth, a0);
    }
  });

  ForEachVertex(nv, [&](auto lanes, int j) {
    using L = decltype(lanes);
    typename L::F fx = L::Splat(0.0f), fy = L::Splat(0.0f);
    for (int k = 0; k < nc; ++k) {
      const std::size_t at = ws.At(k, j);
      const float* row = &a[at * 4];
      const typename L::F qx = L::Load(&ws.qhx[at]);
      const typename L::F qy = L::Load(&ws.qhy[at]);
      fx += qx * L::Load(row) + qy * L::Load(row + 2 * L::kWidth);
      fy += qx * L::Load(row + 1 * L::kWidth) + qy * L::Load(row + 3 * L::kWidth);
    }
    // The scale and the final sum in double; |d| = 0 puts the vertex on q*_j.
    const typename L::D s =
        L::Widen(L::Load(&len[j])) / (L::Widen(L::Sqrt(fx * fx + fy * fy)) + 1e-8);
    L::Put(out + j, L::Narrow(L::Widen(L::Load(&ws.qsx[j])) + s * L::Widen(fx)),
           L::Narrow(L::Widen(L::Load(&ws.qsy[j])) + s * L::Widen(fy)));
  });
}

}  // namespace ServiceEngine
