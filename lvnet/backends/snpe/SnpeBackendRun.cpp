// The SNPE engine's runs and outputs: an image brought to the network's input size and
// format, normalised and quantised into the first input's user buffer under an encoding
// chosen from the data, executed here or on the run worker, and outputs read back as the raw
// 8-bit Mats or as float tensors.

#include <cmath>
#include <cstring>
#include <system_error>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/snpe/SnpeBackend.h"
#include "lvnet/backends/snpe/SnpeInputPrep.h"
#include "lvnet/backends/snpe/SnpeRuntime.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

using Rt = SnpeRuntime;

constexpr int kErrorEmptyImage = -1013;
constexpr int kErrorInputType = -1008;

bool AllEqual(const float* values) {
  return std::fabs(values[0] - values[1]) <= 1e-5f && std::fabs(values[0] - values[2]) <= 1e-5f;
}

// Pixel geometry of an 8-bit image as the preparation kernels read it.
struct ImageGeometry {
  int64_t pixelBytes = 0;
  int64_t rowBytes = 0;
  int64_t imageBytes = 0;
  int32_t channels = 0;
};

ImageGeometry GeometryOf(const Mat& mat) {
  ImageGeometry g;
  g.channels = mat.channelDim().count;
  if (mat.storage().cpu != nullptr) {
    g.pixelBytes = mat.channelDim().step;
    g.rowBytes = mat.cols().step;
    g.imageBytes = mat.rows().step;
  } else {
    // Device and GL buffers are read back densely.
    g.pixelBytes = g.channels;
    g.rowBytes = g.pixelBytes * mat.cols().count;
    g.imageBytes = g.rowBytes * mat.rows().count;
  }
  return g;
}

}  // namespace

SnpeBackend::RangeEncoding SnpeBackend::EncodeRange(float mn, float mx) {
  const SnpeRangeEncoding computed = SnpeEncodeRange(mn, mx);
  RangeEncoding encoding;
  encoding.lo = computed.lo;
  encoding.hi = computed.hi;
  encoding.range = computed.range;
  encoding.offset = computed.offset;
  encoding.step = computed.step;
  return encoding;
}

int SnpeBackend::InferMat(const Mat& input, const float* mean, const float* scale) {
  return InferMatAsync(input, mean, scale, true);
}

int SnpeBackend::InferMatAsync(const Mat& input, const float* mean, const float* scale,
                               bool wait) {
  TimeProfile preparation;
  preparation.start();
  JoinLoadWorker();
  if (m_nLoadResult != 0) return m_nLoadResult;
  // A run never overlaps the previous one: both write the same buffers.
  if (m_runWorker.joinable()) JoinRunWorker();
  m_keptInput = Mat();

  const int prepared = PrepareInput(input, mean, scale);
  if (prepared != 0) return prepared;
  RecordPreprocessTime(preparation.elapsedMs());

  TimeProfile inference;
  inference.start();
  if (wait) {
    const int executed = ExecuteNetwork();
    if (executed != 0) return executed;
  } else {
    m_nRunFailed = 0;
    m_keptInput = input;
    try {
      m_runWorker = std::thread([this] {
        if (ExecuteNetwork() != 0) m_nRunFailed = kErrorExecute;
      });
    } catch (const std::system_error&) {
      m_keptInput = Mat();
      return kErrorExecute;
    }
  }
  RecordInferTime(inference.elapsedMs());
  return kStatusOk;
}

