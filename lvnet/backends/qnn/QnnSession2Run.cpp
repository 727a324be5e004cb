// The second-form session's run side: input 0 prepared from the caller's image (bound in
// place, copied, requantised or normalised to the model's data type and padded to the model
// batch), graph 0 executed in place or on the execution thread, and the outputs.

#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnConvert.h"
#include "lvnet/backends/qnn/QnnSession2.h"
#include "lvnet/backends/qnn/QnnSessionCommon.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

constexpr int32_t kQnnFamily = 6;

constexpr int32_t kBadArgument = -1;
constexpr int32_t kUnsupportedType = -1008;
constexpr int32_t kBadBatch = -1010;
constexpr int32_t kNoBuffer = -1012;
constexpr int32_t kEmptyImage = -1013;
constexpr int32_t kNoMemory = -1016;
constexpr int32_t kNoGraph = -160008;
constexpr int32_t kExecutionFailed = -160011;

constexpr int32_t kWarnDeviceCopy = -1000004;
constexpr int32_t kWarnRequantised = -1000005;
constexpr int32_t kWarnBatch = -1000006;

constexpr uint32_t kFloat32 = QNN_DATA_TYPE_FLOAT_32;
constexpr uint32_t kFixed8 = QNN_DATA_TYPE_UFIXED_POINT_8;
constexpr uint32_t kFixed16 = QNN_DATA_TYPE_UFIXED_POINT_16;
constexpr uint32_t kScaleOffset = 0;
constexpr uint32_t kPerAxis = 1;

int64_t elementBytes(ElemType type) { return type == ELEM_32F ? 4 : type == ELEM_16U ? 2 : 1; }

// The first dimension of a record, when it has one.
void setFirstDimension(QnnTensorV1& record, int32_t batch) {
  if (record.rank > 0 && record.dimensions != nullptr) {
    record.dimensions[0] = static_cast<uint32_t>(batch);
  }
}

