#pragma once
// The cache's model files compiled into the library (a build with LV_EMBED_MODELS), each read-only
// for the life of the process. Without the option the list is empty.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace LVAI {

struct EmbeddedModel {
  // The model's file number as the manifest writes it ("33"); null when there is no model.
  const char* fileNumber = nullptr;
  const uint8_t* data = nullptr;
  std::size_t size = 0;
};

// True when the library was built with its models compiled in.
bool embeddedModelsBuiltIn();
// The number of models compiled in, in the manifest's order.
std::size_t embeddedModelCount();
// The model at `index`, or one of no file, no bytes and size 0 past the end.
EmbeddedModel embeddedModel(std::size_t index);
// The model of `fileNumber` ("33"), or one of no file, no bytes and size 0 when none was
// compiled in.
EmbeddedModel findEmbeddedModel(std::string_view fileNumber);

}  // namespace LVAI