int SnpeBackend::PrepareInput(const Mat& image, const float* mean, const float* scale) {
  if (m_pNetwork == nullptr || m_pInputBufferMap == nullptr) return kErrorBuffer;
  if (image.empty()) return kErrorEmptyImage;

  // The first input's buffer is looked up before the image is adapted: after an
  // initialisation from the second input on there is none, and nothing to adapt for.

  const Rt& rt = Rt::instance();
  const auto inputNames = rt.get<Rt::Snpe_SNPE_GetInputTensorNames>();
  const auto nameAt = rt.get<Rt::Snpe_StringList_At>();
  const auto bufferRef = rt.get<Rt::Snpe_UserBufferMap_GetUserBuffer_Ref>();
  const auto encodingRef = rt.get<Rt::Snpe_IUserBuffer_GetEncoding_Ref>();
  const auto setOffset = rt.get<Rt::Snpe_UserBufferEncodingTfN_SetStepExactly0>();
  const auto setStep = rt.get<Rt::Snpe_UserBufferEncodingTfN_SetQuantizedStepSize>();
  if (inputNames == nullptr || nameAt == nullptr || bufferRef == nullptr ||
      encodingRef == nullptr || setOffset == nullptr || setStep == nullptr) {
    return kErrorMissingEntry;
  }
  Snpe_StringListHandle names = inputNames(m_pNetwork);
  const char* first = names != nullptr ? nameAt(names, 0) : nullptr;
  if (first == nullptr) return kErrorBuffer;
  const auto target = m_inputMats.find(first);
  if (target == m_inputMats.end() || target->second.empty()) return kErrorBuffer;
  Snpe_IUserBufferHandle buffer = bufferRef(m_pInputBufferMap, first);
  Snpe_UserBufferEncodingHandle encoding = buffer != nullptr ? encodingRef(buffer) : nullptr;
  if (encoding == nullptr) return kErrorBuffer;

  Mat local(image);
  if (local.rows().count != inputHeight || local.cols().count != inputWidth) {
    LVNET_WARN_CODE_ONCE(-1000000);
    const int32_t resized = local.resize(local, inputHeight, inputWidth);
    if (resized != 0) return resized;
  }
  if (inputChannels == 4 && local.format() != MAT_RGBA) {
    LVNET_WARN_CODE_ONCE(-1000002);
    const int32_t converted = local.cvtColor(local, MAT_RGBA);
    if (converted != 0) return converted;
  } else if (inputChannels == 3 && local.format() != MAT_RGB) {
    LVNET_WARN_CODE_ONCE(-1000003);
    const int32_t converted = local.cvtColor(local, MAT_RGB);
    if (converted != 0) return converted;
  } else if (inputChannels == 1 && local.format() != MAT_GRAY) {
    LVNET_WARN_CODE_ONCE(-1000001);
    const int32_t converted = local.cvtColor(local, MAT_GRAY);
    if (converted != 0) return converted;
  }

  if (MatElemBytes(local.format()) != 1) return kErrorInputType;
  const uint8_t* pixels = local.data();
  uint8_t* destination = target->second.data();
  if (pixels == nullptr) return kErrorEmptyImage;
  if (destination == nullptr) return kErrorBuffer;

  const ImageGeometry source = GeometryOf(local);
  const ImageGeometry sink = GeometryOf(target->second);
  SnpePrepLayout layout;
  layout.src = pixels;
  layout.srcImageBytes = source.imageBytes;
  layout.srcRowBytes = source.rowBytes;
  layout.srcPixelBytes = static_cast<int32_t>(source.pixelBytes);
  layout.srcPerItem = local.batch() == inputBatch;
  layout.dst = destination;
  layout.dstPixelBytes = static_cast<int32_t>(sink.pixelBytes);
  layout.batch = inputBatch;
  layout.height = inputHeight;
  layout.width = inputWidth;
  // Three colour channels at most, and only those both images have.
  int32_t channels = source.channels < sink.channels ? source.channels : sink.channels;
  channels = channels < 3 ? channels : 3;
  layout.channels = channels;

  // The adapted image and the input buffer must hold every byte the kernels touch.
  const int64_t sourceImage = inputHeight > 0 && inputWidth > 0
                                  ? (inputHeight - 1) * source.rowBytes +
                                        static_cast<int64_t>(inputWidth) * source.pixelBytes
                                  : 0;
  const int64_t sourceItems = layout.srcPerItem ? inputBatch : 1;
  const int64_t sinkBytes = static_cast<int64_t>(inputBatch) * inputHeight * inputWidth *
                            sink.pixelBytes;
  if (channels <= 0 || inputBatch <= 0 || sourceImage <= 0 || source.pixelBytes < channels ||
      source.rowBytes < inputWidth * source.pixelBytes || source.imageBytes < sourceImage ||
      (sourceItems - 1) * source.imageBytes + sourceImage > local.byteSize()) {
    return kErrorInputType;
  }
  if (sink.pixelBytes < channels || sinkBytes > target->second.byteSize()) return kErrorBuffer;

  static const float kNoMean[3] = {0.0f, 0.0f, 0.0f};
  static const float kUnitScale[3] = {1.0f, 1.0f, 1.0f};
  const float* m = mean != nullptr ? mean : kNoMean;
  const float* s = scale != nullptr ? scale : kUnitScale;
  SnpePrepResult result;
  if (AllEqual(m) && AllEqual(s)) {
    result = SnpePrepareUniform(layout, m[0], s[0]);
  } else {
    result = SnpePreparePerChannel(layout, m, s);
    if (result.path == SnpePrepPath::kNothingWritten) {
      LVNET_LOGE("Expect the encoding range to be larger than %lf\n", kSnpeMinimumRange);
      LVNET_LOGE("Got: %lf\n", result.encoding.range);
    }
  }
  // Written every run, also when the range was too small to write the pixels.
  setOffset(encoding, result.encoding.offset);
  setStep(encoding, result.encoding.step);
  return kStatusOk;
}

