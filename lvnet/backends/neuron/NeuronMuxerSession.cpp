#include "lvnet/backends/neuron/NeuronMuxerSession.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/backends/neuron/NeuronSessionCommon.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

using Rt = NeuronRuntime;

const char* const kIndexNames[NeuronMuxerSession::kMaxTensors] = {"0", "1", "2", "3", "4",
                                                                  "5", "6", "7", "8", "9"};

// A network name longer than this is not one the runtime could have stored.
constexpr size_t kMaxNameSize = 1u << 16;

bool Loaded() { return Rt::instance().isLoaded(); }

bool FitsInt(uint32_t value) { return value <= static_cast<uint32_t>(INT32_MAX); }

// Creates an image of the generic layout in the first memory kind that gives one; the
// descriptor of its device buffer goes to `fd`.
Mat FirstAvailable(int32_t n, int32_t h, int32_t w, int32_t channels, int32_t stride,
                   ElemType elem, int32_t* fd) {
  for (const MemType kind : {MEM_DMABUF_MTK_MM, MEM_MTK_ION, MEM_CPU}) {
    Mat image(n, h, w, channels, stride, elem, kind);
    *fd = image.fd();
    if (!image.empty()) return image;
  }
  return Mat();
}

}  // namespace

NeuronMuxerSession::NeuronMuxerSession(const EngineConfig& config) : Engine(config) {}

NeuronMuxerSession::~NeuronMuxerSession() {
  // A fence never waited for is no one's descriptor once the session is gone.
  if (m_fence.fd >= 0) close(static_cast<int>(m_fence.fd));
  const Rt& rt = Rt::instance();
  const auto release = rt.get<Rt::NeuronDLAMuxer_release>();
  if (rt.isLoaded() && m_pMuxer != nullptr && release != nullptr) release(m_pMuxer);
  m_pMuxer = nullptr;
}

int32_t NeuronMuxerSession::IndexOfName(const char* name) { return NeuronIndexOfName(name); }

// ---- loading ------------------------------------------------------------------------------

int NeuronMuxerSession::LoadFromFile(const char* path) { return LoadGraphFromFile(path, ""); }

bool NeuronMuxerSession::ReadName(std::vector<char>& name) {
  const Rt& rt = Rt::instance();
  const auto nameSize = rt.get<Rt::NeuronDLAMuxer_getDLANameSize>();
  const auto getName = rt.get<Rt::NeuronDLAMuxer_getDLAName>();
  if (nameSize == nullptr || getName == nullptr) return false;
  size_t size = 0;
  if (nameSize(m_pMuxer, &size) != NEURON_NO_ERROR || size > kMaxNameSize) return false;
  // Exactly the reported size, zero-filled; one spare byte so the buffer is never empty.
  name.assign(size + 1, '\0');
  return getName(m_pMuxer, name.data(), size) == NEURON_NO_ERROR && (name.resize(size), true);
}

int NeuronMuxerSession::LoadGraphFromFile(const char* path, const char* name) {
  if (!Loaded()) return kErrorNotLoaded;
  TimeProfile watch;
  watch.start();
  if (config.device != 5) return kErrorDevice;
  const Rt& rt = Rt::instance();
  const auto create = rt.get<Rt::NeuronDLAMuxer_createWithOptions>();
  const auto getCount = rt.get<Rt::NeuronDLAMuxer_getDLACount>();
  const auto select = rt.get<Rt::NeuronDLAMuxer_selectDLA>();
  const auto release = rt.get<Rt::NeuronDLAMuxer_release>();
  if (path == nullptr || create == nullptr || getCount == nullptr || select == nullptr) {
    return kErrorOpen;
  }
  // A package loaded again replaces the one this session holds.
  if (m_pMuxer != nullptr && release != nullptr) release(m_pMuxer);
  m_pMuxer = nullptr;
  if (create(path, nullptr, &m_pMuxer) != NEURON_NO_ERROR) {
    m_pMuxer = nullptr;
    return kErrorOpen;
  }
  size_t count = 0;
  if (getCount(m_pMuxer, &count) != NEURON_NO_ERROR || count == 0) return kErrorOpen;
  std::vector<char> text;
  for (size_t i = 0; i < count; ++i) {
    if (select(m_pMuxer, i) != NEURON_NO_ERROR || !ReadName(text)) return kErrorOpen;
  }
  if (name == nullptr || name[0] == '\0') {
    select(m_pMuxer, 0);
  } else {
    const size_t wanted = std::strlen(name);
    bool found = false;
    for (size_t i = 0; i < count && !found; ++i) {
      if (select(m_pMuxer, i) != NEURON_NO_ERROR || !ReadName(text)) return kErrorOpen;
      found = text.size() == wanted && std::memcmp(text.data(), name, wanted) == 0;
    }
    if (!found) return kErrorOpen;
  }
  RecordLoadTime(watch.elapsedMs());
  return 0;
}

