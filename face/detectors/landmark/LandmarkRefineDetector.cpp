/*
 * Runs a second landmark network on the crop and feature tensors a face already carries, and
 * writes the resulting points back in frame coordinates. init opens the network, reads the crop
 * size from a first session and builds slots, where slot i is bound to the tensors of session i.
 * The detect entry points choose a slot and hand the face to RefineFace, which fills the inputs,
 * runs the session and maps the points. A slot's buffers are reused from face to face, so two
 * threads must not use one slot at the same time.
 */
#include "face/detectors/landmark/LandmarkRefineDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LvaiError.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/image/ImageOps.h"
#include "face/image/PackedInput.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

namespace {

// The reference face sits in the crop with 3/14 of its size free on every side.
constexpr float kTemplateMargin = 0.21428573f;
constexpr int kPointValues = 2 * kRefinePointCount;
constexpr float kByteScale = 0.003921569f;  // 1 / 255
// The bits give exponent 7 - 15 = -8 and fraction 4/1024, so the value is 2^-8 * 1.00390625, about
// 0.0039215.
constexpr half kHalfByteScale = 0x1C04;     // 1 / 255 in half precision
// Half floats per pixel of the blocked half-float layout.
constexpr int kHalfBlock = 8;

int OutputCount(const Net& net, uint32_t id) {
  const MNN::Tensor* t = net.GetOutput(id, 0, 0);
  return t != nullptr ? t->elementSize() : 0;
}

// Copies the face's tensor into the slot's record when it holds exactly what the session
// input takes; otherwise the record is released and the input counts as missing.
bool CopyFeature(const Tensor& source, const MNN::Tensor* input, Tensor& record) {
  const int needed = input != nullptr ? input->elementSize() : 0;
  // The declared count and the span between data and end are both checked, because the copy below
  // reads `needed` floats whatever the record claims to hold.
  if (needed <= 0 || source.data == nullptr || source.count != needed ||
      source.end - source.data < needed) {
    record.release();
    record.shape.clear();
    record.count = 0;
    return false;
  }
  // The buffer is kept while the size stays the same. Assigning a new Tensor changes the record in
  // place, so the pointer to it in the slot's bindings stays valid.
  if (record.count != needed || record.data == nullptr) record = Tensor(input->shape());
  if (record.data == nullptr || record.count != needed) return false;
  std::memcpy(record.data, source.data, static_cast<std::size_t>(needed) * sizeof(float));
  return true;
}

}  // namespace

LandmarkRefineDetector::LandmarkRefineDetector() = default;

LandmarkRefineDetector::~LandmarkRefineDetector() {
  m_cropTemplate.resize(0, 0);
  // The slots go before the network because their bindings hold raw pointers to tensors of its
  // sessions.
  m_vecSlots.clear();
  m_pNet.reset();
}

NetConfig LandmarkRefineDetector::sessionConfig(const OptionsInternal& options) const {
  const NetSettings settings = options.netSettings(kModelId, false);
  NetConfig config;
  config.precisionMode = settings.precisionMode;
  // Each session computes on one thread; work on several faces is spread over the slots instead.
  config.numThread = 1;
  return config;
}