int SnpeBackend::ExecuteNetwork() {
  const Rt& rt = Rt::instance();
  const auto execute = rt.get<Rt::Snpe_SNPE_ExecuteUserBuffers>();
  const auto lastError = rt.get<Rt::Snpe_ErrorCode_getLastErrorCode>();
  const auto clearError = rt.get<Rt::Snpe_ErrorCode_clearLastErrorCode>();
  if (execute == nullptr || lastError == nullptr || clearError == nullptr)
    return kErrorMissingEntry;
  // An error left by an earlier call would otherwise fail a good execution.
  clearError();
  if (execute(m_pNetwork, m_pInputBufferMap, m_pOutputBufferMap) != 0 || lastError() != 0)
    return kErrorExecute;
  return kStatusOk;
}

int SnpeBackend::Wait() {
  JoinLoadWorker();
  if (m_nLoadResult != 0) return m_nLoadResult;
  if (m_runWorker.joinable()) JoinRunWorker();
  m_keptInput = Mat();
  return m_nRunFailed != 0 ? kErrorRunFailed : kStatusOk;
}

int32_t SnpeBackend::GetOutputCount() { return static_cast<int32_t>(m_outputMats.size()); }

const char* SnpeBackend::GetOutputName(int index) {
  const Rt& rt = Rt::instance();
  const auto outputNames = rt.get<Rt::Snpe_SNPE_GetOutputTensorNames>();
  const auto size = rt.get<Rt::Snpe_StringList_Size>();
  const auto nameAt = rt.get<Rt::Snpe_StringList_At>();
  if (m_pNetwork == nullptr || outputNames == nullptr || size == nullptr || nameAt == nullptr ||
      index < 0) {
    return "";
  }
  Snpe_StringListHandle names = outputNames(m_pNetwork);
  if (names == nullptr || static_cast<size_t>(index) >= size(names)) return "";
  const char* name = nameAt(names, static_cast<size_t>(index));
  return name != nullptr ? name : "";
}

std::string SnpeBackend::ResolveOutputName(const char* name) {
  const Rt& rt = Rt::instance();
  const auto outputNames = rt.get<Rt::Snpe_SNPE_GetOutputTensorNames>();
  const auto size = rt.get<Rt::Snpe_StringList_Size>();
  const auto nameAt = rt.get<Rt::Snpe_StringList_At>();
  if (m_pNetwork == nullptr || outputNames == nullptr || size == nullptr || nameAt == nullptr)
    return std::string();
  Snpe_StringListHandle names = outputNames(m_pNetwork);
  if (names == nullptr) return std::string();
  const size_t count = size(names);
  std::string resolved;
  if (name == nullptr || name[0] == '\0') {
    const char* firstName = count > 0 ? nameAt(names, 0) : nullptr;
    if (firstName != nullptr) resolved = firstName;
  } else {
    for (size_t i = 0; i < count; ++i) {
      const char* candidate = nameAt(names, i);
      if (candidate != nullptr && std::strcmp(candidate, name) == 0) {
        resolved = candidate;
        break;
      }
    }
  }
  // An output whose buffer could not be prepared has nothing to read.
  const auto mat = m_outputMats.find(resolved);
  if (resolved.empty() || mat == m_outputMats.end() || mat->second.empty()) return std::string();
  return resolved;
}

