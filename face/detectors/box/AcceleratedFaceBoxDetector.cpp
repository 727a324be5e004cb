#include "face/detectors/box/AcceleratedFaceBoxDetector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/FaceTransforms.h"
#include "core/LvaiError.h"
#include "face/detectors/box/BoxDecode.h"
#include "face/detectors/box/FaceBoxDetector.h"
#include "face/image/ImageOps.h"
#include "lvnet/core/LVNetLog.h"

namespace LVAI {

namespace {

constexpr float kSuppression = 0.4f;
constexpr float kPixelScale = 1.0f / 255.0f;
constexpr int kPixelTypeRgb8 = 8;
constexpr int kStrides[3] = {8, 16, 32};
// Zero points and scales of the quantized heads of strides 8, 16 and 32.
constexpr float kZeroPoints[3] = {161.0f, 158.0f, 146.0f};
constexpr float kScales[3] = {0.141131833f, 0.137860313f, 0.122414298f};

struct FormatRow {
  int32_t backend;
  int32_t second;
  int32_t mode;  // -1 keeps the configuration's
  const char* head8;
  const char* head16;
  const char* head32;
};

FormatRow RowFor(LVNet::ModelKind format) {
  switch (format) {
    case 1: return {1, 0, -1, "P3-8-Small", "P4-16-Medium", "P5-32-Lager"};
    case 2: return {2, 5, 1104, "P3-8-Small", "P4-16-Medium", "P5-32-Lager"};
    case 4: return {4, 5, 1, "0", "1", "2"};
    case 5: return {5, 5, 2, "0", "1", "2"};
    case 6: return {6, 5, 1104, "P3_8_Small", "P4_16_Medium", "P5_32_Lager"};
    default: return {0, 0, -1, "1848155827", "1657366476", "1571965587"};
  }
}

uint64_t LittleEndian64(const unsigned char* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

// The head as an owned tensor; empty when the wrapper has none or its storage does not fit
// the planar layout of its own shape.
Tensor TakeHead(const LVNet::Tensor& head) {
  if (head.empty() || head.data() == nullptr) return Tensor();
  const std::vector<int> shape = {head.dim(0), head.dim(1), head.dim(2), head.dim(3)};
  int rows = 0, columns = 0;
  if (head.count() <= 0 ||
      !headGrid(shape, static_cast<std::size_t>(head.count()), HeadLayout::FacePlanar, rows,
                columns))
    return Tensor();
  Tensor out(shape);
  if (out.data == nullptr || static_cast<int64_t>(out.count) != head.count()) return Tensor();
  std::memcpy(out.data, head.data(), sizeof(float) * static_cast<std::size_t>(out.count));
  return out;
}

}  // namespace

AcceleratedFaceBoxDetector::AcceleratedFaceBoxDetector() {
  m_wrapperConfig.backendType = 1000;
  m_wrapperConfig.device = 0;
  m_wrapperConfig.performanceMode = 0;
}

AcceleratedFaceBoxDetector::~AcceleratedFaceBoxDetector() {
  m_pFrontObject.reset();
  m_ownModels.clear();
}

LVNet::FrontObject* AcceleratedFaceBoxDetector::createFrontObject(
    const LVNet::EngineConfig& config) {
  return LVNet::CreateEngine(config);
}

void AcceleratedFaceBoxDetector::registerModel(const ModelRegistry& models) {
  const auto found = models.find(kModelId);
  if (found == models.end()) {
    logError("%s:%d can't not find model %d", "registerModel", __LINE__, kModelId);
    return;
  }
  m_ownModels[kModelId] = found->second;
  const ModelEntry& entry = found->second;
  LVNet::ModelKind format = LVNet::kModelKindUnknown;
  if (entry.kind == ModelEntry::kFilePath) {
    format = LVNet::ProbeModelFile(entry.pathText().c_str());
  } else if (entry.kind == ModelEntry::kMemory) {
    format = LVNet::ProbeModelData(entry.bytes.data, entry.bytes.size());
  } else {
    logError("%s:%d null error", "registerModel", __LINE__);
  }
  const FormatRow row = RowFor(format);
  m_wrapperConfig.backendType = row.backend;
  m_wrapperConfig.device = row.second;
  if (row.mode >= 0) m_wrapperConfig.performanceMode = row.mode;
  m_strHead8 = row.head8;
  m_strHead16 = row.head16;
  m_strHead32 = row.head32;
  if (format != 5) return;
  m_bFormatFive = true;
  unsigned char header[8] = {};
  bool haveHeader = false;
  if (entry.kind == ModelEntry::kFilePath) {
    std::FILE* file = std::fopen(entry.pathText().c_str(), "rb");
    if (file == nullptr) return;
    haveHeader = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
  } else if (entry.bytes.data != nullptr && entry.bytes.size() >= sizeof header) {
    std::memcpy(header, entry.bytes.data, sizeof header);
    haveHeader = true;
  }
  m_bDequantizedOutputs = haveHeader && LittleEndian64(header) == kDequantizedHeader;
}

int AcceleratedFaceBoxDetector::init(const OptionsInternal&, const ModelRegistry& models) {
  if (m_ownModels.empty()) registerModel(models);
  if (m_pFrontObject) return 0;

  const auto found = m_ownModels.find(kModelId);
  if (found == m_ownModels.end()) {
    logError("%s:%d can't not find model %d", "init", __LINE__, kModelId);
    return 0;
  }
  std::unique_ptr<LVNet::FrontObject> front(createFrontObject(m_wrapperConfig));
  if (!front) {
    logError("%s:%d null error", "init", __LINE__);
    return 0;
  }
  const ModelEntry& entry = found->second;
  int result = -2;
  if (entry.kind == ModelEntry::kFilePath)
    result = front->LoadFromFile(entry.pathText().c_str());
  else if (entry.kind == ModelEntry::kMemory)
    result = front->LoadFromBuffer(entry.bytes.data, entry.bytes.size());
  if (result != 0) {
    LVNET_LOGE("Failed to load : %d", result);
    return 0;
  }
  result = front->Init();
  if (result != 0) {
    LVNET_LOGE("Failed to init : %d", result);
    return 0;
  }
  m_nInputBatch = front->GetInputBatch();
  m_nInputChannels = front->GetInputChannels();
  m_nInputHeight = front->GetInputHeight();
  m_nInputWidth = front->GetInputWidth();
  m_pFrontObject = std::move(front);
  return 0;
}

void AcceleratedFaceBoxDetector::detect(const Image& image, FaceFeaturesInternal& features,
                                        const OptionsInternal& options) {
  if (!m_pFrontObject || image.empty() || image.width <= 0 || image.height <= 0) return;
  const int32_t inW = m_nInputWidth, inH = m_nInputHeight;
  if (inW <= 0 || inH <= 0) return;
  const int q = image.orientation;
  const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
  const float s = q <= 4 ? std::min(static_cast<float>(inW) / w, static_cast<float>(inH) / h)
                         : std::min(static_cast<float>(inH) / w, static_cast<float>(inW) / h);
  const int rw = static_cast<int>(s * w), rh = static_cast<int>(s * h);
  if (rw <= 0 || rh <= 0) return;

  Image resized = resize(image, rw, rh);
  if (resized.empty()) return;
  const Image upright = (q == 1 || q == 2) ? resized : rotate(resized, 1);
  if (upright.empty() || upright.width > inW || upright.height > inH) return;
  Image canvas(inW, inH, RGB, 1);
  if (canvas.empty()) return;
  for (int y = 0; y < inH; ++y)
    std::memset(canvas.plane0 + static_cast<int64_t>(y) * canvas.stride0, 0,
                static_cast<std::size_t>(inW) * 3);
  Image view = Image::Wrap(upright.width, upright.height, RGB, 1, canvas.plane0, canvas.stride0);
  if (view.empty() || cvtColor(upright, view, RGB) != 0 || view.plane0 != canvas.plane0) return;

  const float mean[3] = {0.0f, 0.0f, 0.0f};
  const float scale[3] = {kPixelScale, kPixelScale, kPixelScale};
  const int status = m_pFrontObject->Forward(canvas.plane0, kPixelTypeRgb8, inH, inW, mean, scale);
  // The heads of a failed run are those of an earlier frame.
  if (status != 0) {
    LVNET_LOGE("Failed to infer : %d", status);
    return;
  }

  const std::string* names[3] = {&m_strHead8, &m_strHead16, &m_strHead32};
  std::array<Tensor, 3> heads;
  for (int k = 0; k < 3; ++k) {
    const LVNet::Tensor out = m_pFrontObject->GetOutputTensor(names[k]->c_str());
    heads[static_cast<std::size_t>(k)] = TakeHead(out);
  }
  if (m_wrapperConfig.backendType == 5 && !m_bDequantizedOutputs)
    for (int k = 0; k < 3; ++k)
      if (heads[static_cast<std::size_t>(k)].count > 0)
        heads[static_cast<std::size_t>(k)].dequantize(kZeroPoints[k], kScales[k]);

  std::array<std::vector<BoxCandidate>, 3> perHead;
  for (int k = 2; k >= 0; --k) {
    const std::size_t i = static_cast<std::size_t>(k);
    if (heads[i].count > 0)
      decodeHead(heads[i], HeadLayout::FacePlanar, kStrides[k], kLargeFaceAnchors[i], s, s,
                 perHead[i]);
  }
  std::vector<BoxCandidate> boxes;
  for (const auto& list : perHead) boxes.insert(boxes.end(), list.begin(), list.end());
  suppressOverlaps(boxes, kSuppression);
  sortByArea(boxes);
  if (boxes.empty()) return;

  // The face rule of the box detectors, without a roll and with the boxes only turned
  // into the stored orientation.
  std::size_t n = boxes.size();
  const uint64_t limit = static_cast<uint64_t>(static_cast<int64_t>(options.maxFaceCount));
  if (limit != 0 && limit < n) n = static_cast<std::size_t>(limit);
  FaceFeaturesInternal fresh;
  fresh.faces.resize(n);
  const unsigned frameW = static_cast<unsigned>(q <= 4 ? image.width : image.height);
  const unsigned frameH = static_cast<unsigned>(q <= 4 ? image.height : image.width);
  for (std::size_t i = 0; i < n; ++i) {
    const BoxCandidate& b = boxes[i];
    FaceInternal& face = fresh.faces[i];
    face.id = static_cast<int32_t>(i);
    face.confidence = b.score;
    face.box = {b.x, b.y, b.width, b.height};
    if (q != 1 && q != 2)
      face.box = rotateBox(1, q, frameW, frameH, b.x, b.y, b.width, b.height);
  }
  if (!options.trackingMode || features.faces.empty()) {
    features.faces = std::move(fresh.faces);
    features.listFlags = fresh.listFlags;
    features.listState = fresh.listState;
    features.frameWidth = fresh.frameWidth;
    features.frameHeight = fresh.frameHeight;
    return;
  }
  mergeNewFaces(features, fresh, limit);
}

}  // namespace LVAI