int LandmarkRefineDetector::init(const OptionsInternal& options, const ModelRegistry& models) {
  if (!m_pNet) {
    const auto entry = models.find(kModelId);
    if (entry == models.end()) {
      logError("%s:%d can't not find model %d", "init", __LINE__, kModelId);
    } else {
      m_pNet = Net::Create(entry->second, 0, NetConfig{});
    }
    if (!m_pNet) {
      logError("%s:%d null error", "init", __LINE__);
      return -1;
    }
  }
  const NetConfig config = sessionConfig(options);

  // The input shape can be read from a session, so one is made first. A later init finds sessions
  // present, skips this block and keeps the input size and template it already has.
  if (m_pNet->GetContextCount(-1) == 0) {
    if (m_pNet->hasInterpreter()) m_pNet->CreateContexts(1, config);
    if (m_pNet->GetContextCount(-1) == 0) {
      logError("%s:%d error", "init", __LINE__);
      m_nUsableWorkers = std::min(m_vecSlots.size(), m_pNet->GetContextCount(-1));
      return 0;
    }
    // The crop arrives as the input square: one batch of three planes of H x H.
    const std::vector<int> shape = m_pNet->GetInputShape(kRefineImage);
    if (!shape.empty()) {
      if (shape.size() == 4 && shape[0] == 1 && shape[1] == 3 && shape[2] > 0 &&
          shape[3] == shape[2]) {
        m_nInputSize = shape[2];
        // With an input of 112, a margin of 3/14 is 24 pixels, which leaves the middle 64 for the
        // reference face.
        m_cropTemplate =
            fitShapeToCanvas(referenceFaceShape(), m_nInputSize, m_nInputSize, kTemplateMargin,
                             kTemplateMargin, kTemplateMargin, kTemplateMargin);
      } else {
        logError("%s:%d error", "init", __LINE__);
      }
    }
  }

  if (m_cropTemplate.size() != 0) {
    // Fewer points than the decode reads would be read past the output's end.
    if (OutputCount(*m_pNet, kRefinePoints) < kPointValues) {
      logError("%s:%d error", "init", __LINE__);
      m_vecSlots.clear();
      m_nUsableWorkers = 0;
      return -1;
    }
    const int32_t count = std::max(options.workerCount, 0);
    m_pNet->CreateContexts(count, config);
    // Slots are rebuilt on each init, since the tensor pointers, the half-float choice and the
    // visibility output depend on the sessions and options of this call.
    m_vecSlots.clear();
    for (int32_t i = 0; i < count; ++i) {
      auto slot = std::make_unique<LandmarkSlot>();
      MNN::Tensor* image = m_pNet->GetInput(kRefineImage, i, 0);
      slot->inputBindings.emplace_back(m_pNet->GetInput(kRefineFirstFeature, i, 0),
                                       &slot->firstFeature);
      slot->inputBindings.emplace_back(m_pNet->GetInput(kRefineSecondFeature, i, 0),
                                       &slot->secondFeature);
      slot->inputBindings.emplace_back(image, &slot->imageInput);
      slot->backendTypes.push_back(m_pNet->GetBackendType(image, i, 0));
      // Backend type 1 selects the path in RefineFace that writes half floats straight into the
      // session input.
      slot->halfFloat = slot->backendTypes.back() == 1;
      slot->outputBindings.emplace_back(m_pNet->GetOutput(kRefinePoints, i, 0), &slot->points);
      if (options.enableVisibility)
        slot->outputBindings.emplace_back(m_pNet->GetOutput(kRefineVisibility, i, 0),
                                          &slot->visibility);
      slot->cropTemplate = &m_cropTemplate;
      slot->inputSize = m_nInputSize;
      // The slot lives on the heap, so the addresses of its tensors stored in the bindings survive
      // this move and any growth of the vector.
      m_vecSlots.push_back(std::move(slot));
    }
  }

  // A slot without a session of the same index cannot run: 4 slots with 2 sessions give 2 usable
  // workers.
  m_nUsableWorkers = std::min(m_vecSlots.size(), m_pNet->GetContextCount(-1));
  return 0;
}

void LandmarkRefineDetector::detect(const Image& image, FaceFeaturesInternal& features,
                                    const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  if (options.workerCount == 1) {
    for (FaceInternal& face : faces)
      if ((face.processFlags() & 1) != 0) detectFace(image, face, options);
    return;
  }
  const std::size_t slots = std::min(m_vecSlots.size(), m_nUsableWorkers);
  if (slots == 0) return;
  // Slot w takes faces w, w + slots, ... in order on one thread, so no slot serves two
  // faces at once.
  const auto runSlot = [&](int32_t w) {
    // With 5 faces and 2 slots, slot 0 takes faces 0, 2 and 4 and slot 1 takes 1 and 3. Bit 0 of
    // the process flags selects the faces to refine.
    for (std::size_t i = static_cast<std::size_t>(w); i < faces.size(); i += slots)
      if ((faces[i].processFlags() & 1) != 0)
        RefineFace(*m_vecSlots[static_cast<std::size_t>(w)], w, faces[i], options);
  };
  const std::size_t tasks = std::min(faces.size(), slots);
  if (options.threadPool != nullptr && faces.size() >= 2) {
    ThreadPool::RunParallel(options.threadPool, runSlot, static_cast<int32_t>(tasks),
                            static_cast<int32_t>(slots));
  } else {
    for (std::size_t w = 0; w < tasks; ++w) runSlot(static_cast<int32_t>(w));
  }
}

void LandmarkRefineDetector::detectFace(const Image& /*image*/, FaceInternal& face,
                                        const OptionsInternal& options) {
  if (m_vecSlots.empty() || m_nUsableWorkers == 0) return;
  RefineFace(*m_vecSlots[0], 0, face, options);
}