// ---- initialisation -----------------------------------------------------------------------

int NeuronMuxerSession::CountTensors(bool output, int32_t* count, int failure) {
  const Rt& rt = Rt::instance();
  const auto size = output ? rt.get<Rt::NeuronDLAMuxer_getOutputSize>()
                           : rt.get<Rt::NeuronDLAMuxer_getInputSize>();
  if (size == nullptr || m_pMuxer == nullptr) return failure;
  for (int32_t i = 0; i < kMaxTensors; ++i) {
    size_t bytes = 0;
    const int result = size(m_pMuxer, static_cast<uint64_t>(i), &bytes);
    if (result == NEURON_NO_SUCH_INDEX) {
      *count = i;
      return 0;
    }
    if (result != NEURON_NO_ERROR) return failure;
  }
  *count = kMaxTensors;
  return 0;
}

int NeuronMuxerSession::PrepareInput(size_t index) {
  const Rt& rt = Rt::instance();
  const auto getSize = rt.get<Rt::NeuronDLAMuxer_getInputSize>();
  const auto getPadded = rt.get<Rt::NeuronDLAMuxer_getInputPaddedSize>();
  const auto getDims = rt.get<Rt::NeuronDLAMuxer_getInputPaddedDimensions>();
  if (getSize == nullptr || getPadded == nullptr || getDims == nullptr) return kErrorQuery;
  size_t size = 0;
  size_t padded = 0;
  NeuronDims dims = {};
  if (getSize(m_pMuxer, index, &size) != NEURON_NO_ERROR ||
      getPadded(m_pMuxer, index, &padded) != NEURON_NO_ERROR ||
      getDims(m_pMuxer, index, &dims) != NEURON_NO_ERROR) {
    return kErrorQuery;
  }
  const uint32_t* d = dims.dims;
  if (!FitsInt(d[0]) || !FitsInt(d[1]) || !FitsInt(d[2]) || !FitsInt(d[3])) return kErrorQuery;
  const uint64_t pixels = uint64_t{d[0]} * d[1] * d[2];
  const uint64_t pixelBytes = pixels != 0 ? size / pixels : 0;
  if (pixelBytes > static_cast<uint64_t>(INT32_MAX)) return kErrorQuery;
  const auto n = static_cast<int32_t>(d[0]), h = static_cast<int32_t>(d[1]),
             w = static_cast<int32_t>(d[2]), c = static_cast<int32_t>(d[3]);
  if (index == 0) {
    inputBatch = n;
    inputHeight = h;
    inputWidth = w;
    inputChannels = c;
    m_nInputPixelBytes = static_cast<int32_t>(pixelBytes);
  }
  const ElemType elem = pixelBytes == 2 * uint64_t{d[3]} ? ELEM_16S : ELEM_8U;
  m_inputs[index] = FirstAvailable(n, h, w, c, c, elem, &m_inputFds[index]);
  if (index == 0) m_bInputIsImage = false;
  return 0;
}

