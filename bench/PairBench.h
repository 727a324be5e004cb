#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace LvBench {

// Times the library's call and the bare call doing the same job, alternating which runs
// first, and reports both medians and their ratio. The iteration time is the library's.
// Register with ->UseManualTime().
template <class Ours, class Bare>
void RunPair(benchmark::State& state, Ours&& ours, Bare&& bare) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> oursMs;
  std::vector<double> bareMs;
  bool oursFirst = true;
  for (auto _ : state) {
    double tOurs = 0.0;
    double tBare = 0.0;
    for (int step = 0; step < 2; ++step) {
      const bool runOurs = (step == 0) == oursFirst;
      const auto t0 = Clock::now();
      if (runOurs) {
        ours();
      } else {
        bare();
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      (runOurs ? tOurs : tBare) = ms;
    }
    oursFirst = !oursFirst;
    oursMs.push_back(tOurs);
    bareMs.push_back(tBare);
    state.SetIterationTime(tOurs / 1000.0);
  }
  auto median = [](std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const double o = median(oursMs);
  const double b = median(bareMs);
  state.counters["ours_ms"] = o;
  state.counters["bare_ms"] = b;
  state.counters["ratio"] = b > 0.0 ? o / b : 0.0;
}

}  // namespace LvBench
