// The third session form's run side: buffers bound to graph 0's tensors, input 0 prepared
// from the caller's image in the input's data type, graph 0 executed in place or on the
// execution thread, and the outputs as descriptions, tensors and images.

#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnConvert.h"
#include "lvnet/backends/qnn/QnnSession3.h"
#include "lvnet/backends/qnn/QnnSessionCommon.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

// The family tag handed to noteVendorCall before a call into the QNN function table, next to the
// table slot that is about to be called.
constexpr int32_t kQnnFamily = 6;

// InitWithSize answers with this status when it is given a width and height whose product is not
// zero; the input size comes from graph 0 and is not chosen by the caller.
constexpr int32_t kNeedsModelSize = kErrorBadInitOptions;  // -1005
constexpr int32_t kUnsupportedType = -1008;
constexpr int32_t kBadBatch = -1010;
constexpr int32_t kNoOutput = -1011;
constexpr int32_t kNoBuffer = -1012;
constexpr int32_t kEmptyImage = -1013;
constexpr int32_t kNoMemory = -1016;
constexpr int32_t kNoGraph = -160008;
constexpr int32_t kExecutionFailed = -160011;
constexpr int32_t kBatchNotMultiple = -160018;
// Kept apart from kExecutionFailed so that a caller can tell the two outcomes apart: an execution
// answer equal to kExecutionNotRun becomes this status, and another non-zero answer becomes
// kExecutionFailed. Infer does the mapping for a synchronous run, Wait for a posted one.
constexpr int32_t kExecutionRefused = -160022;

// The execution answer that stands for a graph the accelerator could not run now.
constexpr uint32_t kExecutionNotRun = 6033;

// The kWarn codes are only logged. They are not returned, so a run that logs one can still end in
// kStatusOk.
constexpr int32_t kWarnDeviceCopy = -1000004;
constexpr int32_t kWarnRequantised = -1000005;
constexpr int32_t kWarnBatch = -1000006;

// The input data types prepareInput can fill. It compares graph 0's input type with these three
// before it touches a buffer, and refuses another type with kUnsupportedType.
constexpr uint32_t kFloat32 = 0x232;
constexpr uint32_t kFixed8 = 0x408;
constexpr uint32_t kFixed16 = 0x416;

// Chooses an element type by size alone: 2 bytes gives 16-bit, 4 bytes gives float, and another
// size, 0 included, falls back to 8-bit.
ElemType elementType(uint32_t bytes) {
  return bytes == 2 ? ELEM_16U : bytes == 4 ? ELEM_32F : ELEM_8U;
}

// An output's dims as its buffer is laid out: the batch axis found where the graph put it,
// then a lone non-unit axis moved into the pixel layout.
void normaliseForBinding(int32_t batch, int32_t& n, int32_t& c, int32_t& h, int32_t& w) {
  // The batch is looked for first, because moving it to n leaves a 1 behind that the second stage
  // relies on. With batch 4, (n 1, c 10, h 4, w 5) becomes (4, 10, 1, 5) here and then (4, 1, 5,
  // 10) below. The element count stays the same throughout.
  if (n != batch && h == batch) {
    n = batch;
    h = 1;
  } else if (n != batch && h == 1) {
    if (w == batch) {
      n = batch;
      w = 1;
    } else if (w == 1 && c == batch) {
      n = batch;
      c = 1;
    }
  }
  // With batch 1, (c 1, h 1, w 1000) becomes c 1000 with h and w 1, while (c 21, h 1, w 8) becomes
  // c 1, h 8, w 21. Dims with no unit axis among c, h and w match no branch and stay as they are.
  if (c == 1 && h != 1 && w == 1) {
    c = h;
    h = 1;
  } else if (c == 1 && h == 1 && w != 1) {
    c = w;
    w = 1;
  } else if (c != 1 && h == 1 && w != 1) {
    h = w;
    w = c;
    c = 1;
  } else if (c != 1 && h != 1 && w == 1) {
    w = c;
    c = 1;
  }
}

// The pixel format of an output buffer by (channels, element bytes); MAT_NONE: from the dims.
MatFormat bindingFormat(int32_t channels, uint32_t elementBytes) {
  static const struct {
    int32_t channels;
    uint32_t bytes;
    MatFormat format;
  } kLayouts[] = {{1, 1, MAT_GRAY},    {2, 1, MAT_8UC2},    {3, 1, MAT_RGB},
                  {4, 1, MAT_RGBA},    {4, 2, MAT_16UC4},   {3, 2, MAT_16UC3},
                  {2, 2, MAT_16UC2},   {1, 2, MAT_16UC1}};
  // The table has no 4-byte entries and no more than four channels, so float outputs and wide
  // outputs get MAT_NONE, and bindOutputAt then builds the buffer from dims and element type.
  for (const auto& layout : kLayouts) {
    if (layout.channels == channels && layout.bytes == elementBytes) return layout.format;
  }
  return MAT_NONE;
}

}  // namespace