bool SnpeBackend::ReadOutputEncoding(const std::string& name, float* offset, float* step) {
  const Rt& rt = Rt::instance();
  const auto bufferRef = rt.get<Rt::Snpe_UserBufferMap_GetUserBuffer_Ref>();
  const auto encodingRef = rt.get<Rt::Snpe_IUserBuffer_GetEncoding_Ref>();
  const auto getOffset = rt.get<Rt::Snpe_UserBufferEncodingTfN_GetStepExactly0>();
  const auto getStep = rt.get<Rt::Snpe_UserBufferEncodingTfN_GetQuantizedStepSize>();
  const auto lastError = rt.get<Rt::Snpe_ErrorCode_getLastErrorCode>();
  if (bufferRef == nullptr || encodingRef == nullptr || getOffset == nullptr ||
      getStep == nullptr || lastError == nullptr || m_pOutputBufferMap == nullptr) {
    return false;
  }
  Snpe_IUserBufferHandle buffer = bufferRef(m_pOutputBufferMap, name.c_str());
  Snpe_UserBufferEncodingHandle encoding = buffer != nullptr ? encodingRef(buffer) : nullptr;
  if (encoding == nullptr) return false;
  *offset = static_cast<float>(getOffset(encoding));
  *step = getStep(encoding);
  return lastError() == 0;
}

Mat SnpeBackend::GetOutputMat(const char* name, float* offset, float* scale) {
  TimeProfile watch;
  watch.start();
  const std::string resolved = ResolveOutputName(name);
  if (resolved.empty()) return Mat();
  float zero = 0.0f;
  float step = 0.0f;
  if (!ReadOutputEncoding(resolved, &zero, &step)) return Mat();
  if (offset != nullptr) *offset = zero;
  if (scale != nullptr) *scale = step;
  RecordOutputTime(watch.elapsedMs());
  return m_outputMats[resolved];
}

Tensor SnpeBackend::GetOutputTensor(const char* name) {
  TimeProfile watch;
  watch.start();
  const std::string resolved = ResolveOutputName(name);
  if (resolved.empty()) return Tensor(MEM_CPU);
  float zero = 0.0f;
  float step = 0.0f;
  if (!ReadOutputEncoding(resolved, &zero, &step)) return Tensor(MEM_CPU);

  const Mat& mat = m_outputMats[resolved];
  const int32_t n = mat.batch();
  const int32_t c = mat.channelDim().count;
  const int32_t h = mat.rows().count;
  const int32_t w = mat.cols().count;
  // A column output reads as a row of its channels; a single pixel as its channels.
  Shape4 shape{n, c, h, w};
  if (w == 1) shape = h == 1 ? Shape4{n, 1, 1, c} : Shape4{n, 1, c, h};
  const int32_t batch = inputBatch;
  if (shape.n != batch && shape.c == batch) {
    shape.n = shape.c;
    shape.c = 1;
  } else if (shape.n != batch && shape.c == 1) {
    if (shape.h == batch) {
      shape.n = shape.h;
      shape.h = 1;
    } else if (shape.h == 1 && shape.w == batch) {
      shape.n = shape.w;
      shape.w = 1;
    }
  }

  const int64_t count = static_cast<int64_t>(shape.n) * shape.c * shape.h * shape.w;
  Tensor& tensor = m_outputTensors[resolved];
  // A later initialisation may give the output other dimensions than the kept tensor has.
  if (tensor.empty() || tensor.count() != count || tensor.dim(0) != shape.n ||
      tensor.dim(1) != shape.c || tensor.dim(2) != shape.h || tensor.dim(3) != shape.w) {
    tensor = Tensor(shape.n, shape.c, shape.h, shape.w, MEM_CPU);
  }
  const uint8_t* bytes = mat.data();
  float* out = tensor.data();
  if (shape.n > 0 && shape.c > 0 && shape.h > 0 && shape.w > 0 && bytes != nullptr &&
      out != nullptr && count <= mat.byteSize()) {
    const int32_t C = shape.c, H = shape.h, W = shape.w;
    for (int32_t i = 0; i < shape.n; ++i) {
      for (int32_t j = 0; j < C; ++j) {
        for (int32_t k = 0; k < H; ++k) {
          float* row = out + ((static_cast<int64_t>(i) * C + j) * H + k) * W;
          const uint8_t* in = bytes + ((static_cast<int64_t>(i) * H + k) * W) * C + j;
          for (int32_t l = 0; l < W; ++l) {
            row[l] = step * (static_cast<float>(in[static_cast<int64_t>(l) * C]) - zero);
          }
        }
      }
    }
  }
  RecordOutputTime(watch.elapsedMs());
  return tensor;
}

}  // namespace LVNet
