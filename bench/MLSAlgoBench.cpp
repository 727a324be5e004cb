#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "service/face/MLSAlgo.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::MLSAlgo;

// nc controls on an ellipse and nv points spread inside it, the targets a slightly
// squeezed and shifted copy: the shape of a template laid onto landmarks.
struct Workload {
  std::vector<Vector2> v, out, p, q;
  Workload(int nv, int nc) : out(nv) {
    for (int k = 0; k < nc; ++k) {
      const float t = 6.2831853f * k / nc;
      p.emplace_back(500.0f + 300.0f * std::cos(t), 500.0f + 150.0f * std::sin(t));
      q.emplace_back(510.0f + 290.0f * std::cos(t + 0.05f), 495.0f + 160.0f * std::sin(t));
    }
    for (int j = 0; j < nv; ++j) {
      const float r = 0.9f * static_cast<float>(j % 7) / 6.0f, t = 0.7f * j;
      v.emplace_back(500.0f + 300.0f * r * std::cos(t), 500.0f + 150.0f * r * std::sin(t));
    }
  }
};

template <bool kRigid>
void BM_MLSDeform(benchmark::State& state) {
  Workload w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const MLSAlgo mls;
  for (auto _ : state) {
    if (kRigid)
      mls.RigidDeform(w.v.data(), w.out.data(), static_cast<int>(w.v.size()), w.p.data(),
                      w.q.data(), static_cast<int>(w.p.size()));
    else
      mls.AffineDeform(w.v.data(), w.out.data(), static_cast<int>(w.v.size()), w.p.data(),
                       w.q.data(), static_cast<int>(w.p.size()));
    benchmark::DoNotOptimize(w.out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Eyebrow rectangle (8 points, 4 pairs), eye fine fit (140 points, 24 pairs), a dense mesh.
BENCHMARK_TEMPLATE(BM_MLSDeform, false)->Args({8, 4})->Args({140, 24})->Args({2000, 24});
BENCHMARK_TEMPLATE(BM_MLSDeform, true)->Args({8, 4})->Args({140, 24})->Args({2000, 24});

}  // namespace