int NeuronMuxerSession::InitDevice(int32_t width, int32_t height) {
  if (!Loaded()) return kErrorNotLoaded;
  if (int64_t{width} * height != 0) return kErrorInitSize;
  TimeProfile watch;
  watch.start();
  int32_t inputs = 0;
  int32_t outputs = 0;
  int result = CountTensors(false, &inputs, kErrorQuery);
  if (result != 0) return result;
  result = CountTensors(true, &outputs, kErrorCountOutputs);
  if (result != 0) return result;
  m_inputs.resize(static_cast<size_t>(inputs));
  m_outputs.resize(static_cast<size_t>(outputs));
  m_nOutputCount = outputs;
  m_inputFds.insert(m_inputFds.end(), static_cast<size_t>(inputs), -1);
  m_outputFds.insert(m_outputFds.end(), static_cast<size_t>(outputs), -1);
  for (size_t i = 0; i < m_inputs.size(); ++i) {
    result = PrepareInput(i);
    if (result != 0) return result;
  }
  for (int32_t i = 0; i < outputs; ++i) {
    for (const MemType kind : {MEM_DMABUF_MTK_MM, MEM_MTK_ION, MEM_CPU}) {
      BindInput(kIndexNames[i], kind);
      if (!m_outputs[static_cast<size_t>(i)].empty()) break;
    }
  }
  RecordInitTime(watch.elapsedMs());
  return 0;
}

int NeuronMuxerSession::BindInput(const char* name, int32_t memoryKind) {
  const int32_t index = IndexOfName(name);
  const Rt& rt = Rt::instance();
  const auto getSize = rt.get<Rt::NeuronDLAMuxer_getOutputSize>();
  const auto getDims = rt.get<Rt::NeuronDLAMuxer_getOutputPaddedDimensions>();
  // Only the outputs initialisation found have images.
  if (!rt.isLoaded() || getSize == nullptr || getDims == nullptr || m_pMuxer == nullptr ||
      index < 0 || static_cast<size_t>(index) >= m_outputs.size()) {
    return kErrorOutput;
  }
  size_t size = 0;
  NeuronDims dims = {};
  if (getSize(m_pMuxer, static_cast<uint64_t>(index), &size) != NEURON_NO_ERROR ||
      getDims(m_pMuxer, static_cast<uint64_t>(index), &dims) != NEURON_NO_ERROR) {
    return kErrorOutput;
  }
  const uint32_t* d = dims.dims;
  if (!FitsInt(d[0]) || !FitsInt(d[1]) || !FitsInt(d[2]) || !FitsInt(d[3])) return kErrorOutput;
  const uint64_t pixels = uint64_t{d[0]} * d[1] * d[2];
  const uint64_t channels = pixels != 0 ? size / pixels : 0;
  if (channels > static_cast<uint64_t>(INT32_MAX)) return kErrorOutput;
  int32_t ch = static_cast<int32_t>(channels);
  const auto e = static_cast<int32_t>(d[3]);
  int32_t n = static_cast<int32_t>(d[0]), h = static_cast<int32_t>(d[1]),
          w = static_cast<int32_t>(d[2]);
  // Where the network's batch lies when it is not the leading dimension.
  const int32_t b = inputBatch;
  if (n != b) {
    if (h == b) {
      n = h;
      h = 1;
    } else if (h == 1 && w == b) {
      n = w;
      w = 1;
    } else if (h == 1 && w == 1 && ch == b) {
      n = b;
      ch = 1;
    }
  }
  struct FormatOf {
    int32_t ch, e;
    MatFormat format;
  };
  static const FormatOf kFormats[] = {
      {1, 1, MAT_GRAY},   {2, 2, MAT_8UC2},   {3, 3, MAT_RGB},    {4, 4, MAT_RGBA},
      {4, 8, MAT_16SC4},  {3, 6, MAT_16SC3},  {2, 4, MAT_16SC2},  {1, 2, MAT_16SC1},
  };
  Mat image;
  bool listed = false;
  for (const FormatOf& f : kFormats) {
    if (f.ch == ch && f.e == e) {
      image = Mat(n, h, w, f.format, static_cast<MemType>(memoryKind));
      listed = true;
      break;
    }
  }
  if (!listed) {
    image = Mat(n, h, w, ch, ch, e == 2 * ch ? ELEM_16S : ELEM_8U,
                static_cast<MemType>(memoryKind));
  }
  m_outputs[static_cast<size_t>(index)] = image;
  m_outputFds[static_cast<size_t>(index)] = image.fd();
  return 0;
}

// ---- running ------------------------------------------------------------------------------

void NeuronMuxerSession::EnsureInputImage() {
  if (!m_inputs[0].empty()) return;
  m_inputs[0] = FirstAvailable(inputBatch, inputHeight, inputWidth, inputChannels,
                               m_nInputPixelBytes, ELEM_8U, &m_inputFds[0]);
}

