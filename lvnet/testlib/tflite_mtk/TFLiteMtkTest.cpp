// The NeuroPilot TFLite entry points for tests, on the stand-in runtimes' core (networks over
// the inference stand-in and OpenCV DNN, the test control). A model is the TFL3 envelope with
// an ONNX graph or an LVCM composite inside; tensors are numbered in graph order with the
// graph's own dimensions, and every tensor is 32-bit float.

#include <fstream>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LvcmContainer.h"
#include "StandInControl.h"
#include "StandInNetwork.h"
#include "lvnet/backends/neuropilot/NeuroPilotTFLiteApi.h"

#define LV_TFLITE_EXPORT extern "C" __attribute__((visibility("default")))

LV_STANDIN_DEFINE_CONTROL_ENTRY()

namespace {

constexpr int kOk = 0;
constexpr int kError = 1;
constexpr uint32_t kEnvelopeLead = 0x18;
constexpr size_t kEnvelopeHeader = 28;

struct Options {
  bool allowFp16 = false;
  int preference = -1;
  int accelerationMode = -1;
  std::string cacheDir;
};

// The model: the stand-in runtimes' network, its buffers being the tensors in graph order.
struct Interpreter {
  std::unique_ptr<lv_standin::StandInNetwork> network;
};

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int Create(void** interpreter, const uint8_t* bytes, size_t size) {
  if (interpreter == nullptr || bytes == nullptr || size < kEnvelopeHeader) return kError;
  if (ReadU32(bytes) != kEnvelopeLead || std::memcmp(bytes + 4, "TFL3", 4) != 0 ||
      std::memcmp(bytes + 8, "LVDNN\0\0\0", 8) != 0 || ReadU32(bytes + 16) != 1) {
    return kError;
  }
  const uint32_t kind = ReadU32(bytes + 20);
  const uint32_t payloadSize = ReadU32(bytes + 24);
  if (payloadSize == 0 || payloadSize > size - kEnvelopeHeader) return kError;
  const uint8_t* payload = bytes + kEnvelopeHeader;
  // The envelope's kind says which reader the payload is for.
  if (kind != 1 && kind != 2) return kError;
  if ((kind == 2) != lv_mnn::IsLvcm(payload, payloadSize)) return kError;
  std::unique_ptr<Interpreter> model(new Interpreter);
  std::string error;
  model->network = lv_standin::StandInNetwork::FromBytes(payload, payloadSize, error);
  if (model->network == nullptr) return kError;
  *interpreter = model.release();
  return kOk;
}

lv_standin::TensorBuffer* Find(Interpreter* model, int kind, int index) {
  if (model == nullptr || (kind != 0 && kind != 1) || index < 0) return nullptr;
  const size_t at = static_cast<size_t>(index);
  return kind == 0 ? model->network->InputAt(at) : model->network->OutputAt(at);
}

}  // namespace

LV_TFLITE_EXPORT int ANeuroPilotTFLiteOptions_create(void** options) {
  if (options == nullptr) return kError;
  *options = new Options;
  return kOk;
}

LV_TFLITE_EXPORT void ANeuroPilotTFLiteOptions_free(void* options) {
  delete static_cast<Options*>(options);
}

LV_TFLITE_EXPORT void ANeuroPilotTFLite_free(void* interpreter) {
  delete static_cast<Interpreter*>(interpreter);
}

LV_TFLITE_EXPORT int ANeuroPilotTFLiteOptions_setAllowFp16PrecisionForFp32(void* options,
                                                                           bool allow) {
  if (options == nullptr) return kError;
  static_cast<Options*>(options)->allowFp16 = allow;
  return kOk;
}

LV_TFLITE_EXPORT int ANeuroPilotTFLiteOptions_setPreference(void* options, int preference) {
  if (options == nullptr || preference < 0 || preference > 2) return kError;
  static_cast<Options*>(options)->preference = preference;
  return kOk;
}

LV_TFLITE_EXPORT int ANeuroPilotTFLiteOptions_setCacheDir(void* options, const char* dir) {
  if (options == nullptr || dir == nullptr) return kError;
  static_cast<Options*>(options)->cacheDir = dir;
  return kOk;
}

LV_TFLITE_EXPORT int ANeuroPilotTFLiteOptions_setAccelerationMode(void* options, int mode) {
  if (options == nullptr || mode < 0 || mode > 2) return kError;
  static_cast<Options*>(options)->accelerationMode = mode;
  return kOk;
}

LV_TFLITE_EXPORT int ANeuroPilotTFLite_createAdv(void** interpreter, const char* path,
                                                 void* options) {
  if (options == nullptr || path == nullptr) return kError;
  std::ifstream file(path, std::ios::binary);
  if (!file) return kError;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  return Create(interpreter, bytes.data(), bytes.size());
}