// ---- initialisation and binding ------------------------------------------------------------

int32_t QnnSession3::Init() { return InitWithSize(0, 0); }

// Prepares graph 0 for running: reads input 0's dims, makes and binds buffers for the inputs after
// the first, and tries to bind the outputs. Buffers that already exist are kept, so a repeated
// call fills only the gaps. Input 0 gets no buffer here; prepareInput makes it once the image's
// memory kind is known.
int32_t QnnSession3::InitWithSize(int32_t width, int32_t height) {
  if (!ready()) return m_nRuntimeStatus;
  TimeProfile watch;
  watch.start();
  if (static_cast<int64_t>(width) * height != 0) return kNeedsModelSize;
  QnnSession3State& s = *m_pState;
  if (s.graphs.empty()) return kNoGraph;
  // The buffers an outstanding execution uses are not replaced under it.
  joinExecution();
  // Read after joinExecution, which also puts input 0's own batch back; read earlier, the dims
  // below could still carry the padded batch of the last run.
  const uint32_t inputs = s.graphs.inputCount(0);
  const uint32_t outputs = s.graphs.outputCount(0);
  if (inputs != 1) LogInfo("Unsuppoted multi-input");
  m_nModelBatch = s.graphs.inputDims(0, 0, m_nInputBatch, m_nInputChannels, m_nInputHeight,
                                     m_nInputWidth);
  try {
    s.inputBuffers.resize(inputs);
    s.outputBuffers.resize(outputs);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  for (uint32_t i = 1; i < inputs; ++i) {
    QnnSharedBuffer& buffer = s.inputBuffers[i];
    if (buffer.empty()) {
      int32_t n = 0, c = 0, h = 0, w = 0;
      s.graphs.inputDims(0, i, n, c, h, w);
      uint32_t bytes = 0;
      s.graphs.inputElementSize(0, i, bytes);
      // Device memory is tried first and CPU memory second; the loop stops at the first kind that
      // yields a buffer.
      for (const int32_t kind : {static_cast<int32_t>(MEM_DEVICE), static_cast<int32_t>(MEM_CPU)}) {
        if (!buffer.empty()) break;
        buffer = QnnSharedBuffer(s.context, n, h, w, c, c, elementType(bytes), kind);
      }
      if (buffer.empty()) return kNoBuffer;
    }
    s.graphs.bindInput(0, i, buffer);
  }
  for (uint32_t i = 0; i < outputs; ++i) {
    if (!s.outputBuffers[i].empty()) continue;
    // A failed device buffer is retried in CPU memory. Should that fail too, initialisation still
    // succeeds with the slot empty, and Infer tries the binding again and returns the error if it
    // cannot be made.
    if (bindOutputAt(i, MEM_DEVICE) != kStatusOk || s.outputBuffers[i].empty()) {
      bindOutputAt(i, MEM_CPU);
    }
  }
  // Recorded once: a later call finds a positive time and leaves it alone.
  if (!(m_fInitTime.load() > 0.0f)) m_fInitTime = watch.elapsedMs();
  return kStatusOk;
}

int32_t QnnSession3::BindInputs() { return SetBatch(0); }

// Sets how many images the session holds per run. Zero takes the graph's own dims; a positive
// value must be a multiple of the model batch. Inputs after the first are rebuilt for the new
// batch, while input 0 and the outputs are left to Infer, which replaces them when their sizes no
// longer fit.
int32_t QnnSession3::SetBatch(int32_t batch) {
  if (!ready()) return m_nRuntimeStatus;
  if (batch < 0) return kBadBatch;
  QnnSession3State& s = *m_pState;
  joinExecution();
  const uint32_t inputs = s.graphs.inputCount(0);
  const uint32_t outputs = s.graphs.outputCount(0);
  if (inputs != 1) LogInfo("Unsuppoted multi-input");
  if (batch != 0) {
    int32_t n = m_nInputBatch, c = m_nInputChannels, h = m_nInputHeight, w = m_nInputWidth;
    // The dims go into locals first, so a refused batch leaves the session's input dims unchanged.
    const int32_t model = s.graphs.inputDimsWithBatch(0, 0, n, c, h, w, batch);
    m_nModelBatch = model;
    // Zero is tested before the remainder, since dividing by it is undefined, and -1 skips the
    // multiple test. With a model batch of 4, a batch of 8 passes and 6 is refused.
    if (model == 0 || (model != -1 && batch % model != 0)) return kBatchNotMultiple;
    m_nInputBatch = n;
    m_nInputChannels = c;
    m_nInputHeight = h;
    m_nInputWidth = w;
  } else {
    m_nModelBatch = s.graphs.inputDims(0, 0, m_nInputBatch, m_nInputChannels, m_nInputHeight,
                                       m_nInputWidth);
  }
  try {
    s.inputBuffers.resize(inputs);
    s.outputBuffers.resize(outputs);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  for (uint32_t i = 1; i < inputs; ++i) {
    int32_t n = 0, c = 0, h = 0, w = 0;
    s.graphs.inputDimsWithBatch(0, i, n, c, h, w, m_nInputBatch);
    uint32_t bytes = 0;
    s.graphs.inputElementSize(0, i, bytes);
    const ElemType type = elementType(bytes);
    const bool pixels = c == 4 && bytes == 1 && n == 1;
    QnnSharedBuffer& buffer = s.inputBuffers[i];
    // The old buffer is dropped first because the attempts below run only while the slot is empty;
    // a buffer of the previous batch would otherwise stay bound.
    buffer = QnnSharedBuffer();
    // The attempts go from most to least specific: an RGBA image for a single four-channel 8-bit
    // input, a plain RPCMEM buffer, then the same two shapes in CPU memory. kNoBuffer is returned
    // only when they have all failed.
    if (pixels) buffer = QnnSharedBuffer(s.context, 1, h, w, MAT_RGBA, 9);
    if (buffer.empty()) buffer = QnnSharedBuffer(s.context, n, h, w, c, c, type, MEM_RPCMEM);
    if (buffer.empty() && pixels) buffer = QnnSharedBuffer(s.context, 1, h, w, MAT_RGBA, MEM_CPU);
    if (buffer.empty()) buffer = QnnSharedBuffer(s.context, n, h, w, c, c, type, MEM_CPU);
    if (buffer.empty()) return kNoBuffer;
    s.graphs.bindInput(0, i, buffer);
  }
  return kStatusOk;
}

// Returns the index of the output with this name, or -1. A null or empty name means output 0,
// provided the graph has outputs. When several outputs share a name, last decides: BindOutput
// takes the first match, GetOutputDesc and GetOutputMat the last.
int32_t QnnSession3::findOutput(const char* name, bool last) const {
  const QnnSession3State& s = *m_pState;
  const uint32_t outputs = s.graphs.outputCount(0);
  if (outputs == 0) return -1;
  if (name == nullptr || name[0] == '\0') return 0;
  int32_t found = -1;
  for (uint32_t i = 0; i < outputs; ++i) {
    const char* own = s.graphs.outputName(0, i);
    if (own != nullptr && std::strcmp(own, name) == 0) {
      found = static_cast<int32_t>(i);
      if (!last) break;
    }
  }
  return found;
}

int32_t QnnSession3::BindOutput(const char* name, int32_t memoryKind) {
  if (!ready()) return m_nRuntimeStatus;
  const int32_t index = findOutput(name, false);
  if (index < 0) return kNoOutput;
  return bindOutputAt(static_cast<uint32_t>(index), memoryKind);
}

// Makes a buffer for one output, sized for the session batch, and binds it to the graph. The slot
// is overwritten even when the allocation fails, so after kNoBuffer it is empty, which is the
// state Infer checks for before it binds again.
int32_t QnnSession3::bindOutputAt(uint32_t index, int32_t memoryKind) {
  QnnSession3State& s = *m_pState;
  const uint32_t outputs = s.graphs.outputCount(0);
  if (index >= outputs) return kNoOutput;
  // BindOutput can arrive before Init or SetBatch has sized the list, so it is grown here when
  // needed.
  if (s.outputBuffers.size() < outputs) {
    try {
      s.outputBuffers.resize(outputs);
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
  }
  int32_t n = 0, c = 0, h = 0, w = 0;
  s.graphs.outputDimsWithBatch(0, index, n, c, h, w, m_nInputBatch);
  normaliseForBinding(m_nInputBatch, n, c, h, w);
  uint32_t bytes = 0;
  s.graphs.outputElementSize(0, index, bytes);
  const MatFormat format = bindingFormat(c, bytes);
  QnnSharedBuffer buffer;
  if (format != MAT_NONE) {
    buffer = QnnSharedBuffer(s.context, m_nInputBatch, h, w, format, memoryKind);
  } else {
    // Float outputs take 4-byte elements, so that the runtime's writes fit the buffer.
    buffer = QnnSharedBuffer(s.context, n, h, w, c, c, elementType(bytes), memoryKind);
  }
  s.outputBuffers[index] = std::move(buffer);
  if (s.outputBuffers[index].empty()) return kNoBuffer;
  // Binds the buffer in its slot, not the local one, which has been moved from by now.
  s.graphs.bindOutput(0, index, s.outputBuffers[index]);
  return kStatusOk;
}

// ---- running -------------------------------------------------------------------------------

void QnnSession3::joinExecution() {
  // The wait has to come first: the worker's execution still uses input 0's record, and changing
  // its batch under a running graph would alter that run.
  m_execWorker.wait();
  restoreInputBatch();
}

// A run gives input 0's record the padded batch while graph 0 executes; once it is done the
// record holds the model's own batch again, which Init and SetBatch read as the model batch.
void QnnSession3::restoreInputBatch() {
  // Null means that no run has changed the record since the last restore, so calling this twice
  // does no harm.
  if (m_pRunBatchGraph == nullptr) return;
  QnnSession3State& s = *m_pState;
  // The handle is compared so that, if graph 0 has been exchanged since the run, the new graph's
  // record is not given a batch meant for the old one.
  if (!s.graphs.empty() && s.graphs.graphHandle(0) == m_pRunBatchGraph && m_nModelBatch > 0) {
    s.graphs.setInputBatch(0, 0, m_nModelBatch);
  }
  m_pRunBatchGraph = nullptr;
}

// Leaves input 0 with a writable buffer of the session's size and binds it. The requested memory
// kind is tried first, then CPU memory. A buffer already in place with the right size is reused,
// whatever memory kind it has.
int32_t QnnSession3::ensureInputBuffer(int32_t memoryKind, ElemType elemType) {
  QnnSession3State& s = *m_pState;
  const int64_t elemBytes = elemType == ELEM_32F ? 4 : elemType == ELEM_16U ? 2 : 1;
  // The size covers the whole session batch, not just this run's images: batch 2 of 224 x 224 x 3
  // needs 301056 bytes as 8-bit and 1204224 as float. The cast to 64 bits comes first, so the
  // product is not formed in 32 bits.
  const int64_t needed = static_cast<int64_t>(m_nInputBatch) * m_nInputHeight * m_nInputWidth *
                         m_nInputChannels * elemBytes;
  QnnSharedBuffer& buffer = s.inputBuffers[0];
  // The caller's image is never written into, and a buffer of another batch or type goes.
  if (m_bInputIsImage || buffer.byteSize() != needed) buffer = QnnSharedBuffer();
  m_bInputIsImage = false;
  if (buffer.empty()) {
    buffer = QnnSharedBuffer(s.context, m_nInputBatch, m_nInputHeight, m_nInputWidth,
                             m_nInputChannels, m_nInputChannels, elemType, memoryKind);
    if (buffer.empty() && memoryKind != MEM_CPU) {
      buffer = QnnSharedBuffer(s.context, m_nInputBatch, m_nInputHeight, m_nInputWidth,
                               m_nInputChannels, m_nInputChannels, elemType, MEM_CPU);
    }
    if (buffer.empty() || buffer.byteSize() < needed) {
      buffer = QnnSharedBuffer();
      return kNoBuffer;
    }
  }
  s.graphs.bindInput(0, 0, buffer);
  return kStatusOk;
}

// Fills input 0 from an image that already has the model's size and channel count. The input's
// data type picks the path: floats are written normalised, fixed point goes through an integer map
// when the mean and scale are uniform, and otherwise through temporary floats. Infer has checked
// that imageBatch fits the session batch.
int32_t QnnSession3::prepareInput(const Mat& image, const float* mean, const float* scale,
                                  int32_t imageBatch, int32_t paddedBatch) {
  QnnSession3State& s = *m_pState;
  const int32_t channels = m_nInputChannels;
  const int32_t height = m_nInputHeight;
  const int32_t width = m_nInputWidth;
  const int64_t values = static_cast<int64_t>(height) * width * channels;
  const float modelScale = s.graphs.inputScale(0, 0);
  const int32_t modelOffset = s.graphs.inputOffset(0, 0);
  const int32_t imageKind = image.memType();
  const uint32_t dataType = s.graphs.inputDataType(0, 0);
  if (dataType != kFloat32 && dataType != kFixed8 && dataType != kFixed16) {
    LogInfo("Datatype not supported yet! %x", dataType);
    return kUnsupportedType;
  }
  if (channels != 1 && channels != 3 && channels != 4) return kUnsupportedType;
  if (s.inputBuffers.empty()) return kNoBuffer;

  QnnImageLayout layout;
  if (!QnnImageLayoutOf(image, height, width, imageBatch, layout)) return kEmptyImage;
  // The distance between pixels in bytes, which can be larger than the channel count when the
  // image states a pixel step.
  const int32_t srcChannels = static_cast<int32_t>(layout.pixelBytes);

  // Runs a row conversion over every row of every image into input 0's images.
  auto eachRow = [&](int64_t elemBytes, const auto& convert) {
    // The destination is looked up when the lambda runs, so ensureInputBuffer has to succeed
    // before it is called. The layout is captured by reference too, which lets the device copy
    // below redirect the source.
    QnnEachImageRow(layout, imageBatch, height,
                    static_cast<int64_t>(width) * channels * elemBytes, s.inputBuffers[0].data(),
                    convert);
  };
  // Input 0's record takes the padded batch for this run (restoreInputBatch gives it back).
  auto setRunBatch = [&]() {
    s.graphs.setInputBatch(0, 0, paddedBatch);
    // The handle is remembered as the mark that a restore is due, and as proof of which graph it
    // belongs to.
    m_pRunBatchGraph = s.graphs.graphHandle(0);
  };
  auto pad = [&](int64_t elemBytes) {
    // Covers the images from imageBatch up to paddedBatch; with 6 images padded to 8, these are
    // the last two.
    QnnFillPaddingImages(s.inputBuffers[0].data(), values * elemBytes, imageBatch, paddedBatch);
  };
  // The normalised floats of every value into a temporary of the session batch.
  std::vector<float> floats;
  auto normalise = [&]() -> bool {
    return QnnNormaliseImages(layout, imageBatch, m_nInputBatch, height, width, channels, mean,
                              scale, floats);
  };

  if (dataType == kFloat32) {
    const int32_t made = ensureInputBuffer(imageKind, ELEM_32F);
    if (made != kStatusOk) return made;
    eachRow(4, [&](const uint8_t* src, uint8_t* dst) {
      QnnPixelsToFloat(src, srcChannels, width, channels, mean, scale,
                       reinterpret_cast<float*>(dst));
    });
    pad(4);
    m_bQuantizedInput = false;
    return kStatusOk;
  }
  if (dataType == kFixed8) {
    // One mean and one scale for all channels allow a single integer map from source bytes to
    // input values, so mean[0] and scale[0] stand for the rest and no float buffer is needed.
    if (QnnIsUniform(mean, scale)) {
      const QnnUniformMap map = QnnUniformMap8(modelScale, modelOffset, mean[0], scale[0]);
      const bool exact = QnnIsExactMatch(map);
      // The image itself can serve as input 0 only if no byte would have to change: the map is an
      // exact match, the channels agree, no padding images are needed, and the pixels are packed
      // without gaps.
      if (exact && image.channels() == channels && imageBatch == paddedBatch && layout.dense) {
        QnnSharedBuffer& buffer = s.inputBuffers[0];
        // The same descriptor and address as the image wrapped last time mean that the existing
        // wrap can be used again.
        if (!(m_bInputIsImage && buffer.mat().fd() == image.fd() &&
              buffer.data() == image.data())) {
          QnnSharedBuffer wrapped(s.context, image);
          if (!wrapped.empty()) {
            buffer = std::move(wrapped);
            m_bInputIsImage = true;
          }
        }
        if (m_bInputIsImage) {
          s.graphs.bindInput(0, 0, buffer);
          setRunBatch();
          return kStatusOk;
        }
      }
      LVNET_WARN_CODE_ONCE(kWarnRequantised);
      // Has to come before pixels are written: if input 0 still wraps a caller's image, this call
      // exchanges it for a buffer of the session's own.
      const int32_t made = ensureInputBuffer(imageKind, ELEM_8U);
      if (made != kStatusOk) return made;
      // Declared outside the branch because QnnCopyImagesToHost points layout.data into it, and
      // the row conversions further down read from there.
      Mat cpu;
      if (IsMemTypeCompatible(imageKind, MEM_DEVICE)) {
        LVNET_WARN_CODE_ONCE(kWarnDeviceCopy);
        if (!QnnCopyImagesToHost(image, imageBatch, height, width, height, width, layout, cpu)) {
          return kNoMemory;
        }
      }
      // An exact match needs no arithmetic, only a copy that adjusts the channel layout.
      if (exact) {
        eachRow(1, [&](const uint8_t* src, uint8_t* dst) {
          QnnCopyPixels(src, srcChannels, width, channels, dst);
        });
      } else {
        eachRow(1, [&](const uint8_t* src, uint8_t* dst) {
          QnnRequantizePixels8(src, srcChannels, width, channels, map, dst);
        });
      }
    } else {
      LVNET_WARN_CODE_ONCE(kWarnRequantised);
      const int32_t made = ensureInputBuffer(imageKind, ELEM_8U);
      if (made != kStatusOk) return made;
      // With a mean or scale per channel, values are first normalised as floats and then quantised
      // with the input's own scale and offset. Only imageBatch images are converted; pad fills the
      // rest.
      if (!normalise()) return kNoMemory;
      QnnFloatToFixed8(floats.data(), imageBatch * values, modelScale, modelOffset,
                       s.inputBuffers[0].data());
    }
    pad(1);
    setRunBatch();
    return kStatusOk;
  }
  // 16-bit fixed point: no shortcut, and the uniform case warns too, on a site of its own.
  const int32_t made = ensureInputBuffer(imageKind, ELEM_16U);
  if (made != kStatusOk) return made;
  if (QnnIsUniform(mean, scale)) {
    LVNET_WARN_CODE_ONCE(kWarnRequantised);
    const QnnUniformMap map = QnnUniformMap16(modelScale, modelOffset, mean[0], scale[0]);
    // The row conversion counts in bytes, so two per value are passed here, and the destination is
    // cast to 16-bit values inside.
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
  setRunBatch();
  m_bQuantizedInput = true;
  return kStatusOk;
}

// Runs one batch of images through graph 0. The image is adapted to the model's size and format,
// input 0 is filled, the outputs are checked for room, and the graph is executed. An asynchronous
// call returns once the execution is posted; its result is collected by Wait, and until then
// GetOutputDesc and GetOutputMat return empty results.
int32_t QnnSession3::Infer(const Mat& image, const float* mean, const float* scale,
                           bool synchronous) {
  if (!ready()) return m_nRuntimeStatus;
  if (image.empty() || mean == nullptr || scale == nullptr) return kEmptyImage;
  TimeProfile watch;
  watch.start();
  // The load result is meaningful only after the load thread has finished, so the join comes
  // before the read.
  joinLoadThread();
  const int32_t loaded = m_nLoadResult.load();
  if (loaded != kStatusOk) return loaded;
  // The buffers an outstanding execution uses are not rewritten under it.
  joinExecution();
  QnnSession3State& s = *m_pState;
  if (s.graphs.empty()) return kNoGraph;
  if (s.graphs.inputCount(0) == 0 || s.inputBuffers.empty()) return kNoBuffer;

  // A local Mat, because QnnAdaptInputImage stores the resized or converted image back into its
  // argument and the caller's is const.
  Mat input = image;
  static QnnAdaptationWarnings warned;
  const int32_t adapted =
      QnnAdaptInputImage(input, m_nInputHeight, m_nInputWidth, m_nInputChannels, warned);
  if (adapted != kStatusOk) return adapted;

  const int32_t imageBatch = input.batch();
  // A model batch that is unknown or not positive counts as 1, which makes the remainder and the
  // rounding below well defined.
  const int32_t modelBatch = m_nModelBatch > 0 ? m_nModelBatch : 1;
  if (imageBatch > m_nInputBatch || imageBatch % modelBatch != 0) LogWarningCode(kWarnBatch);
  // Input 0 holds the session batch: more images than that are refused, not written past it.
  if (imageBatch > m_nInputBatch || imageBatch <= 0) return kBadBatch;
  // Rounds up to whole model batches: with a model batch of 4, 6 images give (6 + 3) / 4 * 4 = 8.
  // As SetBatch accepts only multiples of the model batch, a session batch of 8 has room for that.
  const int32_t paddedBatch = (imageBatch + modelBatch - 1) / modelBatch * modelBatch;

  const int32_t prepared = prepareInput(input, mean, scale, imageBatch, paddedBatch);
  if (prepared != kStatusOk) return prepared;

  SetPerformanceMode(static_cast<uint32_t>(m_config.performanceMode));

  const uint32_t inputs = s.graphs.inputCount(0);
  const uint32_t outputs = s.graphs.outputCount(0);
  for (uint32_t i = 0; i < outputs; ++i) {
    // A buffer too small for this run's batch is replaced, not written past.
    int32_t n = 0, c = 0, h = 0, w = 0;
    s.graphs.outputDimsWithBatch(0, i, n, c, h, w, paddedBatch);
    uint32_t bytes = 0;
    s.graphs.outputElementSize(0, i, bytes);
    // Computed for the padded batch of this run, whereas bindOutputAt sizes for the session batch.
    // A buffer made for a larger batch therefore passes and is kept.
    const int64_t needed = static_cast<int64_t>(n) * c * h * w * bytes;
    if (i >= s.outputBuffers.size() || s.outputBuffers[i].empty() ||
        s.outputBuffers[i].byteSize() < needed) {
      const int32_t bound = bindOutputAt(i, MEM_CPU);
      if (bound != kStatusOk) {
        // prepareInput may already have changed input 0's batch, so the failure exits from here on
        // restore it before returning.
        restoreInputBatch();
        return bound;
      }
    }
    s.graphs.setOutputBatch(0, i, paddedBatch);
  }

  const float preprocessMs = watch.elapsedMs();
  if (m_nPreprocessCount == 0) m_fFirstPreprocessTime = preprocessMs;
  ++m_nPreprocessCount;
  m_fTotalPreprocessTime += preprocessMs;

  TimeProfile execution;
  execution.start();
  noteVendorCall(kQnnFamily, 19);
  const QnnGraphExecuteFn execute = reinterpret_cast<QnnGraphExecuteFn>(s.table.entries[19]);
  if (execute == nullptr) {
    restoreInputBatch();
    return kExecutionFailed;
  }
  QnnGraphHandle graph = s.graphs.graphHandle(0);
  const void* inputTensors = s.graphs.inputs(0);
  void* outputTensors = s.graphs.outputs(0);
  if (synchronous) {
    noteVendorCall(kQnnFamily, 19);
    const uint32_t result = static_cast<uint32_t>(
        execute(graph, inputTensors, inputs, outputTensors, outputs, nullptr, nullptr));
    // Nothing uses the record once a synchronous execution has returned, so it is restored at
    // once. After a successful post it stays changed until joinExecution.
    restoreInputBatch();
    if (result == kExecutionNotRun) return kExecutionRefused;
    if (result != 0) return kExecutionFailed;
  } else {
    // Cleared before posting, since the worker may write its answer before post has even returned.
    m_nExecResult = 0;
    const QnnFunctionTable table = s.table;
    // The function table is copied into the task, but the tensor arrays are captured as pointers.
    // They and the bound buffers must stay as they are until joinExecution, which is why Init,
    // SetBatch and Infer call it before changing them.
    const bool posted = m_execWorker.post([this, table, graph, inputTensors, inputs,
                                           outputTensors, outputs] {
      noteVendorCall(kQnnFamily, 19);
      const auto run = reinterpret_cast<QnnGraphExecuteFn>(table.entries[19]);
      // Passing through uint32_t keeps an answer with its top bit set positive in 64 bits:
      // 0x80000000 is stored as 2147483648, not as a negative number.
      m_nExecResult = static_cast<int64_t>(static_cast<uint32_t>(
          run(graph, inputTensors, inputs, outputTensors, outputs, nullptr, nullptr)));
    });
    if (!posted) {
      restoreInputBatch();
      return kExecutionFailed;
    }
  }
  // Reached only by runs that were executed or posted without an error. For an asynchronous run it
  // measures the handover to the worker, not the execution.
  const float inferenceMs = execution.elapsedMs();
  if (m_nInferenceCount == 0) m_fFirstInferenceTime = inferenceMs;
  ++m_nInferenceCount;
  m_fTotalInferenceTime += inferenceMs;
  return kStatusOk;
}

int32_t QnnSession3::RunMat(const Mat& image, const float* mean, const float* scale) {
  return Infer(image, mean, scale, true);
}

int32_t QnnSession3::RunImageNormalized(const void* pixels, int32_t format, int32_t height,
                                        int32_t width, const float* mean, const float* scale) {
  const Mat image(height, width, static_cast<MatFormat>(format), const_cast<void*>(pixels));
  return Infer(image, mean, scale, true);
}

int32_t QnnSession3::RunImage(const void* pixels, int32_t format, int32_t height,
                              int32_t width) {
  static const float kMean[3] = {0.0f, 0.0f, 0.0f};
  static const float kScale[3] = {1.0f, 1.0f, 1.0f};
  return RunImageNormalized(pixels, format, height, width, kMean, kScale);
}

int32_t QnnSession3::RunPixels(const void* pixels, int32_t format, int32_t height, int32_t width,
                               const float* /*mean*/, const float* /*scale*/) {
  return RunImage(pixels, format, height, width);
}

// Joins the worker and reports its answer as a status. With nothing outstanding and no stored
// answer it returns kStatusOk.
int32_t QnnSession3::Wait() {
  joinLoadThread();
  const int32_t loaded = m_nLoadResult.load();
  if (loaded != kStatusOk) return loaded;
  joinExecution();
  // The exchange empties the stored answer, so a failure is reported by one Wait and a second one
  // returns kStatusOk.
  const int64_t result = m_nExecResult.exchange(0);
  if (result == kExecutionNotRun) return kExecutionRefused;
  if (result != 0) return kExecutionFailed;
  return kStatusOk;
}

// ---- outputs -------------------------------------------------------------------------------

int32_t QnnSession3::GetOutputCount() const {
  // Zero for a session that is not ready makes the index checks in GetOutputName and GetOutputDims
  // fail, so they do not reach the state pointer.
  if (!ready()) return 0;
  return static_cast<int32_t>(m_pState->graphs.outputCount(0));
}

const char* QnnSession3::GetOutputName(int32_t index) const {
  if (index < 0 || index >= GetOutputCount()) return "";
  const char* name = m_pState->graphs.outputName(0, static_cast<uint32_t>(index));
  return name != nullptr ? name : "";
}

Shape4 QnnSession3::GetOutputDims(int32_t index) const {
  if (index < 0 || index >= GetOutputCount()) return Shape4();
  Shape4 d;
  m_pState->graphs.outputDimsWithBatch(0, static_cast<uint32_t>(index), d.n, d.c, d.h, d.w,
                                       m_nInputBatch);
  QnnDescribeOutputShape(m_nInputBatch, d.n, d.c, d.h, d.w);
  return d;
}

void QnnSession3::countOutputTime(float elapsedMs) {
  if (m_nOutputCount == 0) m_fFirstOutputTime = elapsedMs;
  ++m_nOutputCount;
  m_fTotalOutputTime += elapsedMs;
}

// Returns an output as floats with its described shape, or an empty blob on failure. The data
// belongs to the session: for a float output it points into the bound buffer, for a fixed-point
// one into outputFloats, where the next call for the same output overwrites it.
OutputBlob QnnSession3::GetOutputDesc(const char* name) {
  TimeProfile watch;
  watch.start();
  // The outputs of an outstanding execution are not read before Wait.
  if (!ready() || m_execWorker.pending()) return OutputBlob();
  QnnSession3State& s = *m_pState;
  if (s.graphs.empty()) return OutputBlob();
  const int32_t found = findOutput(name, true);
  if (found < 0 || static_cast<size_t>(found) >= s.outputBuffers.size()) return OutputBlob();
  const uint32_t index = static_cast<uint32_t>(found);
  int32_t n = 0, c = 0, h = 0, w = 0;
  s.graphs.outputDimsWithBatch(0, index, n, c, h, w, m_nInputBatch);
  if (n <= 0 || c <= 0 || h <= 0 || w <= 0) return OutputBlob();
  const QnnSharedBuffer& buffer = s.outputBuffers[index];
  // Uses the dims as the graph stores them, because the conversion walks that pixel grid;
  // QnnDescribeOutputShape rearranges them only afterwards.
  float* data = QnnOutputValues(s.graphs.outputDataType(0, index),
                                buffer.empty() ? nullptr : buffer.data(), buffer.byteSize(), n,
                                h, w, c, s.graphs.outputScale(0, index),
                                s.graphs.outputOffset(0, index), s.outputFloats,
                                s.graphs.outputName(0, index));
  if (data == nullptr) return OutputBlob();
  QnnDescribeOutputShape(m_nInputBatch, n, c, h, w);
  countOutputTime(watch.elapsedMs());
  OutputBlob blob;
  blob.n = n;
  blob.c = c;
  blob.h = h;
  blob.w = w;
  blob.data = data;
  return blob;
}

Tensor QnnSession3::GetOutputTensor(const char* name) {
  const OutputBlob blob = GetOutputDesc(name);
  return Tensor(blob.n, blob.c, blob.h, blob.w, blob.data);
}

// Hands out the output's buffer as it is, without converting fixed-point values. The offset and
// scale needed to interpret them are written to the two pointers, either of which may be null;
// they stay untouched if no output is found.
Mat QnnSession3::GetOutputMat(const char* name, float* offset, float* scale) {
  if (!ready() || m_execWorker.pending()) return Mat();
  QnnSession3State& s = *m_pState;
  if (s.graphs.empty()) return Mat();
  const int32_t found = findOutput(name, true);
  if (found < 0 || static_cast<size_t>(found) >= s.outputBuffers.size()) return Mat();
  const uint32_t index = static_cast<uint32_t>(found);
  if (offset != nullptr) *offset = static_cast<float>(s.graphs.outputOffset(0, index));
  if (scale != nullptr) *scale = s.graphs.outputScale(0, index);
  return s.outputBuffers[index].mat();
}

}  // namespace LVNet
