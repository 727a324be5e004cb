#pragma once
// What the face alignment group and the accelerator aggregator both decide about their
// alignmentors: which one serves a face model type, and which network aligns small faces.

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/LvaiError.h"
#include "face/net/ModelRegistry.h"

namespace LVAI {

inline bool HasModel(const ModelRegistry& models, int32_t id) {
  return models.find(id) != models.end();
}

// The alignmentor of `type` (33, 35, else 34); a missing one is named and the first present
// of 34, 33, 35 and the default stands in.
template <class T>
std::shared_ptr<T> ChooseAlignmentor(int32_t type, const std::shared_ptr<T>& align33,
                                     const std::shared_ptr<T>& align34,
                                     const std::shared_ptr<T>& align35,
                                     const std::shared_ptr<T>& fallback) {
  const std::shared_ptr<T>& chosen = type == 33 ? align33 : type == 35 ? align35 : align34;
  if (chosen) return chosen;
  logError("%s:%d error face model type : %d", "GetAlignmentor", __LINE__, type);
  for (const std::shared_ptr<T>* other : {&align34, &align33, &align35, &fallback})
    if (*other) return *other;
  return nullptr;
}

constexpr int32_t kMiniPixelAlignModel = 36;
constexpr int32_t kMiniPixelAlignFallbackModel = 37;

// The small-face alignmentor from network 36, else 37; neither in the registry is named and
// sets `result` to -1. `make(id)` creates the alignmentor of a network.
template <class T, class Make>
void CreateMiniPixelAlignmentor(const ModelRegistry& models, std::shared_ptr<T>& slot,
                                Make&& make, int& result) {
  if (HasModel(models, kMiniPixelAlignModel)) {
    slot = make(kMiniPixelAlignModel);
  } else if (HasModel(models, kMiniPixelAlignFallbackModel)) {
    slot = make(kMiniPixelAlignFallbackModel);
  } else {
    logError("%s:%d can't not find mini pixel model %d or %d", "init", __LINE__,
             kMiniPixelAlignModel, kMiniPixelAlignFallbackModel);
    result = -1;
  }
}

}  // namespace LVAI
