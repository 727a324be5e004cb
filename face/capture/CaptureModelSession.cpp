/*
 * Runs a neural network through MNN on an image and returns its output as a grey mask. Loading a
 * model from a file or from memory creates an interpreter and one CPU session, which the later
 * calls share; until that succeeds they return empty results or do nothing. A run resizes the
 * image to the network's input, normalizes it into float planes, executes the session and converts
 * the first output plane to bytes. The mask has the size of the network's output, not of the input
 * image.
 */
#include "face/capture/CaptureModelSession.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/LvaiError.h"
#include "core/LvaiTensor.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

// The network's input convention: (v - 127.5) / 127.5 takes 0..255 to -1..1.
constexpr float kInputMean = 127.5f;
constexpr float kInputScale = 0x1.010102p-7f;  // 1 / 127.5 as a float (0x3C008081)
// Applied to the output before truncation, so 0.5 becomes 127.5 and then byte 127.
constexpr float kOutputScale = 255.0f;

struct PlaneSize {
  int width = 0;
  int height = 0;
};

// Width and height of a tensor of at least four dimensions, by its dimension order.
PlaneSize TensorPlaneSize(const MNN::Tensor& tensor) {
  // Fewer than four dimensions gives 0 x 0, which run rejects.
  const std::vector<int> shape = tensor.shape();
  if (shape.size() < 4) return {};
  // TENSORFLOW order is batch, height, width, channels; otherwise height and width come last, so
  // {1, 3, 256, 192} is 192 wide and 256 high.
  if (tensor.getDimensionType() == MNN::Tensor::TENSORFLOW) return {shape[2], shape[1]};
  return {shape[3], shape[2]};
}

// Returns 0 for a shape that cannot be used: a dimension below 1 or a product above INT32_MAX.
// Checking after each factor keeps the 64-bit product from overflowing.
int64_t ElementCount(const std::vector<int>& shape) {
  int64_t count = 1;
  for (int dim : shape) {
    if (dim < 1) return 0;
    count *= dim;
    if (count > INT32_MAX) return 0;
  }
  return count;
}

// A mask byte from a scaled output value: truncated toward zero, negatives and NaN give 0,
// and values past the byte's range stay at 255 instead of wrapping.
uint8_t MaskByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<unsigned>(value));
}

struct HostTensorDeleter {
  void operator()(MNN::Tensor* tensor) const { MNN::Tensor::destroy(tensor); }
};
using HostTensor = std::unique_ptr<MNN::Tensor, HostTensorDeleter>;

}  // namespace

CaptureModelSession::CaptureModelSession()
    : inputName("2987570319"), outputName("1228729426") {
  backendConfig.memory = MNN::BackendConfig::Memory_Normal;
  backendConfig.power = MNN::BackendConfig::Power_Normal;
  backendConfig.precision = MNN::BackendConfig::Precision_Low;
  backendConfig.sharedContext = nullptr;
  scheduleConfig.type = MNN_FORWARD_CPU;
  scheduleConfig.numThread = 2;
  scheduleConfig.path.mode = MNN::ScheduleConfig::Path::Op;
  scheduleConfig.backupType = MNN_FORWARD_CPU;
  // Points at a member of this same object, so the configuration is valid only while the object
  // stays where it is.
  scheduleConfig.backendConfig = &backendConfig;
}

CaptureModelSession::~CaptureModelSession() {
  // The session belongs to the interpreter and has to be released while that still exists.
  if (interpreter && session != nullptr) interpreter->releaseSession(session);
  session = nullptr;
  interpreter.reset();
}

// Takes ownership of `created` and replaces the current model, which is gone even if the new one
// fails. Returns 0 on success, -1 without an interpreter and -2 when no session could be made.
int32_t CaptureModelSession::adopt(MNN::Interpreter* created) {
  if (interpreter && session != nullptr) interpreter->releaseSession(session);
  session = nullptr;
  interpreter.reset(created, MNN::Interpreter::destroy);
  if (!interpreter) return -1;
  session = interpreter->createSession(scheduleConfig);
  return session != nullptr ? 0 : -2;
}

int32_t CaptureModelSession::loadFile(const std::string& path) {
  return adopt(MNN::Interpreter::createFromFile(path.c_str()));
}

int32_t CaptureModelSession::loadBuffer(const void* data, size_t size) {
  return adopt(MNN::Interpreter::createFromBuffer(data, size));
}

std::vector<int> CaptureModelSession::getInputShape() const {
  if (!interpreter || session == nullptr) return {};
  const MNN::Tensor* input = interpreter->getSessionInput(session, inputName.c_str());
  if (input == nullptr) return {};
  return input->shape();
}

