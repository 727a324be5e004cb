// The first-generation session's run side: tensor records and buffers, input 0 prepared from
// the caller's image, graph 0 executed in place or on the execution thread, and the outputs.

#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnConvert.h"
#include "lvnet/backends/qnn/QnnSession1.h"
#include "lvnet/backends/qnn/QnnSessionCommon.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

// Carries a batch of images through graph 0. InitWithSize and SetBatch take shapes from the
// graph's own tensors and bind buffers to the session's records; Infer then adapts the image,
// fills input 0 in prepareInput, replaces output buffers that are too small, refreshes the record
// dimensions and executes. The library reads the records, not the buffer objects, so a replaced
// buffer has to pass through bindBuffer before the next execution. Initialisation comes before
// Infer, and after an asynchronous run Wait must join the thread before GetOutputDesc or
// GetOutputMat give a result.
constexpr int32_t kNotLoaded = -1004;
constexpr int32_t kNeedsModelSize = kErrorBadInitOptions;  // -1005
constexpr int32_t kUnsupportedType = -1008;
constexpr int32_t kBadBatch = -1010;
constexpr int32_t kNoOutput = -1011;
constexpr int32_t kNoBuffer = -1012;
constexpr int32_t kEmptyImage = -1013;
constexpr int32_t kNoMemory = -1016;
constexpr int32_t kExecutionFailed = -160011;
constexpr int32_t kBatchNotMultiple = -160018;

// Codes for the log only: no method here returns them, and logging one does not by itself end a
// run.
constexpr int32_t kWarnDeviceCopy = -1000004;
constexpr int32_t kWarnRequantised = -1000005;
constexpr int32_t kWarnBatch = -1000006;

constexpr uint32_t kFloat32 = QNN_DATA_TYPE_FLOAT_32;
constexpr uint32_t kFixed8 = QNN_DATA_TYPE_UFIXED_POINT_8;
constexpr uint32_t kFixed16 = QNN_DATA_TYPE_UFIXED_POINT_16;
// Values of a tensor's encoding field. The outputs are read with one scale and offset for the
// whole tensor, so per-axis outputs are refused.
constexpr uint32_t kScaleOffset = 0;
constexpr uint32_t kPerAxis = 1;

// Bytes of one element; 0 (with the error) for a type this session does not run.
int32_t elementSize(uint32_t dataType) {
  switch (dataType) {
    case kFloat32:
      return 4;
    case kFixed8:
      return 1;
    case kFixed16:
      return 2;
    default:
      LVNET_LOGE("Datatype not supported yet! 0X%x", dataType);
      return 0;
  }
}

// memType tells the library which member of memory to read, so both are set together. A registered
// handle is preferred; without one the record carries the plain pointer and its size. The record
// does not own the memory: the buffer must outlive every execution that uses it.
void bindBuffer(const QnnSharedBuffer1& buffer, QnnTensor1& record) {
  if (buffer.memHandle() != nullptr) {
    record.memType = QNN_TENSOR_MEM_HANDLE;
    record.memory.memHandle = buffer.memHandle();
  } else {
    record.memType = QNN_TENSOR_MEM_CLIENT_BUFFER;
    record.memory.clientBuffer.data = buffer.data();
    record.memory.clientBuffer.dataSize = static_cast<uint32_t>(buffer.byteSize());
    record.memory.clientBuffer.reserved0 = 0;
  }
}

// A buffer of a record's shape: pixels of `channels` elements of elemBytes each.
QnnSharedBuffer1 shapedBuffer(int32_t batch, int32_t height, int32_t width, int32_t channels,
                              int32_t elemBytes, int32_t memType) {
  if (elemBytes == 4) {
    return QnnSharedBuffer1(batch, height, width, channels, channels, ELEM_32F, memType);
  }
  return QnnSharedBuffer1(batch, height, width, channels, channels,
                          elemBytes == 2 ? ELEM_16U : ELEM_8U, memType);
}

// The pixel format of an output buffer by channels and element size; MAT_NONE for a layout
// that needs the shaped form.
MatFormat outputFormat(int32_t channels, int32_t elemBytes) {
  if (elemBytes == 1) {
    switch (channels) {
      case 1:
        return MAT_GRAY;
      case 2:
        return MAT_8UC2;
      case 3:
        return MAT_RGB;
      case 4:
        return MAT_RGBA;
      default:
        return MAT_NONE;
    }
  }
  if (elemBytes == 2) {
    switch (channels) {
      case 1:
        return MAT_16UC1;
      case 2:
        return MAT_16UC2;
      case 3:
        return MAT_16UC3;
      case 4:
        return MAT_16UC4;
      default:
        return MAT_NONE;
    }
  }
  // Four-byte elements have no pixel format here, so float outputs take the shaped form.
  return MAT_NONE;
}

// The first factor is widened so the whole product is computed in 64 bits: 8 x 32 x 4096 x 4096 is
// 4294967296, which would not fit in 32.
int64_t shapeCount(const Shape4& s) {
  return static_cast<int64_t>(s.n) * s.c * s.h * s.w;
}

}  // namespace

// ---- records -------------------------------------------------------------------------------