// Bytes of one element of the record's type; 0 for a type no buffer is made for.
int64_t recordElementBytes(const QnnTensorV1& record) {
  switch (record.dataType) {
    case kFloat32:
      return 4;
    case kFixed8:
      return 1;
    case kFixed16:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

// ---- input 0 -------------------------------------------------------------------------------

int32_t QnnSession2::ensureInputBuffer(int32_t memType, ElemType elemType) {
  QnnSession2State& s = *m_pState;
  const int32_t channels = m_nInputChannels;
  const int64_t needed = static_cast<int64_t>(m_nInputBatch) * m_nInputHeight * m_nInputWidth *
                         channels * elementBytes(elemType);
  QnnSharedBuffer& buffer = s.inputBuffers[0];
  if (m_bInputIsImage || buffer.byteSize() < needed) {
    buffer.release();
    m_bInputIsImage = false;
  }
  if (buffer.empty()) {
    buffer = QnnSharedBuffer(s.context, m_nInputBatch, m_nInputHeight, m_nInputWidth, channels,
                             channels, elemType, memType);
    if (buffer.empty() && memType != MEM_CPU) {
      buffer = QnnSharedBuffer(s.context, m_nInputBatch, m_nInputHeight, m_nInputWidth,
                               channels, channels, elemType, MEM_CPU);
    }
    if (buffer.empty() || buffer.byteSize() < needed) {
      buffer.release();
      return kNoBuffer;
    }
  }
  bindBuffer(s.inputTensors[0], buffer);
  return kStatusOk;
}

int32_t QnnSession2::prepareInput(const Mat& image, const float* mean, const float* scale,
                                  int32_t imageBatch, int32_t paddedBatch) {
  QnnSession2State& s = *m_pState;
  const QnnTensorV1& tensor = graph0()->inputTensors[0];
  const int32_t channels = m_nInputChannels;
  const int32_t height = m_nInputHeight;
  const int32_t width = m_nInputWidth;
  const int64_t values = static_cast<int64_t>(height) * width * channels;
  const float modelScale = tensor.quantizeParams.data.scaleOffset.scale;
  const int32_t modelOffset = tensor.quantizeParams.data.scaleOffset.offset;
  const int32_t imageKind = image.memType();

  if (tensor.dataType != kFloat32 && tensor.dataType != kFixed8 && tensor.dataType != kFixed16) {
    LVNET_LOGE("Datatype not supported yet! %x", tensor.dataType);
    return kUnsupportedType;
  }
  // The conversions write one, three or four values per pixel.
  if (channels != 1 && channels != 3 && channels != 4) return kUnsupportedType;
  QnnImageLayout layout;
  if (!QnnImageLayoutOf(image, height, width, imageBatch, layout)) return kEmptyImage;
  const int32_t srcChannels = static_cast<int32_t>(layout.pixelBytes);

  // Runs a row conversion over every row of every image into input 0's images.
  auto eachRow = [&](int64_t elemBytes, const auto& convert) {
    QnnEachImageRow(layout, imageBatch, height,
                    static_cast<int64_t>(width) * channels * elemBytes, s.inputBuffers[0].data(),
                    convert);
  };
  auto pad = [&](int64_t elemBytes) {
    QnnFillPaddingImages(s.inputBuffers[0].data(), values * elemBytes, imageBatch, paddedBatch);
  };
  // The normalised floats of the images, in a temporary of the session batch.
  std::vector<float> floats;
  auto normalise = [&]() -> bool {
    return QnnNormaliseImages(layout, imageBatch, m_nInputBatch, height, width, channels, mean,
                              scale, floats);
  };

  if (tensor.dataType == kFloat32) {
    const int32_t made = ensureInputBuffer(imageKind, ELEM_32F);
    if (made != kStatusOk) return made;
    eachRow(4, [&](const uint8_t* src, uint8_t* dst) {
      QnnPixelsToFloat(src, srcChannels, width, channels, mean, scale,
                       reinterpret_cast<float*>(dst));
    });
    pad(4);
    m_nQuantizedInput = 0;
    return kStatusOk;
  }

  if (tensor.dataType == kFixed8) {
    if (!QnnIsUniform(mean, scale)) {
      LVNET_WARN_CODE_ONCE(kWarnRequantised);
      const int32_t made = ensureInputBuffer(imageKind, ELEM_8U);
      if (made != kStatusOk) return made;
      if (!normalise()) return kNoMemory;
      QnnFloatToFixed8(floats.data(), imageBatch * values, modelScale, modelOffset,
                       s.inputBuffers[0].data());
      pad(1);
      return kStatusOk;
    }
    const QnnUniformMap map = QnnUniformMap8(modelScale, modelOffset, mean[0], scale[0]);
    const bool exact = QnnIsExactMatch(map);
    // The codes are the pixels: the image itself is input 0 (a dense image of the session's
    // channels and of the padded batch).
    if (exact && image.channels() == channels && imageBatch == paddedBatch && layout.dense) {
      QnnSharedBuffer& buffer = s.inputBuffers[0];
      if (!(m_bInputIsImage && !(buffer.mat() != image))) {
        QnnSharedBuffer wrapped(s.context, image);
        if (!wrapped.empty()) {
          buffer = std::move(wrapped);
          m_bInputIsImage = true;
        }
      }
      if (m_bInputIsImage) {
        bindBuffer(s.inputTensors[0], buffer);
        return kStatusOk;
      }
    }
    LVNET_WARN_CODE_ONCE(kWarnRequantised);
    const int32_t made = ensureInputBuffer(imageKind, ELEM_8U);
    if (made != kStatusOk) return made;
    Mat cpu;
    if (IsMemTypeCompatible(imageKind, MEM_DEVICE)) {
      LVNET_WARN_CODE_ONCE(kWarnDeviceCopy);
      if (!QnnCopyImagesToHost(image, imageBatch, image.rows().count, image.cols().count,
                               height, width, layout, cpu)) {
        return kNoMemory;
      }
    }
    if (exact) {
      eachRow(1, [&](const uint8_t* src, uint8_t* dst) {
        QnnCopyPixels(src, srcChannels, width, channels, dst);
      });
    } else {
      eachRow(1, [&](const uint8_t* src, uint8_t* dst) {
        QnnRequantizePixels8(src, srcChannels, width, channels, map, dst);
      });
    }
    pad(1);
    return kStatusOk;
  }

  // Unsigned 16-bit: pixels straight from the image, whatever its memory.
  const int32_t made = ensureInputBuffer(imageKind, ELEM_16U);
  if (made != kStatusOk) return made;
  if (QnnIsUniform(mean, scale)) {
    const QnnUniformMap map = QnnUniformMap16(modelScale, modelOffset, mean[0], scale[0]);
    eachRow(2, [&](const uint8_t* src, uint8_t* dst) {
      QnnRequantizePixels16(src, srcChannels, width, channels, map,
                            reinterpret_cast<uint16_t*>(dst));
    });
  } else {
    LVNET_WARN_CODE_ONCE(kWarnRequantised);
    if (!normalise()) return kNoMemory;
    QnnFloatToFixed16(floats.data(), imageBatch * values, modelScale, modelOffset,
                      reinterpret_cast<uint16_t*>(s.inputBuffers[0].data()));
  }
  pad(2);
  m_nQuantizedInput = 1;
  return kStatusOk;
}

// ---- running -------------------------------------------------------------------------------

int32_t QnnSession2::Infer(const Mat& image, const float* mean, const float* scale,
                           bool synchronous) {
  if (!ready()) return m_nRuntimeStatus;
  if (image.empty()) return kEmptyImage;
  if (mean == nullptr || scale == nullptr) return kBadArgument;
  TimeProfile watch;
  watch.start();
  joinLoadThread();
  const int32_t loaded = m_nLoadResult.load();
  if (loaded != kStatusOk) return loaded;
  // The buffers an outstanding execution reads are not rewritten under it.
  joinExecThread();
  QnnSession2State& s = *m_pState;
  const QnnGraphInfo* graph = graph0();
  if (graph == nullptr || graph->inputTensors == nullptr || graph->numInputTensors == 0 ||
      s.inputTensors == nullptr || s.inputBuffers.empty()) {
    return kNoGraph;
  }
  const uint32_t outputs = graph->outputTensors != nullptr ? graph->numOutputTensors : 0;
  if (outputs > 0 && (s.outputTensors == nullptr || s.outputTensorCount < outputs)) {
    return kNoGraph;
  }

  Mat input = image;
  static QnnAdaptationWarnings warned;
  const int32_t adapted =
      QnnAdaptInputImage(input, m_nInputHeight, m_nInputWidth, m_nInputChannels, warned);
  if (adapted != kStatusOk) return adapted;

  const int32_t imageBatch = input.batch();
  const int32_t modelBatch = m_nModelBatch;
  const bool divides = modelBatch == -1 || (modelBatch > 0 && imageBatch % modelBatch == 0);
  if (imageBatch > m_nInputBatch || !divides) LogWarningCode(kWarnBatch);
  // Input 0 holds the session batch: more images than that are refused, not written past it.
  if (imageBatch > m_nInputBatch || imageBatch <= 0) return kBadBatch;
  const int32_t paddedBatch =
      modelBatch > 0 ? (imageBatch + modelBatch - 1) / modelBatch * modelBatch : imageBatch;
  if (paddedBatch > m_nInputBatch) return kBadBatch;

  const int32_t prepared = prepareInput(input, mean, scale, imageBatch, paddedBatch);
  if (prepared != kStatusOk) return prepared;
  setFirstDimension(s.inputTensors[0], paddedBatch);

  SetPerformanceMode(m_config.performanceMode);

  if (s.outputBuffers.size() < outputs) s.outputBuffers.resize(outputs);
  for (uint32_t i = 0; i < outputs; ++i) {
    // A buffer made for fewer images than this run's is replaced, not written past.
    const QnnTensorV1& tensor = graph->outputTensors[i];
    int32_t n = 0, c = 0, h = 0, w = 0;
    qnnTensorDimsWithBatch(&tensor, n, c, h, w, paddedBatch);
    const int64_t needed = static_cast<int64_t>(n) * c * h * w * recordElementBytes(tensor);
    QnnSharedBuffer& buffer = s.outputBuffers[i];
    if (buffer.empty() || buffer.byteSize() < needed) {
      buffer = makeOutputBuffer(tensor, MEM_CPU);
      if (buffer.empty() || buffer.byteSize() < needed) return kNoBuffer;
      bindBuffer(s.outputTensors[i], buffer);
    }
    setFirstDimension(s.outputTensors[i], paddedBatch);
  }

  const float preprocessMs = watch.elapsedMs();
  if (m_nPreprocessCount == 0) m_fFirstPreprocessTime = preprocessMs;
  ++m_nPreprocessCount;
  m_fTotalPreprocessTime += preprocessMs;

  TimeProfile execution;
  execution.start();
  noteVendorCall(kQnnFamily, 19);
  const auto execute = reinterpret_cast<QnnGraphExecuteFn>(s.table.entries[19]);
  if (execute == nullptr) return kExecutionFailed;
  QnnTensorV1* inputRecords = s.inputTensors;
  QnnTensorV1* outputRecords = s.outputTensors;
  const uint32_t inputCount = graph->numInputTensors;
  const QnnGraphHandle handle = graph->graph;
  if (synchronous) {
    noteVendorCall(kQnnFamily, 19);
    if (execute(handle, inputRecords, inputCount, outputRecords, outputs, nullptr, nullptr) !=
        0) {
      return kExecutionFailed;
    }
  } else {
    m_nExecResult = kStatusOk;
    const QnnFunctionTable table = s.table;
    try {
      m_execThread = std::thread([this, table, handle, inputRecords, inputCount, outputRecords,
                                  outputs] {
        noteVendorCall(kQnnFamily, 19);
        const auto run = reinterpret_cast<QnnGraphExecuteFn>(table.entries[19]);
        m_nExecResult = static_cast<int32_t>(
            run(handle, inputRecords, inputCount, outputRecords, outputs, nullptr, nullptr));
      });
    } catch (const std::system_error&) {
      return kExecutionFailed;
    }
  }
  const float inferenceMs = execution.elapsedMs();
  if (m_nInferenceCount == 0) m_fFirstInferenceTime = inferenceMs;
  ++m_nInferenceCount;
  m_fTotalInferenceTime += inferenceMs;
  return kStatusOk;
}

int32_t QnnSession2::RunMat(const Mat& image, const float* mean, const float* scale) {
  return Infer(image, mean, scale, true);
}

int32_t QnnSession2::RunImageNormalized(const void* pixels, int32_t format, int32_t height,
                                        int32_t width, const float* mean, const float* scale) {
  // The caller's pixels are only read.
  const Mat image(height, width, static_cast<MatFormat>(format), const_cast<void*>(pixels));
  return Infer(image, mean, scale, true);
}

int32_t QnnSession2::RunImage(const void* pixels, int32_t format, int32_t height,
                              int32_t width) {
  static const float kMean[3] = {0.0f, 0.0f, 0.0f};
  static const float kScale[3] = {1.0f, 1.0f, 1.0f};
  return RunImageNormalized(pixels, format, height, width, kMean, kScale);
}

int32_t QnnSession2::RunPixels(const void* pixels, int32_t format, int32_t height,
                               int32_t width, const float* mean, const float* scale) {
  static_cast<void>(mean);
  static_cast<void>(scale);
  return RunImage(pixels, format, height, width);
}

// ---- outputs -------------------------------------------------------------------------------

int32_t QnnSession2::findLastOutput(const char* name) const {
  const QnnGraphInfo* graph = graph0();
  if (graph == nullptr || graph->outputTensors == nullptr || graph->numOutputTensors == 0) {
    return -1;
  }
  if (name == nullptr || name[0] == '\0') return 0;
  int32_t found = -1;
  for (uint32_t i = 0; i < graph->numOutputTensors; ++i) {
    const char* own = graph->outputTensors[i].name;
    if (own != nullptr && std::strcmp(own, name) == 0) found = static_cast<int32_t>(i);
  }
  return found;
}

int32_t QnnSession2::GetOutputCount() const {
  if (!ready()) return 0;
  const QnnGraphInfo* graph = graph0();
  if (graph == nullptr || graph->outputTensors == nullptr) return 0;
  return static_cast<int32_t>(graph->numOutputTensors);
}

const char* QnnSession2::GetOutputName(int32_t index) const {
  if (index < 0 || index >= GetOutputCount()) return "";
  const char* name = graph0()->outputTensors[index].name;
  return name != nullptr ? name : "";
}

Shape4 QnnSession2::GetOutputDims(int32_t index) const {
  if (index < 0 || index >= GetOutputCount()) return Shape4();
  int32_t n = 0, c = 0, h = 0, w = 0;
  qnnTensorDimsWithBatch(&graph0()->outputTensors[index], n, c, h, w, m_nInputBatch);
  if (w == 1) {
    if (h == 1) return {n, 1, 1, c};
    return {n, 1, c, h};
  }
  return {n, c, h, w};
}

OutputBlob QnnSession2::GetOutputDesc(const char* name) {
  TimeProfile watch;
  watch.start();
  // Outputs are not read while a background execution may still write them.
  if (!ready() || m_execThread.joinable()) return OutputBlob();
  QnnSession2State& s = *m_pState;
  const int32_t index = findLastOutput(name);
  if (index < 0 || static_cast<size_t>(index) >= s.outputBuffers.size()) return OutputBlob();
  const QnnTensorV1& tensor = graph0()->outputTensors[index];
  const uint32_t* d = tensor.dimensions;
  if (d == nullptr) return OutputBlob();
  const int32_t batch = m_nInputBatch;
  int32_t n = 0, h = 0, w = 0, c = 0;
  switch (tensor.rank) {
    case 1:
      n = 1, h = 1, w = batch, c = 1;
      break;
    case 2:
      n = 1, h = batch, w = static_cast<int32_t>(d[1]), c = 1;
      break;
    case 3:
      n = 1, h = batch, w = static_cast<int32_t>(d[1]), c = static_cast<int32_t>(d[2]);
      break;
    case 4:
      n = batch, h = static_cast<int32_t>(d[1]), w = static_cast<int32_t>(d[2]),
      c = static_cast<int32_t>(d[3]);
      break;
    default:
      return OutputBlob();
  }
  const int64_t count = static_cast<int64_t>(n) * h * w * c;
  if (count <= 0) return OutputBlob();
  const QnnSharedBuffer& buffer = s.outputBuffers[index];
  const uint32_t type = tensor.dataType;
  if (type == kFixed8 || type == kFixed16) {
    if (tensor.quantizeParams.encoding == kPerAxis) {
      LVNET_LOGE("UNSUPPOTED PER-CHANNEL");
      return OutputBlob();
    }
    if (tensor.quantizeParams.encoding != kScaleOffset) return OutputBlob();
  } else if (type != kFloat32) {
    LVNET_LOGE("Datatype not supported yet! %x", type);
    return OutputBlob();
  }
  // The float store is kept per name and grown when a larger batch needs more.
  float* data = QnnOutputValues(type, buffer.empty() ? nullptr : buffer.data(),
                                buffer.byteSize(), n, h, w, c,
                                tensor.quantizeParams.data.scaleOffset.scale,
                                tensor.quantizeParams.data.scaleOffset.offset, s.outputFloats,
                                tensor.name);
  if (data == nullptr) return OutputBlob();
  QnnDescribeOutputShape(batch, n, c, h, w);
  OutputBlob blob;
  blob.n = n;
  blob.c = c;
  blob.h = h;
  blob.w = w;
  blob.data = data;
  const float elapsed = watch.elapsedMs();
  if (m_nOutputCount == 0) m_fFirstOutputTime = elapsed;
  ++m_nOutputCount;
  m_fTotalOutputTime += elapsed;
  return blob;
}

Tensor QnnSession2::GetOutputTensor(const char* name) {
  const OutputBlob blob = GetOutputDesc(name);
  return Tensor(blob.n, blob.c, blob.h, blob.w, blob.data);
}

Mat QnnSession2::GetOutputMat(const char* name, float* offset, float* scale) {
  if (!ready() || m_execThread.joinable()) return Mat();
  const int32_t index = findLastOutput(name);
  if (index < 0 || static_cast<size_t>(index) >= m_pState->outputBuffers.size()) return Mat();
  const QnnTensorV1& tensor = graph0()->outputTensors[index];
  switch (tensor.dataType) {
    case kFixed8:
    case kFixed16:
      if (tensor.quantizeParams.encoding == kPerAxis) {
        LVNET_LOGE("UNSUPPOTED PER-CHANNEL");
        return Mat();
      }
      if (tensor.quantizeParams.encoding != kScaleOffset) return Mat();
      if (offset != nullptr) {
        *offset = static_cast<float>(tensor.quantizeParams.data.scaleOffset.offset);
      }
      if (scale != nullptr) *scale = tensor.quantizeParams.data.scaleOffset.scale;
      return m_pState->outputBuffers[index].mat();
    case kFloat32:
      LVNET_LOGE("UNSUPPOTED Float");
      return Mat();
    default:
      LVNET_LOGE("Datatype not supported yet! %x", tensor.dataType);
      return Mat();
  }
}

}  // namespace LVNet
