#pragma once
// The strength record of spot and black-head removal: a degree factor, an optional
// nonlinear UI-to-strength curve and the gender and age factors that scale it per face.

#include <cstdint>
#include <vector>

namespace Lucernova {

struct SpotlessDegree {
  int32_t RuleType = 0;  // 1 selects the nonlinear curve below
  float DegreeFactor = 1.0f;
  std::vector<float> NonlinearUIData = {0.0f, 1.0f};
  std::vector<float> NonlinearValueData = {0.0f, 1.0f};
  float FemaleFactor = 1.0f;
  float MaleFactor = 1.0f;
  float ChildFactor = 1.0f;
  float YouthFactor = 1.0f;
  float ElderlyFactor = 1.0f;
  float OlderFactor = 1.0f;
  // Age bounds, in years, of the child, youth, elderly and older bands.
  int32_t ChildAge = 8;
  int32_t YouthAge = 16;
  int32_t ElderlyAge = 50;
  int32_t OlderAge = 60;
};

}  // namespace Lucernova