Shape4 QnnSession1::tensorShape(const QnnTensor1& tensor, int32_t batchOverride) {
  // Dimensions are read channels-last and returned channels-first: [1, 224, 224, 3] becomes n 1, c
  // 3, h 224, w 224, and a rank 3 [56, 56, 2] becomes n 1, c 2, h 56, w 56. Null dimensions or
  // another rank give the default shape, to which the batch override is not applied.
  Shape4 s;
  const uint32_t* d = tensor.currentDimensions;
  if (d == nullptr) return s;
  switch (tensor.rank) {
    case 1:
      s = {1, 1, 1, static_cast<int32_t>(d[0])};
      break;
    case 2:
      s = {1, 1, static_cast<int32_t>(d[0]), static_cast<int32_t>(d[1])};
      break;
    case 3:
      s = {1, static_cast<int32_t>(d[2]), static_cast<int32_t>(d[0]),
           static_cast<int32_t>(d[1])};
      break;
    case 4:
      s = {static_cast<int32_t>(d[0]), static_cast<int32_t>(d[3]), static_cast<int32_t>(d[1]),
           static_cast<int32_t>(d[2])};
      break;
    default:
      return s;
  }
  // Applies below rank 4 too, where the batch would otherwise be 1.
  if (batchOverride > 0) s.n = batchOverride;
  return s;
}

// Allocates each record array once and keeps it, so the bound memory survives later calls. calloc
// matters: refreshRecord frees and compares the fields of a new record, which must start as null
// pointers and rank 0. The array lengths come from the current graph, so the records have to be
// freed before another graph list replaces it.
bool QnnSession1::ensureRecords() {
  if (m_ppGraphs == nullptr || m_nGraphCount == 0 || m_ppGraphs[0] == nullptr) return false;
  const QnnGraphInfo1& graph = *m_ppGraphs[0];
  if (m_pInputTensors == nullptr && graph.numInputTensors > 0) {
    m_pInputTensors =
        static_cast<QnnTensor1*>(std::calloc(graph.numInputTensors, sizeof(QnnTensor1)));
  }
  if (m_pOutputTensors == nullptr && graph.numOutputTensors > 0) {
    m_pOutputTensors =
        static_cast<QnnTensor1*>(std::calloc(graph.numOutputTensors, sizeof(QnnTensor1)));
  }
  return (graph.numInputTensors == 0 || m_pInputTensors != nullptr) &&
         (graph.numOutputTensors == 0 || m_pOutputTensors != nullptr);
}

namespace {

// One record from its wrapper: everything but the memory, dimension arrays copied into the
// record's own (reallocated when the rank changed).
bool refreshRecord(const QnnTensor1& from, QnnTensor1& to, int32_t batch) {
  if (to.rank != from.rank || to.maxDimensions == nullptr || to.currentDimensions == nullptr) {
    std::free(to.maxDimensions);
    std::free(to.currentDimensions);
    to.maxDimensions = nullptr;
    to.currentDimensions = nullptr;
    // Set before the allocations so that a failure leaves a rank that differs from the source's;
    // the next refresh then frees whatever was allocated and tries again.
    to.rank = 0;
    if (from.rank > 0) {
      to.maxDimensions = static_cast<uint32_t*>(std::calloc(from.rank, sizeof(uint32_t)));
      to.currentDimensions = static_cast<uint32_t*>(std::calloc(from.rank, sizeof(uint32_t)));
      if (to.maxDimensions == nullptr || to.currentDimensions == nullptr) return false;
    }
  }
  to.id = from.id;
  to.type = from.type;
  to.dataFormat = from.dataFormat;
  to.dataType = from.dataType;
  to.encodingDefinition = from.encodingDefinition;
  to.encoding = from.encoding;
  to.quant = from.quant;
  to.rank = from.rank;
  for (uint32_t d = 0; d < from.rank; ++d) {
    to.maxDimensions[d] = from.maxDimensions != nullptr ? from.maxDimensions[d] : 0;
    to.currentDimensions[d] = from.currentDimensions != nullptr ? from.currentDimensions[d] : 0;
  }
  // Written after the copy, which would otherwise restore the model's batch: [1, 224, 224, 3] with
  // batch 4 becomes [4, 224, 224, 3]. Batch 0 leaves the model's dimensions.
  if (batch > 0 && from.rank > 0) {
    to.maxDimensions[0] = static_cast<uint32_t>(batch);
    to.currentDimensions[0] = static_cast<uint32_t>(batch);
  }
  return true;
}

}  // namespace

bool QnnSession1::refreshRecords(int32_t batch) {
  if (!ensureRecords()) return false;
  const QnnGraphInfo1& graph = *m_ppGraphs[0];
  bool ok = true;
  for (uint32_t i = 0; i < graph.numInputTensors; ++i) {
    // The call stands before && so that the remaining records are still refreshed after one has
    // failed.
    ok = refreshRecord(graph.inputTensors[i].tensor, m_pInputTensors[i], batch) && ok;
  }
  for (uint32_t i = 0; i < graph.numOutputTensors; ++i) {
    ok = refreshRecord(graph.outputTensors[i].tensor, m_pOutputTensors[i], batch) && ok;
  }
  return ok;
}

// ---- initialisation and binding ------------------------------------------------------------