void CaptureModelSession::resizeInput(const std::vector<int>& shape) {
  if (!interpreter || session == nullptr) return;
  MNN::Tensor* input = interpreter->getSessionInput(session, inputName.c_str());
  if (input == nullptr) return;
  // resizeTensor only sets the new shape; resizeSession then re-plans the network's buffers for
  // it. A later run reads its input size from the resized tensor.
  interpreter->resizeTensor(input, shape);
  interpreter->resizeSession(session);
}

// Failures return an empty image, except that a supplied output image too small for the result
// throws. `output` is not touched until the network has run and its values have been fetched.
Image CaptureModelSession::run(const Image& input, Image* output) {
  Image result;
  if (!interpreter || session == nullptr || input.empty()) return result;
  MNN::Tensor* networkInput = interpreter->getSessionInput(session, inputName.c_str());
  if (networkInput == nullptr) return result;
  const std::vector<int> inputShape = networkInput->shape();
  const PlaneSize inSize = TensorPlaneSize(*networkInput);
  if (inSize.width < 1 || inSize.height < 1) return result;

  const Image working = input.width == inSize.width && input.height == inSize.height
                            ? input
                            : resize(input, inSize.width, inSize.height);
  // The check below also turns away batches: an input shape {2, 3, H, W} needs twice the floats
  // held here.
  Tensor planes = cvtToFp(working, RGB);
  // The host tensor below reads the input's element count from these floats.
  if (planes.data == nullptr || planes.shape != std::vector<int>{3, inSize.height, inSize.width} ||
      ElementCount(inputShape) != planes.count) {
    return result;
  }
  const float mean[3] = {kInputMean, kInputMean, kInputMean};
  const float scale[3] = {kInputScale, kInputScale, kInputScale};
  normalizePlanes(planes.data, 3, inSize.height, inSize.width, mean, scale);
  {
    // Wraps planes.data without copying it, so normalization must be finished by now and `planes`
    // must outlive this tensor; the inner scope ends it first.
    HostTensor host(MNN::Tensor::create(inputShape, halide_type_of<float>(), planes.data,
                                        MNN::Tensor::CAFFE));
    if (!host || !networkInput->copyFromHostTensor(host.get())) return result;
  }

  if (interpreter->runSession(session) != MNN::NO_ERROR) return result;
  const MNN::Tensor* networkOutput = interpreter->getSessionOutput(session, outputName.c_str());
  if (networkOutput == nullptr) return result;
  const std::vector<int> outputShape = networkOutput->shape();
  const PlaneSize outSize = TensorPlaneSize(*networkOutput);
  const int64_t elements = ElementCount(outputShape);
  if (outSize.width < 1 || outSize.height < 1 || elements == 0) return result;
  // With no data pointer the tensor allocates its own memory, which receives the output in planar
  // order.
  HostTensor host(
      MNN::Tensor::create(outputShape, halide_type_of<float>(), nullptr, MNN::Tensor::CAFFE));
  if (!host || !networkOutput->copyToHostTensor(host.get())) return result;

  if (output != nullptr) {
    if (!output->empty()) {
      // The test covers all output elements, although only one plane is written: an output of {1,
      // 2, 256, 192} asks for 98304 bytes.
      if (output->byteSize() < elements) {
        throw Exception(formatLogText(
            "capture network output of %lld values does not fit an output image of %lld bytes",
            static_cast<long long>(elements), static_cast<long long>(output->byteSize())));
      }
    } else if (!output->create(outSize.width, outSize.height, GRAY, input.orientation)) {
      return result;
    }
    result = *output;
  } else if (!result.create(outSize.width, outSize.height, GRAY, input.orientation)) {
    return result;
  }

  float* values = host->host<float>();
  const int rank = static_cast<int>(outputShape.size());
  // Counted from the end of the shape, where the planar layout keeps channels, height and width.
  const int channels = outputShape[rank - 3];
  const std::vector<float> gain(static_cast<size_t>(channels), kOutputScale);
  normalizePlanes(values, channels, outputShape[rank - 2], outputShape[rank - 1], nullptr,
                  gain.data());
  // The mask is written as one run of width x height bytes, without the image's stride.
  const int64_t count = static_cast<int64_t>(outSize.width) * outSize.height;
  unsigned char* mask = result.plane0;
  // Reads only the first width x height values, so further channels or batches do not reach the
  // mask.
  for (int64_t i = 0; i < count; ++i) mask[i] = MaskByte(values[i]);
  return result;
}

}  // namespace LVAI
