#pragma once
// Pieces the face detector and the face tracker share while they set themselves up: the
// model registration from the compiled-in set, from the resource folder and from its model
// bundle, the eye and mouth refinement options, the emulated faces, the debug folders and
// files, and the thread-owner refusal of their public calls.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Lucernova/FaceFeatures.h"
#include "core/ThreadOwnerGuard.h"
#include "face/net/EmbeddedModels.h"
#include "face/net/ModelRegistry.h"
#include "face/options/OptionsInternal.h"

namespace LVCore {
class FaceScheduleConfigImpl;
}  // namespace LVCore

namespace Lucernova {

// The pipeline's detector ids, the registries' model ids and the resource folder's model files
// that the detector and the tracker both name.
namespace FaceAnalysisIds {

constexpr int kBoxStage = 12;
constexpr int kKeyPointStage = 13;
constexpr int kAlignment = 39;
constexpr int kAcceleratorAlignment = 40;
constexpr int kAgeDetector = 98;
constexpr int kAgeDivideDetector = 99;
constexpr int kGenderDetector = 102;

constexpr int32_t kEyeModel = 66;
constexpr int32_t kMouthModel = 65;
constexpr int32_t kForeheadModel = 68;
constexpr int32_t kParsingModel = 69;
constexpr int32_t kAcceleratorParsingModel = 73;
constexpr int32_t kKeyPointModel = 17;
constexpr int32_t kGenderModel = 101;

constexpr const char* kParsingFile = "4101772452";
constexpr const char* kRollFile1 = "2371487714";
constexpr const char* kRollFile2 = "3398126925";
constexpr const char* kGenderFile = "399074021";
constexpr const char* kAgeFile = "240480211";
// The compiled-in gender network that detector 102 runs, registered as model 101.
constexpr const char* kGenderCompiled = "102";

}  // namespace FaceAnalysisIds

// The models compiled into the library, by file number ("34"); the default is the build's
// own list.
using CompiledModelSource = std::function<LVAI::EmbeddedModel(const char* fileNumber)>;

// The build's own compiled-in models.
CompiledModelSource BuiltInModels();

// Registers the compiled-in model of `fileNumber` under `id`: 0, or -1 when it is absent.
int RegisterCompiledModel(const CompiledModelSource& models, LVAI::ModelRegistry& registry,
                          int32_t id, const char* fileNumber);

// Registers the model file named by `fileNumber` in the "/model" folder under
// `resourcePath`, read through the host's asset callback first, else by its path: 0 or -1.
int RegisterModelFile(const std::string& resourcePath, LVAI::ModelRegistry& registry, int32_t id,
                      const char* fileNumber);

bool HasModel(const LVAI::ModelRegistry& registry, int32_t id);

// Registers under `id` the accelerator's face-parsing network from the model bundle
// "/model/models.mbundle" under `resourcePath`: 0, or -1 after logging the failure.
int RegisterBundleParsingModel(const std::string& resourcePath, LVAI::ModelRegistry& registry,
                               int32_t id);

// The landmark options both face objects set when the alignment runs: `model` as the
// landmark detector and face model type, visibility on (the renderers take a face's points
// only with their visibility), forehead and face parsing as `schedule` asks, and with the
// landmark strategy on, each face's model through `modelOf`.
void ApplyLandmarkOptions(const LVCore::FaceScheduleConfigImpl& schedule, int model,
                          int (*modelOf)(int type), LVAI::OptionsInternal& options);

// The eye and mouth refinement options of `schedule`, with the faces its strategies pick.
void ApplyRefineOptions(const LVCore::FaceScheduleConfigImpl& schedule,
                        LVAI::OptionsInternal& options);

// Writes the built-in emulation record of a `width` x `height` frame into the debug folder
// and reads it into `faces`; an unwritable folder is logged and leaves `faces` as it was.
void LoadEmulatedFaceRecord(int width, int height, FaceFeatures& faces);

// Creates `directory` and its parents; true when it exists afterwards.
bool CreateDebugDirectories(const std::string& directory);

// Writes `size` bytes to a new file at `path`, opened close-on-exec.
bool WriteWholeFile(const std::string& path, const unsigned char* data, std::size_t size);

// Runs `body` under the object's guard; a second thread gets `refused` (the guard has
// logged it) and the object is left to its owner.
template <typename Result, typename Body>
Result RunGuarded(LVCore::ThreadOwnerSlot& slot, Result refused, Body body) {
  std::unique_ptr<LVCore::ThreadOwnerGuard> guard;
  try {
    guard = std::make_unique<LVCore::ThreadOwnerGuard>(slot);
  } catch (const LVCore::ThreadOwnerConflict&) {
    return refused;
  }
  return body();
}

}  // namespace Lucernova
