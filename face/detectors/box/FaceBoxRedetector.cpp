#include "face/detectors/box/FaceBoxRedetector.h"

#include <algorithm>
#include <cmath>

#include "core/LvaiError.h"
#include "face/detectors/FaceLoop.h"
#include "face/detectors/NetDetector.h"
#include "face/detectors/box/BoxDecode.h"
#include "face/geometry/BoxTransforms.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

constexpr int32_t kSide = 64;
constexpr float kCropMargin = 0.2f;
constexpr float kPixelScale = 0.003921569f;
constexpr float kScoreThreshold = 0.2f;
constexpr float kSuppression = 0.3f;
constexpr int kStrides[3] = {8, 16, 32};

// Candidates of one interleaved face head above the re-detector's own threshold, in
// crop pixels; false for a head whose storage does not fit its shape.
bool DecodeCropHead(const Tensor& head, int stride, const HeadAnchors& anchors,
                    std::vector<BoxCandidate>& out) {
  int rows = 0, columns = 0;
  if (head.data == nullptr || head.count <= 0 ||
      !headGrid(head.shape, static_cast<std::size_t>(head.count), HeadLayout::FaceInterleaved,
                rows, columns))
    return false;
  const float s = static_cast<float>(stride);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      for (int a = 0; a < 3; ++a) {
        const float* v = head.data + ((static_cast<std::size_t>(a) * rows + r) * columns + c) * 6;
        const float score = boxSigmoid(v[4]);
        if (!(score > kScoreThreshold)) continue;
        const float sw = 2.0f * boxSigmoid(v[2]);
        const float sh = 2.0f * boxSigmoid(v[3]);
        const float w = sw * sw * anchors[static_cast<std::size_t>(a)].width;
        const float h = sh * sh * anchors[static_cast<std::size_t>(a)].height;
        BoxCandidate box;
        box.score = score;
        box.x = (static_cast<float>(c) - 0.5f + 2.0f * boxSigmoid(v[0])) * s - w / 2.0f;
        box.y = (static_cast<float>(r) - 0.5f + 2.0f * boxSigmoid(v[1])) * s - h / 2.0f;
        box.width = w;
        box.height = h;
        out.push_back(box);
      }
  return true;
}

bool UsableBox(const Box4f& box) {
  return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) &&
         std::isfinite(box[3]) && box[2] > 0.0f && box[3] > 0.0f;
}

void Apply(const Affine6f& m, float x, float y, float& u, float& v) {
  u = m[0] * x + m[1] * y + m[2];
  v = m[3] * x + m[4] * y + m[5];
}

}  // namespace

FaceBoxRedetector::~FaceBoxRedetector() {
  m_vecSlots.clear();
  m_pNet.reset();
}

int FaceBoxRedetector::init(const OptionsInternal& options, const ModelRegistry& models) {
  if (!m_pNet) {
    for (const int32_t id : {1, 2, 3, 4}) {
      if (models.find(id) != models.end()) {
        m_nModelId = id;
        break;
      }
    }
    const auto entry = models.find(m_nModelId);
    if (entry == models.end())
      logError("%s:%d can't not find model %d", "init", __LINE__, m_nModelId);
    else
      m_pNet = Net::Create(entry->second, 0, NetConfig{});
  }
  m_nInputSize = kSide;
  if (!m_pNet) {
    logError("%s:%d null error", "init", __LINE__);
    return -1;
  }

  NetConfig config;
  config.numThread = threadCount(options);
  const auto found = netOverrides(options).find(m_nModelId);
  const bool hasEntry = found != netOverrides(options).end();
  if (hasEntry) config.numThread = threadCount(found->second);
  if (options.lowPrecision && (!hasEntry || found->second.lowPrecision)) config.precisionMode = 2;

  if (m_pNet->GetContextCount(-1) == 0) m_pNet->CreateContexts(1, config);
  // Fewer than one instance still gives one slot to run on.
  m_nInstanceCount = std::max<int64_t>(options.workerCount, 1);
  m_pNet->CreateContexts(static_cast<int32_t>(m_nInstanceCount), config);

  if (!m_bInputBound) {
    m_inputShape = Tensor({3, kSide, kSide});
    m_pNet->SetInput(kRedetectInput, &m_inputShape);
    m_bInputBound = true;
  }
  const std::string inputName = tensorName(kRedetectInput);
  m_vecSlots.clear();
  m_vecSlots.resize(static_cast<std::size_t>(m_nInstanceCount));
  for (std::size_t k = 0; k < m_vecSlots.size(); ++k) {
    const int i = static_cast<int>(k);
    BoxRedetectSlot& slot = m_vecSlots[k];
    slot.modelId = m_nModelId;
    slot.size = kSide;
    slot.input = Tensor({3, kSide, kSide});
    m_pNet->resize(i, 0);
    MNN::Tensor* input = m_pNet->getInput(inputName, i, 0);
    slot.inputs.emplace_back(input, &slot.input);
    slot.backendTypes.push_back(m_pNet->GetBackendType(input, i, 0));
    slot.halfFloat = slot.backendTypes.back() == 1;
    slot.outputs.emplace_back(m_pNet->GetOutput(kRedetectStride32, i, 0), &slot.heads[2]);
    slot.outputs.emplace_back(m_pNet->GetOutput(kRedetectStride16, i, 0), &slot.heads[1]);
    slot.outputs.emplace_back(m_pNet->GetOutput(kRedetectStride8, i, 0), &slot.heads[0]);
  }
  return 0;
}