bool NeuronMuxerSession::CopyInput(const Mat& image) {
  Mat& input = m_inputs[0];
  const int64_t pixelBytes = image.channelDim().step;
  const int64_t h = inputHeight, w = inputWidth, batch = inputBatch;
  // The image must hold the input's rows and columns, and input 0 the bytes written.
  const int64_t pitch = m_nInputPixelBytes == 16 ? 16 : pixelBytes;
  if (image.empty() || input.empty() || image.data() == nullptr || input.data() == nullptr ||
      pixelBytes <= 0 || pixelBytes > pitch || image.rows().count < h ||
      image.cols().count < w || batch <= 0 || batch * h * w * pitch > input.byteSize()) {
    return false;
  }
  const int64_t rowStep = image.cols().step;
  const int64_t planeStep = image.rows().step;
  uint8_t* dst = input.data();
  for (int64_t n = 0; n < batch; ++n) {
    const uint8_t* plane = image.data() + (image.batch() == batch ? n : 0) * planeStep;
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* src = plane + y * rowStep;
      uint8_t* row = dst + (n * h + y) * w * pitch;
      if (pitch == pixelBytes) {
        std::memcpy(row, src, static_cast<size_t>(w * pixelBytes));
      } else {
        for (int64_t x = 0; x < w; ++x) {
          std::memcpy(row + x * pitch, src + x * pixelBytes, static_cast<size_t>(pixelBytes));
        }
      }
    }
  }
  return true;
}

int NeuronMuxerSession::InferMatAsync(const Mat& input, const float*, const float*, bool wait) {
  if (!Loaded()) return kErrorNotLoaded;
  // A network without inputs, or a session not initialised, has no input 0 to register.
  if (m_inputs.empty() || m_inputFds.empty()) return kErrorSetInput;
  TimeProfile watch;
  watch.start();
  Mat image(input);
  if (image.batch() != inputBatch) LVNET_WARN_CODE_ONCE(-1000006);
  const bool resize =
      image.rows().count != inputHeight || image.cols().count != inputWidth;
  int32_t result = 0;
  if (m_nInputPixelBytes == 4) {
    if (resize) {
      LVNET_WARN_CODE_ONCE(-1000000);
      result = image.resize(image, inputHeight, inputWidth);
      if (result != 0) return result;
    }
    if (image.format() != MAT_RGBA) {
      LVNET_WARN_CODE_ONCE(-1000002);
      result = image.cvtColor(image, MAT_RGBA);
      if (result != 0) return result;
    }
  } else if (m_nInputPixelBytes != inputChannels) {
    LogError("Unsupported");
  } else {
    if (resize) {
      LVNET_WARN_CODE_ONCE(-1000000);
      result = image.resize(image, inputHeight, inputWidth);
      if (result != 0) return result;
    }
    if (inputChannels == 4 && image.format() != MAT_RGBA) {
      LVNET_WARN_CODE_ONCE(-1000002);
      result = image.cvtColor(image, MAT_RGBA);
    } else if (inputChannels == 3 && image.format() != MAT_RGB) {
      LVNET_WARN_CODE_ONCE(-1000003);
      result = image.cvtColor(image, MAT_RGB);
    } else if (inputChannels == 1 && image.format() != MAT_GRAY) {
      LVNET_WARN_CODE_ONCE(-1000001);
      result = image.cvtColor(image, MAT_GRAY);
    } else if (inputChannels == 16 && image.format() != MAT_RGB) {
      LVNET_WARN_CODE_ONCE(-1000003);
      result = image.cvtColor(image, MAT_RGB);
    }
    if (result != 0) return result;
  }

  if (image.batch() == inputBatch && image.isMemType(MEM_DEVICE)) {
    m_inputs[0] = image;
    m_inputFds[0] = image.fd();
    m_bInputIsImage = true;
  } else {
    LVNET_WARN_CODE_ONCE(-1000004);
    // The caller's image bound by an earlier run is not written over: input 0 becomes the
    // session's own again.
    if (m_bInputIsImage) {
      m_inputs[0] = Mat();
      m_inputFds[0] = -1;
      m_bInputIsImage = false;
    }
    EnsureInputImage();
    // An image whose pixels do not fit input 0 is refused rather than written past it.
    if (!CopyInput(image)) return kErrorSetInput;
  }
  for (int32_t j = 0; j < static_cast<int32_t>(m_outputs.size()); ++j) {
    if (m_outputs[static_cast<size_t>(j)].empty()) BindInput(kIndexNames[j], MEM_MTK_ION);
    if (m_outputs[static_cast<size_t>(j)].empty()) BindInput(kIndexNames[j], MEM_CPU);
  }

  const Rt& rt = Rt::instance();
  const auto setInput = rt.get<Rt::NeuronDLAMuxer_setInput>();
  const auto setOutput = rt.get<Rt::NeuronDLAMuxer_setOutput>();
  const Mat& bound = m_inputs[0];
  if (m_inputFds[0] != m_nRegisteredFd || bound.data() != m_pRegisteredData) {
    // Remembered only once the runtime took it, so a refused buffer is offered again.
    if (setInput == nullptr ||
        setInput(m_pMuxer, 0, bound.data(), static_cast<size_t>(bound.byteSize()),
                 m_inputFds[0]) != NEURON_NO_ERROR) {
      return kErrorSetInput;
    }
    m_nRegisteredFd = m_inputFds[0];
    m_pRegisteredData = bound.data();
  }
  for (size_t j = 0; j < m_outputs.size(); ++j) {
    const Mat& out = m_outputs[j];
    if (setOutput == nullptr ||
        setOutput(m_pMuxer, j, out.data(), static_cast<size_t>(out.byteSize()),
                  m_outputFds[j]) != NEURON_NO_ERROR) {
      return kErrorOutput;
    }
  }
  RecordPreprocessTime(watch.elapsedMs());

  TimeProfile inferWatch;
  inferWatch.start();
  int status = 0;
  if (wait) {
    const auto inference = rt.get<Rt::NeuronDLAMuxer_inference>();
    status = inference != nullptr ? inference(m_pMuxer) : -1;
  } else {
    const auto fenced = rt.get<Rt::NeuronDLAMuxer_inferenceFenced>();
    // A fence of an earlier run that no one waited for is closed, not leaked.
    if (m_fence.fd >= 0) close(static_cast<int>(m_fence.fd));
    m_fence.fd = -1;
    m_fence.callback = nullptr;
    status = fenced != nullptr ? fenced(m_pMuxer, &m_fence) : -1;
    if (status == NEURON_NO_ERROR) m_bFencePending = true;
  }
  if (status != NEURON_NO_ERROR) return kErrorInference;
  RecordInferTime(inferWatch.elapsedMs());
  return 0;
}