void LandmarkRefineDetector::detectFaceOnWorker(const Image& /*image*/, FaceInternal& face,
                                                const OptionsInternal& options, int32_t worker) {
  const std::size_t slots = std::min(m_vecSlots.size(), m_nUsableWorkers);
  if (slots == 0 || worker < 0) return;
  // With 4 slots, worker 5 lands on slot 1. Workers that run at the same time must therefore
  // differ modulo the slot count.
  const std::size_t w = static_cast<std::size_t>(worker) % slots;
  RefineFace(*m_vecSlots[w], static_cast<int32_t>(w), face, options);
}

void LandmarkRefineDetector::RefineFace(LandmarkSlot& slot, int32_t index, FaceInternal& face,
                                        const OptionsInternal& options) {
  const int side = slot.inputSize;
  if (side <= 0 || slot.inputBindings.size() != 3) return;
  const Affine6f& t = face.cropTransform;
  // A NaN or infinity in the transform would spoil the mapped points, so the face is left alone
  // before any network time is spent.
  if (!std::all_of(t.begin(), t.end(), [](float v) { return std::isfinite(v); })) return;

  const bool first =
      CopyFeature(face.stateTensors[0], slot.inputBindings[0].first, slot.firstFeature);
  const bool second =
      CopyFeature(face.stateTensors[1], slot.inputBindings[1].first, slot.secondFeature);
  // A crop of another size than the input square, or features of another size than the
  // inputs, belong to another network: the points stay, the visibility goes.
  const Image& crop = face.cropImage;
  if (crop.empty() || crop.width != side || crop.height != side || !first || !second) {
    face.visibility.resize(0);
    return;
  }

  MNN::Tensor* input = slot.inputBindings[2].first;
  if (input == nullptr) return;
  if (slot.halfFloat && (crop.format == NV12 || crop.format == NV21)) {
    // The three colour planes fit in one block of 8 channels, so each pixel takes 8 * 2 = 16
    // bytes; a side of 112 needs 200704 bytes in the session's own buffer.
    const std::size_t bytes = static_cast<std::size_t>(side) * side * kHalfBlock * sizeof(half);
    if (input->host<half>() == nullptr || static_cast<std::size_t>(input->size()) < bytes) return;
    const half factors[3] = {kHalfByteScale, kHalfByteScale, kHalfByteScale};
    cvtToFp16Nc8hw8(crop, input->host<half>(), factors);
    // The crop is in the session already; the features still have to be copied in.
    const Net::TensorList features(slot.inputBindings.begin(), slot.inputBindings.begin() + 2);
    m_pNet->Forward(features, slot.outputBindings, index, 0);
  } else {
    cvtToFp(crop, slot.imageInput, BGR);
    // This catches a conversion that gave nothing or another size before the values are scaled; a
    // side of 112 must give 37632 floats.
    if (slot.imageInput.data == nullptr || slot.imageInput.count != 3 * side * side) return;
    slot.imageInput.scale(kByteScale);
    m_pNet->Forward(slot.inputBindings, slot.outputBindings, index, 0);
  }

  // A run that delivered too few points, or points that are not numbers, leaves the face.
  if (slot.points.data == nullptr || slot.points.count < kPointValues) return;
  const float h = static_cast<float>(side);
  // The points are collected apart from the face, so its old landmarks survive if a value turns
  // out not to be finite.
  PointMatrix points(kRefinePointCount, 2);
  for (int k = 0; k < kRefinePointCount; ++k) {
    const float x = slot.points.data[2 * k];
    const float y = slot.points.data[2 * k + 1];
    // The network's points are fractions of the side, while the shift is already in frame pixels
    // and is not multiplied. With side 112, x = y = 0.5, t[0] = 2, t[1] = 0 and t[2] = 10, the
    // result is 112 * 1 + 10 = 122.
    points(k, 0) = h * (t[0] * x + t[1] * y) + t[2];
    points(k, 1) = h * (t[3] * x + t[4] * y) + t[5];
  }
  if (!points.allFinite()) return;
  if (options.alternateOutputs)
    face.alternateLandmarks = std::move(points);
  else
    face.landmarks = std::move(points);

  if (options.enableVisibility && slot.visibility.data != nullptr && slot.visibility.count > 0)
    face.visibility = Eigen::Map<const FloatVector>(slot.visibility.data, slot.visibility.count);
  else
    face.visibility.resize(0);
}

}  // namespace LVAI