void FaceBoxRedetector::detect(const Image& image, FaceFeaturesInternal& features,
                               const OptionsInternal& options) {
  if (m_vecSlots.empty()) return;
  FaceVector& faces = features.faces;
  const std::size_t slots = m_vecSlots.size();
  if (options.workerCount == 1 || slots == 1) {
    for (FaceInternal& face : faces)
      if ((face.processFlags() & 1) != 0) redetect(m_vecSlots[0], 0, image, face, options);
  } else {
    // Slot w takes faces w, w + t, ... in order on one thread, so no slot serves two faces
    // at once.
    const auto runSlot = [&](int32_t w) {
      for (std::size_t i = static_cast<std::size_t>(w); i < faces.size(); i += slots)
        if ((faces[i].processFlags() & 1) != 0)
          redetect(m_vecSlots[static_cast<std::size_t>(w)], w, image, faces[i], options);
    };
    const std::size_t tasks = std::min(faces.size(), slots);
    if (options.threadPool != nullptr && tasks >= 2) {
      ThreadPool::RunParallel(options.threadPool, runSlot, static_cast<int32_t>(tasks),
                              static_cast<int32_t>(slots));
    } else {
      for (std::size_t w = 0; w < tasks; ++w) runSlot(static_cast<int32_t>(w));
    }
  }
  RemoveDuplicateFaces(features, options.faceOverlapThreshold);
}

void FaceBoxRedetector::detectFace(const Image& image, FaceInternal& face,
                                   const OptionsInternal& options) {
  if (m_vecSlots.empty()) return;
  redetect(m_vecSlots[0], 0, image, face, options);
}

void FaceBoxRedetector::detectFaceOnWorker(const Image& image, FaceInternal& face,
                                           const OptionsInternal& options, int32_t worker) {
  if (m_vecSlots.empty()) return;
  const int32_t n = static_cast<int32_t>(m_vecSlots.size());
  const int32_t w = ((worker % n) + n) % n;
  redetect(m_vecSlots[static_cast<std::size_t>(w)], w, image, face, options);
}

void FaceBoxRedetector::redetect(BoxRedetectSlot& slot, int32_t index, const Image& image,
                                 FaceInternal& face, const OptionsInternal& options) {
  if (image.empty() || slot.size <= 0) return;
  // A box without a positive finite size has no crop.
  const Box4f& box = face.faceBox();
  if (!UsableBox(box)) return;
  const int side = slot.size;
  const Affine6f crop = boxCropTransform(side, side, box[0], box[1], box[2], box[3], 0.0f,
                                         kCropMargin, kCropMargin, kCropMargin, kCropMargin);
  const Affine6f back = invertAffine(crop);
  for (const float v : back)
    if (!std::isfinite(v)) return;

  warpToFPFixed(image, slot.input, RGB, side, side, crop.data(), true);
  if (slot.input.data == nullptr || slot.input.count != 3 * side * side) return;
  const float scale[3] = {kPixelScale, kPixelScale, kPixelScale};
  normalizePlanes(slot.input.data, 3, side, side, nullptr, scale);
  if (!slot.inputs.empty()) slot.inputs[0].second = &slot.input;

  // Heads of an earlier face must not stand in for a run that delivers nothing.
  for (Tensor& head : slot.heads) head = Tensor();
  runSlot(slot, index);

  std::vector<BoxCandidate> candidates;
  for (int k = 0; k < 3; ++k) {
    if (slot.heads[static_cast<std::size_t>(k)].count <= 0 ||
        !DecodeCropHead(slot.heads[static_cast<std::size_t>(k)], kStrides[k],
                        kSmallFaceAnchors[static_cast<std::size_t>(k)], candidates)) {
      logError("detect error");
      return;
    }
  }
  suppressOverlaps(candidates, kSuppression);
  sortByArea(candidates);

  if (candidates.empty()) {
    face.faceBox() = {0.0f, 0.0f, 0.0f, 0.0f};
    face.confidence = -1.0f;
    return;
  }
  const BoxCandidate& best = candidates.front();
  FaceInternal fresh;
  fresh.id = face.id;
  fresh.confidence = best.score;
  fresh.roll = best.angle;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Apply(back, best.x, best.y, x0, y0);
  Apply(back, best.x + best.width, best.y + best.height, x1, y1);
  fresh.box = {x0, y0, x1 - x0, y1 - y0};
  (void)options;
  face = fresh;
}

void FaceBoxRedetector::runSlot(BoxRedetectSlot& slot, int32_t index) {
  if (m_pNet) m_pNet->Forward(slot.inputs, slot.outputs, index, 0);
}

}  // namespace LVAI