int NeuronMuxerSession::InferMat(const Mat& input, const float*, const float*) {
  return InferMatAsync(input, nullptr, nullptr, true);
}

int NeuronMuxerSession::Infer(const void* data, int format, int rows, int cols) {
  const Mat image(rows, cols, static_cast<MatFormat>(format), const_cast<void*>(data));
  return InferMatAsync(image, nullptr, nullptr, true);
}

int NeuronMuxerSession::InferNormalized(const void* data, int format, int rows, int cols,
                                        const float*, const float*) {
  return Infer(data, format, rows, cols);
}

int NeuronMuxerSession::Wait() {
  if (!m_bFencePending) return 0;
  const int fd = static_cast<int>(m_fence.fd);
  bool signalled = false;
  if (fd >= 0) {
    signalled = NeuronPollFence(fd, kFenceTimeoutMs);
    if (signalled && m_fence.callback != nullptr) m_fence.callback(&m_fence);
    close(fd);
  }
  m_fence.callback = nullptr;
  m_fence.fd = -1;
  // A failed wait keeps the run pending: every later wait fails until the next fenced run.
  if (!signalled) return kErrorInference;
  m_bFencePending = false;
  return 0;
}

// ---- outputs ------------------------------------------------------------------------------

int32_t NeuronMuxerSession::GetOutputCount() {
  return Loaded() ? static_cast<int32_t>(m_outputs.size()) : 0;
}

const char* NeuronMuxerSession::GetOutputName(int index) {
  if (!Loaded() || static_cast<unsigned>(index) >= static_cast<unsigned>(m_nOutputCount) ||
      index >= kMaxTensors) {
    return "";
  }
  return kIndexNames[index];
}