LV_TFLITE_EXPORT int ANeuroPilotTFLite_createAdvWithBuffer(void** interpreter, const char* data,
                                                           size_t size, void* options) {
  if (options == nullptr) return kError;
  return Create(interpreter, reinterpret_cast<const uint8_t*>(data), size);
}

LV_TFLITE_EXPORT int ANeuroPilotTFLite_getTensorCount(void* interpreter, int kind,
                                                      int32_t* count) {
  Interpreter* model = static_cast<Interpreter*>(interpreter);
  if (model == nullptr || count == nullptr || (kind != 0 && kind != 1)) return kError;
  *count = static_cast<int32_t>(kind == 0 ? model->network->inputs().size()
                                          : model->network->outputs().size());
  return kOk;
}

LV_TFLITE_EXPORT int ANeuroPilotTFLite_getTensorRank(void* interpreter, int kind, int index,
                                                     int* rank) {
  lv_standin::TensorBuffer* slot = Find(static_cast<Interpreter*>(interpreter), kind, index);
  if (slot == nullptr || rank == nullptr) return kError;
  *rank = static_cast<int>(slot->dims.size());
  return kOk;
}

// The caller's array holds as many ints as the rank.
LV_TFLITE_EXPORT int ANeuroPilotTFLite_getTensorDimensions(void* interpreter, int kind, int index,
                                                           int* dims) {
  lv_standin::TensorBuffer* slot = Find(static_cast<Interpreter*>(interpreter), kind, index);
  if (slot == nullptr || dims == nullptr) return kError;
  for (size_t i = 0; i < slot->dims.size(); ++i) dims[i] = slot->dims[i];
  return kOk;
}

LV_TFLITE_EXPORT int ANeuroPilotTFLite_getTensorByteSize(void* interpreter, int kind, int index,
                                                         size_t* size) {
  lv_standin::TensorBuffer* slot = Find(static_cast<Interpreter*>(interpreter), kind, index);
  if (slot == nullptr || size == nullptr) return kError;
  *size = slot->data.size() * sizeof(float);
  return kOk;
}

LV_TFLITE_EXPORT int ANeuroPilotTFLite_getTensorType(void* interpreter, int kind, int index,
                                                     int* type) {
  lv_standin::TensorBuffer* slot = Find(static_cast<Interpreter*>(interpreter), kind, index);
  if (slot == nullptr || type == nullptr) return kError;
  *type = 1;
  return kOk;
}

LV_TFLITE_EXPORT int ANeuroPilotTFLite_setInputTensorData(void* interpreter, int index,
                                                          const void* data, size_t size) {
  lv_standin::TensorBuffer* slot = Find(static_cast<Interpreter*>(interpreter), 0, index);
  if (slot == nullptr || data == nullptr || size != slot->data.size() * sizeof(float)) {
    return kError;
  }
  std::memcpy(slot->data.data(), data, size);
  return kOk;
}

LV_TFLITE_EXPORT int ANeuroPilotTFLite_invoke(void* interpreter) {
  Interpreter* model = static_cast<Interpreter*>(interpreter);
  if (model == nullptr) return kError;
  int64_t answer = 0;
  if (lv_standin::EnterCall("ANeuroPilotTFLite_invoke", &answer)) return static_cast<int>(answer);
  lv_standin::DelayExecution();
  std::vector<lv_standin::BoundBuffer> bound;
  for (const auto& buffer : model->network->inputs()) {
    bound.push_back({buffer.name, buffer.data.data(), buffer.data.size() * sizeof(float), false});
  }
  for (const auto& buffer : model->network->outputs()) {
    bound.push_back({buffer.name, buffer.data.data(), buffer.data.size() * sizeof(float), true});
  }
  lv_standin::RecordBound(std::move(bound));
  std::string error;
  return model->network->Run(error) ? kOk : kError;
}

LV_TFLITE_EXPORT int ANeuroPilotTFLite_getOutputTensorData(void* interpreter, int index,
                                                           void* data, size_t size) {
  lv_standin::TensorBuffer* slot = Find(static_cast<Interpreter*>(interpreter), 1, index);
  if (slot == nullptr || data == nullptr) return kError;
  const size_t bytes = slot->data.size() * sizeof(float);
  std::memcpy(data, slot->data.data(), size < bytes ? size : bytes);
  return kOk;
}

// Every output is already 32-bit float, so dequantising is a copy.
LV_TFLITE_EXPORT int ANeuroPilotTFLite_getDequantizedOutputByIndex(void* interpreter,
                                                                   void* buffer, size_t size,
                                                                   int index) {
  return ANeuroPilotTFLite_getOutputTensorData(interpreter, index, buffer, size);
}
