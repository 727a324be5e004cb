/*
 * Serves read-only models from a constant table of begin and end pointers, by index or by file
 * number. Both lookups go through one conversion, and the models they return point straight into
 * the table's data, so nothing is copied and nothing has to be freed.
 */
#include "face/net/EmbeddedModels.h"

namespace LVAI {

namespace {

struct EmbeddedModelRow {
  const char* fileNumber;
  const unsigned char* begin;
  const unsigned char* end;
};

}  // namespace

#if LV_EMBED_MODELS
#include "EmbeddedModelTable.inc"
constexpr bool kBuiltIn = true;
#else
constexpr bool kBuiltIn = false;
namespace {
constexpr EmbeddedModelRow kEmbeddedModelRows[] = {{nullptr, nullptr, nullptr}};
}  // namespace
#endif

namespace {

// The closing row is not counted. A build without models has just the null row, giving 1 - 1 = 0,
// so the search loop never compares a text with that row's null fileNumber.
constexpr std::size_t kRowCount = sizeof(kEmbeddedModelRows) / sizeof(kEmbeddedModelRows[0]) - 1;

EmbeddedModel modelOfRow(const EmbeddedModelRow& row) {
  EmbeddedModel model;
  model.fileNumber = row.fileNumber;
  model.data = reinterpret_cast<const uint8_t*>(row.begin);
  // The two ends are separate symbols of one blob; their distance is its length.
  model.size = static_cast<std::size_t>(reinterpret_cast<uintptr_t>(row.end) -
                                        reinterpret_cast<uintptr_t>(row.begin));
  return model;
}

}  // namespace

bool embeddedModelsBuiltIn() { return kBuiltIn; }

std::size_t embeddedModelCount() { return kRowCount; }

EmbeddedModel embeddedModel(std::size_t index) {
  if (index >= kRowCount) return EmbeddedModel();
  return modelOfRow(kEmbeddedModelRows[index]);
}

EmbeddedModel findEmbeddedModel(std::string_view fileNumber) {
  for (std::size_t i = 0; i < kRowCount; ++i) {
    if (fileNumber == kEmbeddedModelRows[i].fileNumber) return modelOfRow(kEmbeddedModelRows[i]);
  }
  return EmbeddedModel();
}

}  // namespace LVAI