Mat NeuronMuxerSession::GetOutputMat(const char* name, float* offset, float* scale) {
  const int32_t index = IndexOfName(name);
  if (!Loaded() || index < 0 || index >= m_nOutputCount ||
      static_cast<size_t>(index) >= m_outputs.size()) {
    return Mat();
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  if (offset != nullptr) *offset = nan;
  if (scale != nullptr) *scale = nan;
  return m_outputs[static_cast<size_t>(index)];
}

Tensor NeuronMuxerSession::GetOutputTensor(const char* name) {
  const int32_t index = IndexOfName(name);
  if (!Loaded() || index < 0 || index >= m_nOutputCount ||
      static_cast<size_t>(index) >= m_outputs.size()) {
    return Tensor(MEM_CPU);
  }
  TimeProfile watch;
  watch.start();
  float offset = 0.0f;
  float scale = 0.0f;
  const Mat mat = GetOutputMat(name, &offset, &scale);
  int64_t n = mat.batch(), h = mat.rows().count, w = mat.cols().count;
  int64_t ch = mat.channelDim().count;
  const int64_t step = mat.channelDim().step;
  const int64_t b = inputBatch;
  if (n != b) {
    if (h == b) {
      n = b;
      h = 1;
    } else if (h == 1 && w == b) {
      n = b;
      w = 1;
    } else if (h == 1 && w == 1 && ch == b) {
      n = b;
      ch = 1;
    }
  }
  // Every byte read lies inside the output image.
  if (mat.empty() || mat.data() == nullptr || n <= 0 || h <= 0 || w <= 0 || ch <= 0 ||
      ch > step || n * h * w * step > mat.byteSize() || n * ch * h * w > INT32_MAX) {
    return Tensor(MEM_CPU);
  }
  int32_t dims[4];
  if (w != 1) {
    dims[0] = static_cast<int32_t>(n), dims[1] = static_cast<int32_t>(ch);
    dims[2] = static_cast<int32_t>(h), dims[3] = static_cast<int32_t>(w);
  } else if (h != 1) {
    dims[0] = static_cast<int32_t>(n), dims[1] = 1, dims[2] = static_cast<int32_t>(ch);
    dims[3] = static_cast<int32_t>(h);
  } else {
    dims[0] = static_cast<int32_t>(n), dims[1] = 1, dims[2] = 1;
    dims[3] = static_cast<int32_t>(ch);
  }
  Tensor& kept = m_outputTensors[index];
  if (kept.empty() || kept.dim(0) != dims[0] || kept.dim(1) != dims[1] ||
      kept.dim(2) != dims[2] || kept.dim(3) != dims[3]) {
    kept = Tensor(dims[0], dims[1], dims[2], dims[3], MEM_CPU);
    if (kept.empty() || kept.data() == nullptr) return Tensor(MEM_CPU);
  }
  float* out = kept.data();
  const uint8_t* bytes = mat.data();
  for (int64_t in = 0; in < n; ++in) {
    for (int64_t c = 0; c < ch; ++c) {
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          *out++ = static_cast<float>(bytes[((in * h + y) * w + x) * step + c]);
        }
      }
    }
  }
  RecordOutputTime(watch.elapsedMs());
  return kept;
}

// ---- queries ------------------------------------------------------------------------------

bool NeuronMuxerSession::IsDeviceAvailable(int device) {
  LogError("1");
  if (!Loaded()) return false;
  LogError("2");
  return device == 5;
}

void NeuronMuxerSession::GetVersion(char* buffer) {
  if (buffer == nullptr) return;
  buffer[0] = '\0';
  if (!IsDeviceAvailable(5)) return;
  const auto getVersion = Rt::instance().get<Rt::NeuronRuntime_getVersion>();
  NeuronRuntimeVersion version = {0, 0, 0};
  if (getVersion == nullptr || getVersion(&version) != NEURON_NO_ERROR) return;
  std::snprintf(buffer, 200, "version: %d.%d.%d", version.major, version.minor, version.patch);
}

int NeuronMuxerSession::SetPerformanceMode(int32_t) { return 0; }

bool NeuronMuxerSession::IsQuantizedInput() { return true; }

}  // namespace LVNet