int32_t QnnSession1::InitWithSize(int32_t width, int32_t height) {
  if (!ready()) return m_nRuntimeStatus;
  TimeProfile watch;
  watch.start();
  // The input size is fixed by the model, so a request is accepted only when width or height is 0.
  // The product is taken in 64 bits so that a large size cannot wrap round to 0.
  if (static_cast<int64_t>(width) * height != 0) return kNeedsModelSize;
  // The buffers and records rebuilt below may still be in use by an asynchronous run.
  if (m_execThread.joinable()) m_execThread.join();
  if (!ensureRecords()) return kNotLoaded;
  const QnnGraphInfo1& graph = *m_ppGraphs[0];
  if (graph.numInputTensors != 1) LogInfo("Unsuppoted multi-input");
  if (graph.numInputTensors == 0) return kNotLoaded;

  // Read from the graph rather than from the session's record, whose dimensions may hold the batch
  // of an earlier run. This also takes the session back to the model's batch.
  const Shape4 input = tensorShape(graph.inputTensors[0].tensor, 0);
  m_nInputBatch = input.n;
  m_nInputChannels = input.c;
  m_nInputHeight = input.h;
  m_nInputWidth = input.w;
  m_nModelBatch = input.n;

  try {
    m_inputBuffers.resize(graph.numInputTensors);
    m_outputBuffers.resize(graph.numOutputTensors);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  // A caller's image left bound from an earlier run is never written into.
  if (m_bInputIsImage) m_inputBuffers[0].release();
  m_bInputIsImage = false;
  const bool external = m_pShared != nullptr && m_pShared->HasSharedMemory();
  // Input 0 is left out: its buffer depends on the image's memory kind and is made by prepareInput
  // during Infer.
  for (uint32_t i = 1; i < graph.numInputTensors; ++i) {
    const QnnTensor1& tensor = graph.inputTensors[i].tensor;
    const int32_t elemBytes = elementSize(tensor.dataType);
    const Shape4 s = tensorShape(tensor, 0);
    QnnSharedBuffer1& buffer = m_inputBuffers[i];
    // Any pixel of four bytes can live in an RGBA image, whatever its elements are: four 8-bit
    // channels, two 16-bit ones or a single float. A batch above 1 goes to the shaped form.
    if (s.c * elemBytes == 4 && s.n == 1) {
      buffer = QnnSharedBuffer1(s.n, s.h, s.w, MAT_RGBA, external ? 11 : 9);
    }
    // Reached when the RGBA form does not apply or could not be made; a buffer kept from an
    // earlier initialisation is used again. Plain CPU memory is the last resort before kNoBuffer.
    if (buffer.empty()) buffer = shapedBuffer(s.n, s.h, s.w, s.c, elemBytes, MEM_RPCMEM);
    if (buffer.empty()) buffer = shapedBuffer(s.n, s.h, s.w, s.c, elemBytes, MEM_CPU);
    if (buffer.empty()) return kNoBuffer;
    bindBuffer(buffer, m_pInputTensors[i]);
  }

  noteVendorCall(kQnnCallFamily1, 32);
  // Outputs go into shared memory only when the API minor version, the library flavour and the
  // function at position 32 all allow it; otherwise the loop below uses CPU memory.
  const bool bindInDevice = m_nApiMinor > 4 && m_nLibraryFlavour > 2 &&
                            m_table.get<32>() != nullptr;
  for (uint32_t i = 0; i < graph.numOutputTensors; ++i) {
    if (bindInDevice) bindOutputAt(i, external ? 11 : MEM_RPCMEM);
    // Serves both as the fallback for a failed shared buffer and as the normal path without one.
    // An output that already has a buffer keeps it.
    if (m_outputBuffers[i].empty()) bindOutputAt(i, MEM_CPU);
  }
  // Fills in everything but the memory bound above, with the model's own batch in the dimensions.
  refreshRecords(0);
  // Only the first initialisation that measures a time above 0 is recorded.
  if (!(m_fInitTime.load() > 0.0f)) m_fInitTime = watch.elapsedMs();
  return kStatusOk;
}

int32_t QnnSession1::SetBatch(int32_t batch) {
  if (!ready()) return m_nRuntimeStatus;
  if (batch < 0) return kBadBatch;
  // The records and buffers an outstanding execution reads are not changed under it.
  if (m_execThread.joinable()) m_execThread.join();
  if (!ensureRecords()) return kNotLoaded;
  const QnnGraphInfo1& graph = *m_ppGraphs[0];
  if (graph.numInputTensors != 1) LogInfo("Unsuppoted multi-input");
  if (graph.numInputTensors == 0) return kNotLoaded;

  const QnnTensor1& first = graph.inputTensors[0].tensor;
  if (batch != 0) {
    const Shape4 own = tensorShape(first, 0);
    const Shape4 s = tensorShape(first, batch);
    // The graph's own batch is the unit: with a model batch of 2, a session batch of 4 is accepted
    // and 3 is refused. A model batch of -1 takes any batch, and 0 is refused before it could be
    // used as a divisor.
    m_nModelBatch = own.n;
    if (m_nModelBatch == 0 || (m_nModelBatch != -1 && batch % m_nModelBatch != 0)) {
      return kBatchNotMultiple;
    }
    m_nInputBatch = s.n;
    m_nInputChannels = s.c;
    m_nInputHeight = s.h;
    m_nInputWidth = s.w;
  } else {
    const Shape4 s = tensorShape(first, 0);
    m_nInputBatch = s.n;
    m_nInputChannels = s.c;
    m_nInputHeight = s.h;
    m_nInputWidth = s.w;
    m_nModelBatch = s.n;
  }

  try {
    m_inputBuffers.resize(graph.numInputTensors);
    m_outputBuffers.resize(graph.numOutputTensors);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  // Only the inputs after the first are rebuilt here. Input 0 and the outputs are checked against
  // the new batch by the next Infer, which replaces those that are too small.
  for (uint32_t i = 1; i < graph.numInputTensors; ++i) {
    const QnnTensor1& tensor = graph.inputTensors[i].tensor;
    const int32_t elemBytes = elementSize(tensor.dataType);
    const Shape4 s = tensorShape(tensor, m_nInputBatch);
    const bool pixels = s.c == 4 && elemBytes == 1 && s.n == 1;
    QnnSharedBuffer1& buffer = m_inputBuffers[i];
    // Dropped even if it would be large enough, so that the new buffer has exactly the shape of
    // this batch.
    buffer.release();
    // The order is RGBA in kind 9, shaped RPC memory, RGBA in CPU memory, then shaped CPU memory.
    // Each step runs only if the ones before it left the buffer empty.
    if (pixels) buffer = QnnSharedBuffer1(1, s.h, s.w, MAT_RGBA, 9);
    if (buffer.empty()) buffer = shapedBuffer(s.n, s.h, s.w, s.c, elemBytes, MEM_RPCMEM);
    if (buffer.empty() && pixels) buffer = QnnSharedBuffer1(1, s.h, s.w, MAT_RGBA, MEM_CPU);
    if (buffer.empty()) buffer = shapedBuffer(s.n, s.h, s.w, s.c, elemBytes, MEM_CPU);
    if (buffer.empty()) return kNoBuffer;
    bindBuffer(buffer, m_pInputTensors[i]);
  }
  refreshRecords(m_nInputBatch);
  return kStatusOk;
}

// Returns an index into graph 0's outputs, or -1 when there is no graph, no output or no such
// name. With last set the search runs to the end and keeps the final match; otherwise it stops at
// the first.
int32_t QnnSession1::findOutput(const char* name, bool last) const {
  if (m_ppGraphs == nullptr || m_nGraphCount == 0 || m_ppGraphs[0] == nullptr) return -1;
  const QnnGraphInfo1& graph = *m_ppGraphs[0];
  if (graph.numOutputTensors == 0 || graph.outputTensors == nullptr) return -1;
  if (name == nullptr || name[0] == '\0') return 0;
  int32_t found = -1;
  for (uint32_t i = 0; i < graph.numOutputTensors; ++i) {
    const char* own = graph.outputTensors[i].name;
    if (own != nullptr && std::strcmp(own, name) == 0) {
      found = static_cast<int32_t>(i);
      if (!last) break;
    }
  }
  return found;
}

int32_t QnnSession1::BindOutput(const char* name, int32_t memType) {
  // The buffer an outstanding execution writes is not replaced under it.
  if (m_execThread.joinable()) m_execThread.join();
  const int32_t index = findOutput(name, false);
  if (index < 0) return kNoOutput;
  return bindOutputAt(static_cast<uint32_t>(index), memType);
}

int32_t QnnSession1::bindOutputAt(uint32_t index, int32_t memType) {
  if (!ensureRecords()) return kNoOutput;
  const QnnGraphInfo1& graph = *m_ppGraphs[0];
  if (index >= graph.numOutputTensors) return kNoOutput;
  // BindOutput may be called before initialisation, when the list is still empty.
  if (m_outputBuffers.size() < graph.numOutputTensors) {
    try {
      m_outputBuffers.resize(graph.numOutputTensors);
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
  }
  const QnnTensor1& tensor = graph.outputTensors[index].tensor;
  const int32_t batch = m_nInputBatch;
  const Shape4 s = tensorShape(tensor, batch);
  const int32_t elemBytes = elementSize(tensor.dataType);
  int32_t channels = s.c;
  int32_t height = s.h;
  int32_t width = s.w;
  // Folds shapes with a side of 1 so that more of them fit a pixel format; at most one branch
  // applies and the element count stays the same. A [1, 1, 8, 2] output arrives as c 2, h 1, w 8
  // and becomes 8 rows of 2 single-channel pixels, which is MAT_GRAY for 8-bit elements. A [1,
  // 1000] output becomes one pixel of 1000 channels and takes the shaped form.
  if (channels == 1 && height != 1 && width == 1) {
    channels = height;
    height = 1;
  } else if (channels == 1 && height == 1 && width != 1) {
    channels = width;
    width = 1;
  } else if (channels != 1 && height == 1 && width != 1) {
    height = width;
    width = channels;
    channels = 1;
  } else if (channels != 1 && height != 1 && width == 1) {
    width = channels;
    channels = 1;
  }
  QnnSharedBuffer1& buffer = m_outputBuffers[index];
  const MatFormat format = outputFormat(channels, elemBytes);
  if (format != MAT_NONE) {
    buffer = QnnSharedBuffer1(batch, height, width, format, memType);
  } else {
    // Float elements take four bytes each whatever the layout.
    buffer = shapedBuffer(batch, height, width, channels, elemBytes, memType);
  }
  if (buffer.empty()) return kNoBuffer;
  bindBuffer(buffer, m_pOutputTensors[index]);
  return kStatusOk;
}

// ---- running -------------------------------------------------------------------------------

int32_t QnnSession1::ensureInputBuffer(int32_t memType, ElemType elemType,
                                       int32_t allocChannels) {
  const int32_t elemBytes = elemType == ELEM_32F ? 4 : elemType == ELEM_16U ? 2 : 1;
  // Computed for the session batch, not for the images of this run, so one buffer serves every run
  // of that batch: 2 images of 224 x 224 x 3 bytes need 301056.
  const int64_t needed = static_cast<int64_t>(m_nInputBatch) * m_nInputHeight * m_nInputWidth *
                         m_nInputChannels * elemBytes;
  QnnSharedBuffer1& buffer = m_inputBuffers[0];
  // An image bound by an earlier run is let go first, because the conversions write into this
  // buffer. A buffer of the session's own is kept as long as it is large enough.
  if (m_bInputIsImage || buffer.byteSize() < needed) {
    buffer.release();
    m_bInputIsImage = false;
  }
  if (buffer.empty()) {
    buffer = QnnSharedBuffer1(m_nInputBatch, m_nInputHeight, m_nInputWidth, m_nInputChannels,
                              allocChannels, elemType, memType);
    // The kind comes from the caller's image; if no buffer of that kind can be made, CPU memory is
    // used instead.
    if (buffer.empty() && memType != MEM_CPU) {
      buffer = QnnSharedBuffer1(m_nInputBatch, m_nInputHeight, m_nInputWidth,
                                m_nInputChannels, allocChannels, elemType, MEM_CPU);
    }
    if (buffer.empty() || buffer.byteSize() < needed) {
      buffer.release();
      return kNoBuffer;
    }
  }
  // Repeated even when the buffer was kept, so the record is certain to describe the current one.
  bindBuffer(buffer, m_pInputTensors[0]);
  return kStatusOk;
}

int32_t QnnSession1::prepareInput(const Mat& image, const float mean[3], const float scale[3],
                                  int32_t imageBatch, int32_t paddedBatch) {
  // Chooses among three ways to fill input 0: bind the image itself, convert its rows straight
  // into the buffer, or normalise to floats and then quantise. The model's data type decides
  // first, then whether mean and scale are the same for all channels. On success the first
  // imageBatch images are in place, with padding up to paddedBatch, and the record is bound.
  const QnnTensor1& tensor = m_ppGraphs[0]->inputTensors[0].tensor;
  const int32_t channels = m_nInputChannels;
  const int32_t height = m_nInputHeight;
  const int32_t width = m_nInputWidth;
  const int64_t pixels = static_cast<int64_t>(height) * width;
  const int64_t values = pixels * channels;
  const float modelScale = tensor.quant.scaleOffset.scale;
  const int32_t modelOffset = tensor.quant.scaleOffset.offset;
  const int32_t imageKind = image.memType();
  if (m_inputBuffers.empty()) return kNoBuffer;
  if (channels != 1 && channels != 3 && channels != 4) return kUnsupportedType;

  QnnImageLayout layout;
  if (!QnnImageLayoutOf(image, height, width, imageBatch, layout)) return kEmptyImage;
  const int32_t srcChannels = static_cast<int32_t>(layout.pixelBytes);

  // Runs a row conversion over every row of every image into input 0's images.
  auto eachRow = [&](int64_t elemBytes, const auto& convert) {
    QnnEachImageRow(layout, imageBatch, height,
                    static_cast<int64_t>(width) * channels * elemBytes, m_inputBuffers[0].data(),
                    convert);
  };
  // Called after the real images are written; values * elemBytes is the size of one image, from
  // which the position of the padding follows. With 6 images and a padded batch of 8, images 6 and
  // 7 are filled.
  auto pad = [&](int64_t elemBytes) {
    QnnFillPaddingImages(m_inputBuffers[0].data(), values * elemBytes, imageBatch, paddedBatch);
  };
  // The normalised floats of every value into a temporary of the session batch.
  std::vector<float> floats;
  auto normalise = [&]() -> bool {
    return QnnNormaliseImages(layout, imageBatch, m_nInputBatch, height, width, channels, mean,
                              scale, floats);
  };

  switch (tensor.dataType) {
    case kFloat32: {
      // Asks for byte elements with four times the channels, so that each value has room for a
      // float: 3 channels give 12 bytes a pixel, the same step eachRow uses.
      const int32_t made = ensureInputBuffer(imageKind, ELEM_8U, channels * 4);
      if (made != kStatusOk) return made;
      eachRow(4, [&](const uint8_t* src, uint8_t* dst) {
        QnnPixelsToFloat(src, srcChannels, width, channels, mean, scale,
                         reinterpret_cast<float*>(dst));
      });
      pad(4);
      m_nQuantizedInput = 0;
      return kStatusOk;
    }
    case kFixed8: {
      if (QnnIsUniform(mean, scale)) {
        // One mean and one scale for all channels let a single map take pixel values directly to
        // the model's fixed-point values, without floats in between.
        const QnnUniformMap map = QnnUniformMap8(modelScale, modelOffset, mean[0], scale[0]);
        const bool exact = QnnIsExactMatch(map);
        // The image can serve as input 0 unchanged only if no value, channel count or row spacing
        // has to be altered and no padding images are needed, since nothing may be written into
        // it.
        if (exact && image.channels() == channels && imageBatch == paddedBatch &&
            layout.dense) {
          QnnSharedBuffer1& buffer = m_inputBuffers[0];
          // An image that is already bound, recognised by its descriptor and data pointer, is not
          // wrapped a second time. This spares repeated runs on the same image the cost of a new
          // wrapper.
          if (!(m_bInputIsImage && buffer.fd() == image.fd() && buffer.data() == image.data())) {
            QnnSharedBuffer1 wrapped(image);
            if (!wrapped.empty()) {
              buffer = std::move(wrapped);
              m_bInputIsImage = true;
            }
          }
          if (m_bInputIsImage) {
            // The library now reads the image's own memory, so during an asynchronous run the
            // pixels must stay valid and unchanged until Wait.
            bindBuffer(buffer, m_pInputTensors[0]);
            return kStatusOk;
          }
        }
        LVNET_WARN_CODE_ONCE(kWarnRequantised);
        const int32_t made = ensureInputBuffer(imageKind, ELEM_8U, channels);
        if (made != kStatusOk) return made;
        // Declared outside the branch because layout refers to its pixels after the copy, so it
        // must live until the rows are converted. eachRow captures layout by reference and so
        // picks up the replacement.
        Mat cpu;
        if (IsMemTypeCompatible(imageKind, MEM_DEVICE)) {
          LVNET_WARN_CODE_ONCE(kWarnDeviceCopy);
          if (!QnnCopyImagesToHost(image, imageBatch, height, width, height, width, layout, cpu)) {
            return kNoMemory;
          }
        }
        // The values already match but the image could not be bound, so the pixels are only
        // copied, with the channel count adjusted where it differs.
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
      LVNET_WARN_CODE_ONCE(kWarnRequantised);
      const int32_t made = ensureInputBuffer(imageKind, ELEM_8U, channels);
      if (made != kStatusOk) return made;
      // Different means or scales per channel rule out a single map, so the values pass through a
      // temporary of floats before they are quantised.
      if (!normalise()) return kNoMemory;
      QnnFloatToFixed8(floats.data(), imageBatch * values, modelScale, modelOffset,
                       m_inputBuffers[0].data());
      pad(1);
      return kStatusOk;
    }
    case kFixed16: {
      // A 16-bit input is always converted, because the image's one-byte values cannot be bound as
      // two-byte elements.
      const int32_t made = ensureInputBuffer(imageKind, ELEM_16U, channels);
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
                          reinterpret_cast<uint16_t*>(m_inputBuffers[0].data()));
      }
      pad(2);
      m_nQuantizedInput = 1;
      return kStatusOk;
    }
    default:
      LogInfo("Datatype not supported yet! %x", tensor.dataType);
      return kUnsupportedType;
  }
}

int32_t QnnSession1::Infer(const Mat& image, const float mean[3], const float scale[3],
                           bool synchronous) {
  if (!ready()) return m_nRuntimeStatus;
  if (image.empty() || mean == nullptr || scale == nullptr) return kEmptyImage;
  TimeProfile watch;
  watch.start();
  // Waits for a load started in the background, so that its result and the graphs can be read. A
  // failed load is returned here instead of running.
  if (m_loadThread.joinable()) m_loadThread.join();
  const int32_t loaded = m_nLoadResult.load();
  if (loaded != kStatusOk) return loaded;
  // The buffers an outstanding execution reads are not rewritten under it.
  if (m_execThread.joinable()) m_execThread.join();
  if (m_ppGraphs == nullptr || m_nGraphCount == 0 || m_ppGraphs[0] == nullptr ||
      m_ppGraphs[0]->numInputTensors == 0 || m_pInputTensors == nullptr ||
      m_inputBuffers.empty()) {
    return kNotLoaded;
  }

  // A local Mat, so that adaptation to the model's size and channels can replace it while the
  // caller's image object stays as it is.
  Mat input = image;
  static QnnAdaptationWarnings warned;
  const int32_t adapted =
      QnnAdaptInputImage(input, m_nInputHeight, m_nInputWidth, m_nInputChannels, warned);
  if (adapted != kStatusOk) return adapted;

  const int32_t imageBatch = input.batch();
  const int32_t modelBatch = m_nModelBatch > 0 ? m_nModelBatch : 1;
  if (imageBatch > m_nInputBatch || imageBatch % modelBatch != 0) LogWarningCode(kWarnBatch);
  // Input 0 holds the session batch: more images than that are refused, not written past it.
  if (imageBatch > m_nInputBatch || imageBatch <= 0) return kBadBatch;
  // Rounds up to whole model batches: 6 images with a model batch of 4 give (6 + 3) / 4 * 4 = 8.
  // As the session batch is itself a multiple of the model's, the result does not exceed it.
  const int32_t paddedBatch = (imageBatch + modelBatch - 1) / modelBatch * modelBatch;

  const int32_t prepared = prepareInput(input, mean, scale, imageBatch, paddedBatch);
  if (prepared != kStatusOk) return prepared;

  const QnnGraphInfo1& graph = *m_ppGraphs[0];
  for (uint32_t i = 0; i < graph.numOutputTensors; ++i) {
    // A buffer made for a smaller batch than this run's is replaced, not written past.
    const QnnTensor1& tensor = graph.outputTensors[i].tensor;
    // After a change from batch 1 to 4, an output of 1000 floats needs 16000 bytes where its
    // buffer has 4000. The replacement is CPU memory of the session batch; a buffer from
    // BindOutput that is large enough stays.
    const int64_t needed =
        shapeCount(tensorShape(tensor, paddedBatch)) * elementSize(tensor.dataType);
    if (i >= m_outputBuffers.size() || m_outputBuffers[i].empty() ||
        m_outputBuffers[i].byteSize() < needed) {
      const int32_t bound = bindOutputAt(i, MEM_CPU);
      if (bound != kStatusOk) return bound;
    }
  }
  // The dimensions get the padded batch rather than the session batch, so the library runs only
  // the images prepared: 2 images in a session of 8, with a model batch of 2, run as 2.
  if (!refreshRecords(paddedBatch)) return kNoMemory;

  // Counted from the start of Infer, so it includes any wait for the load thread or an earlier
  // execution.
  const float preprocessMs = watch.elapsedMs();
  if (m_nPreprocessCount == 0) m_fFirstPreprocessTime = preprocessMs;
  ++m_nPreprocessCount;
  m_fTotalPreprocessTime += preprocessMs;

  // Voted again for each run, between the two stopwatches, so its cost appears in neither time.
  SetPerformanceMode(m_config.performanceMode);

  TimeProfile execution;
  execution.start();
  noteVendorCall(kQnnCallFamily1, 20);
  const auto execute = m_table.get<20>();
  if (execute == nullptr) return kExecutionFailed;
  if (synchronous) {
    noteVendorCall(kQnnCallFamily1, 20);
    if (execute(graph.graph, m_pInputTensors, graph.numInputTensors, m_pOutputTensors,
                graph.numOutputTensors, nullptr, nullptr) != 0) {
      return kExecutionFailed;
    }
  } else {
    // Cleared before the thread starts, so a result left by an earlier run cannot be taken for
    // this one's.
    m_nExecResult = 0;
    // The thread works on copies of the table, the handle and the pointers, and uses the session
    // only to store the result. The records and buffers behind the pointers are not copied, so
    // neither they nor the session may be freed before the thread is joined.
    const QnnFunctionTable1 table = m_table;
    QnnGraphHandle handle = graph.graph;
    QnnTensor1* inputs = m_pInputTensors;
    QnnTensor1* outputs = m_pOutputTensors;
    const uint32_t inputCount = graph.numInputTensors;
    const uint32_t outputCount = graph.numOutputTensors;
    try {
      m_execThread = std::thread([this, table, handle, inputs, inputCount, outputs,
                                  outputCount] {
        noteVendorCall(kQnnCallFamily1, 20);
        m_nExecResult = table.get<20>()(handle, inputs, inputCount, outputs, outputCount,
                                        nullptr, nullptr);
      });
    } catch (const std::system_error&) {
      return kExecutionFailed;
    }
  }
  // For an asynchronous run this covers only the start of the thread, not the execution.
  const float inferenceMs = execution.elapsedMs();
  if (m_nInferenceCount == 0) m_fFirstInferenceTime = inferenceMs;
  ++m_nInferenceCount;
  m_fTotalInferenceTime += inferenceMs;
  return kStatusOk;
}

int32_t QnnSession1::RunMat(const Mat& image, const float mean[3], const float scale[3]) {
  return Infer(image, mean, scale, true);
}

int32_t QnnSession1::RunImageNormalized(void* pixels, int32_t format, int32_t height,
                                        int32_t width, const float mean[3],
                                        const float scale[3]) {
  const Mat image(height, width, static_cast<MatFormat>(format), pixels);
  return Infer(image, mean, scale, true);
}

int32_t QnnSession1::RunImage(void* pixels, int32_t format, int32_t height, int32_t width) {
  // Mean 0 and scale 1 in every channel leave the pixel values as they are, and being uniform they
  // take the direct map for fixed-point inputs.
  static const float kMean[3] = {0.0f, 0.0f, 0.0f};
  static const float kScale[3] = {1.0f, 1.0f, 1.0f};
  return RunImageNormalized(pixels, format, height, width, kMean, kScale);
}

int32_t QnnSession1::RunPixels(void* pixels, int32_t format, int32_t height, int32_t width) {
  return RunImage(pixels, format, height, width);
}

// ---- outputs -------------------------------------------------------------------------------

int32_t QnnSession1::GetOutputCount() const {
  // The name and dimension getters rely on this check: a count of 0 makes every index out of
  // range, so they never touch a missing graph.
  if (!ready() || m_ppGraphs == nullptr || m_nGraphCount == 0 || m_ppGraphs[0] == nullptr) {
    return 0;
  }
  return static_cast<int32_t>(m_ppGraphs[0]->numOutputTensors);
}

std::string QnnSession1::GetOutputName(int32_t index) const {
  if (index < 0 || index >= GetOutputCount()) return std::string();
  const char* name = m_ppGraphs[0]->outputTensors[index].name;
  return name != nullptr ? std::string(name) : std::string();
}

Shape4 QnnSession1::GetOutputDims(int32_t index) const {
  if (index < 0 || index >= GetOutputCount()) return Shape4();
  const Shape4 s = tensorShape(m_ppGraphs[0]->outputTensors[index].tensor, m_nInputBatch);
  // A width of 1 is folded away: [1, 1, 1, 1000] is read as 1000 channels of one pixel and
  // returned as n 1, c 1, h 1, w 1000.
  if (s.w == 1) {
    if (s.h == 1) return {s.n, 1, 1, s.c};
    return {s.n, 1, s.c, s.h};
  }
  return s;
}

void QnnSession1::countOutputTime(float elapsedMs) {
  // The count decides which read was the first, because a measured time may itself be 0.
  if (m_nOutputCount == 0) m_fFirstOutputTime = elapsedMs;
  ++m_nOutputCount;
  m_fTotalOutputTime += elapsedMs;
}

OutputBlob QnnSession1::GetOutputDesc(const char* name) {
  TimeProfile watch;
  watch.start();
  // A thread stays joinable until it is joined, even when it has finished, so after an
  // asynchronous run this gives an empty blob until Wait has been called.
  if (!ready() || m_execThread.joinable()) return OutputBlob();
  const int32_t index = findOutput(name, true);
  if (index < 0 || static_cast<size_t>(index) >= m_outputBuffers.size()) return OutputBlob();
  const QnnTensorWrapper1& wrapper = m_ppGraphs[0]->outputTensors[index];
  // The record of the last run (its batch), else the graph's.
  const QnnTensor1& record = m_pOutputTensors != nullptr &&
                                     m_pOutputTensors[index].currentDimensions != nullptr
                                 ? m_pOutputTensors[index]
                                 : wrapper.tensor;
  const uint32_t* d = record.currentDimensions;
  if (d == nullptr) return OutputBlob();
  const int32_t batch = m_nInputBatch;
  int32_t n = 0, h = 0, w = 0, c = 0;
  // Below rank 4 the session batch becomes the height: [1, 1000] with batch 4 is read as h 4, w
  // 1000, or 4000 values. At rank 4 it is n, so [1, 56, 56, 2] with batch 1 gives 6272 values.
  switch (record.rank) {
    case 1:
      n = 1, h = 1, w = static_cast<int32_t>(d[0]), c = 1;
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
  // Multiplied in 64 bits; a dimension of 0 ends here with an empty blob.
  const int64_t count = static_cast<int64_t>(n) * h * w * c;
  if (count <= 0) return OutputBlob();
  const QnnSharedBuffer1& buffer = m_outputBuffers[index];
  const uint32_t type = wrapper.tensor.dataType;
  if (type == kFixed8 || type == kFixed16) {
    if (wrapper.tensor.encoding == kPerAxis) {
      LVNET_LOGE("UNSUPPOTED PER-CHANNEL");
      return OutputBlob();
    }
    if (wrapper.tensor.encoding != kScaleOffset) return OutputBlob();
  } else if (type != kFloat32) {
    LVNET_LOGE("Datatype not supported yet! %x", type);
    return OutputBlob();
  }
  // Fixed-point values are converted into the vector kept in m_outputFloats, so the pointer does
  // not belong to the caller and is valid only as long as that entry is unchanged.
  float* data = QnnOutputValues(type, buffer.empty() ? nullptr : buffer.data(),
                                buffer.byteSize(), n, h, w, c,
                                wrapper.tensor.quant.scaleOffset.scale,
                                wrapper.tensor.quant.scaleOffset.offset, m_outputFloats,
                                wrapper.name);
  if (data == nullptr) return OutputBlob();
  QnnDescribeOutputShape(batch, n, c, h, w);
  OutputBlob blob;
  blob.n = n;
  blob.c = c;
  blob.h = h;
  blob.w = w;
  blob.data = data;
  countOutputTime(watch.elapsedMs());
  return blob;
}

Tensor QnnSession1::GetOutputTensor(const char* name) {
  // A failed read arrives here as an all-zero blob, so the caller has to check the result before
  // using its data.
  const OutputBlob blob = GetOutputDesc(name);
  return Tensor(blob.n, blob.c, blob.h, blob.w, blob.data);
}

Mat QnnSession1::GetOutputMat(const char* name, float* offset, float* scale) {
  TimeProfile watch;
  watch.start();
  if (!ready() || m_execThread.joinable()) return Mat();
  const int32_t index = findOutput(name, true);
  if (index < 0 || static_cast<size_t>(index) >= m_outputBuffers.size()) return Mat();
  const QnnTensor1& tensor = m_ppGraphs[0]->outputTensors[index].tensor;
  switch (tensor.dataType) {
    case kFixed8:
    case kFixed16:
      if (tensor.encoding == kPerAxis) {
        LVNET_LOGE("UNSUPPOTED PER-CHANNEL");
        return Mat();
      }
      if (tensor.encoding != kScaleOffset) return Mat();
      // Written only when a fixed-point output is returned. On every other path the caller's
      // variables keep their old values, so an empty Mat means they must not be used.
      if (offset != nullptr) *offset = static_cast<float>(tensor.quant.scaleOffset.offset);
      if (scale != nullptr) *scale = tensor.quant.scaleOffset.scale;
      countOutputTime(watch.elapsedMs());
      return m_outputBuffers[index].mat();
    case kFloat32:
      LVNET_LOGE("UNSUPPOTED Float");
      return Mat();
    default:
      LVNET_LOGE("Datatype not supported yet! %x", tensor.dataType);
      return Mat();
  }
}

}  // namespace LVNet
