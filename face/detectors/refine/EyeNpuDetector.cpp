#include "face/detectors/refine/EyeNpuDetector.h"

#include <cmath>

#include "face/detectors/landmark/AccelEngineSupport.h"
#include "face/detectors/refine/EyeAlignmentor.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

constexpr int kEyeValues = 2 * EyeNpuDetector::kEyePointCount;
// The eye templates fill this share of the crop's side, centred.
constexpr float kTemplateShare = 0.76336f;
// An eye with this many of its 17 points hidden is not refined.
constexpr int kHiddenEye = 9;
constexpr float kVisiblePoint = 0.5f;
// Output quantisation of a backend-5 model outside the wrapper's container.
constexpr float kPointScale = 0.0026545397f;
constexpr float kPointOffset = -0.33712652f;

// The mean eye, centred on 0: rows 0 .. 9 are the 11-point fit shape's first ten, and its
// row 10 is row 13 here.
constexpr float kEyeMeanShape[EyeNpuDetector::kEyePointCount][2] = {
    {-0.5000001f, 0.014611959f},   {-0.26545882f, -0.12115705f}, {0.028027058f, -0.14938712f},
    {0.30956388f, -0.06387687f},   {0.49999994f, 0.13124013f},   {0.24386692f, 0.17943668f},
    {-0.028637528f, 0.20282066f},  {-0.2895156f, 0.14545465f},   {0.017466187f, -2.861023e-06f},
    {-0.2190696f, -0.0038558245f}, {-0.14810467f, -0.17106378f}, {0.021295428f, -0.24088562f},
    {0.18818724f, -0.16565728f},   {0.2540465f, 0.003830433f},   {0.18277645f, 0.17073262f},
    {0.01369369f, 0.2408855f},     {-0.15357637f, 0.1652503f},
};
// The rows of kEyeMeanShape that make the 11-point fit shape.
constexpr int kFitShapeRows[EyeNpuDetector::kFitPointCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13};

// Warps the frame by `forward` (frame to crop, before the pixel-centre shift) into the
// crop over batch element `element`; false when the crop cannot take it.
bool WarpEye(const Image& image, EyeSlot& record, int element, SimilarityMatrix forward) {
  const int32_t side = record.size;
  Image& view = record.crops[static_cast<std::size_t>(element)];
  const Image expected = WrapInputElement(record.inputBuffer, element, view.format);
  if (view.empty() || expected.empty() || view.plane0 != expected.plane0 ||
      view.width != side || view.height != side)
    return false;
  ShiftToPixelCentres(forward);
  return WarpIntoView(image, view, expected.plane0, side, forward);
}

}  // namespace

EyeNpuDetector::EyeNpuDetector() : NpuRefineDetector(kModelId, 48) {}

EyeNpuDetector::~EyeNpuDetector() {
  m_slots.clear();
  m_firstTemplate.resize(0, 0);
  m_secondTemplate.resize(0, 0);
  m_unitTemplate.resize(0, 0);
}

void EyeNpuDetector::SetOutputNames(LVNet::ModelKind kind) {
  switch (kind) {
    case 4:
    case 5:
      m_strOutput = "0";
      break;
    case 6:
      m_strOutput = "_2314";
      break;
    default:
      m_strOutput = std::to_string(3655343427u);
      break;
  }
}

void EyeNpuDetector::BuildTemplates(int32_t side) {
  const float s = static_cast<float>(side);
  m_firstTemplate.resize(kFitPointCount, 2);
  m_secondTemplate.resize(kFitPointCount, 2);
  m_unitTemplate.resize(kEyePointCount, 2);
  for (int k = 0; k < kFitPointCount; ++k) {
    const float* m = kEyeMeanShape[kFitShapeRows[k]];
    m_firstTemplate(k, 0) = m[0] * kTemplateShare * s + 0.5f * s;
    m_firstTemplate(k, 1) = m[1] * kTemplateShare * s + 0.5f * s;
    m_secondTemplate(k, 0) = -m[0] * kTemplateShare * s + 0.5f * s;
    m_secondTemplate(k, 1) = m_firstTemplate(k, 1);
  }
  for (int k = 0; k < kEyePointCount; ++k)
    for (int c = 0; c < 2; ++c) m_unitTemplate(k, c) = kEyeMeanShape[k][c] * kTemplateShare + 0.5f;
}

std::unique_ptr<NpuSlot> EyeNpuDetector::CreateRecord(LVNet::Engine& engine, int32_t) {
  // Both eyes go into one run: a network of batch 1 cannot serve a face.
  const int32_t batch = engine.GetInputBatch();
  if (batch < 2) return nullptr;
  auto record = std::make_unique<EyeSlot>();
  record->outputName = m_strOutput;
  record->unitTemplate = &m_unitTemplate;
  record->firstTemplate = &m_firstTemplate;
  record->secondTemplate = &m_secondTemplate;
  int format = BGR;
  if (!FillRecord(*record, engine, batch, format)) return record;
  for (int e = 0; e < 2; ++e) record->crops[e] = WrapInputElement(record->inputBuffer, e, format);
  return record;
}

const EyeSlot* EyeNpuDetector::slot(int32_t i) const { return SlotAs<EyeSlot>(i); }

void EyeNpuDetector::detect(const Image& image, FaceFeaturesInternal& features,
                            const OptionsInternal& options) {
  RunFaces(image, features.faces, options,
           FaceItems(features.faces.size(), options.limitEyeRefineFaces, options.eyeRefineFaces));
}

void EyeNpuDetector::prepareFace(const Image& image, FaceInternal& face,
                                 const OptionsInternal& options, int32_t i) {
  LVNet::Engine* engine = nullptr;
  NpuSlot* base = nullptr;
  if (!Slot(i, engine, base)) return;
  EyeSlot& record = static_cast<EyeSlot&>(*base);
  record.state = NpuSlot::kIdle;
  const RefineLayout layout = LandmarkLayout(face.landmarks);
  const int32_t side = record.size;
  if (layout == RefineLayout::kNone || image.empty() || side < 1 ||
      record.firstTemplate == nullptr || record.firstTemplate->rows() != kFitPointCount ||
      record.secondTemplate == nullptr || record.secondTemplate->rows() != kFitPointCount)
    return;

  const std::array<const std::array<int32_t, 17>*, 2> eyeRows = {&kEyeRows0, &kEyeRows1};
  const std::array<const std::array<int32_t, 11>*, 2> fitRows = {&kFirstEyeRows,
                                                                 &kSecondEyeRows};
  const bool skipHidden = options.enableVisibility && options.trackingMode &&
                          !options.eyeRefineAlways && face.visibility.size() >= 130;
  bool failed = false;
  for (int e = 0; e < 2; ++e) {
    bool wanted = true;
    if (skipHidden) {
      int hidden = 0;
      for (const int32_t row : *eyeRows[e])
        if (!(LayoutVisibility(face.visibility, layout, row) >= kVisiblePoint)) ++hidden;
      wanted = hidden < kHiddenEye;
    }
    record.eyeWanted[e] = false;
    if (!wanted) continue;
    // Eye points that are not numbers give no crop.
    PointMatrix points;
    if (!GatherLayoutRows(face.landmarks, layout, fitRows[e]->data(), fitRows[e]->size(),
                          points)) {
      failed = true;
      continue;
    }
    bool ok = false;
    SimilarityMatrix forward = estimateSimilarityTransform(
        points, e == 0 ? *record.firstTemplate : *record.secondTemplate, ok);
    // The second crop is the mirror image inside the crop.
    if (e == 1) {
      forward(0, 0) = -forward(0, 0);
      forward(0, 1) = -forward(0, 1);
      forward(0, 2) = static_cast<float>(side) - forward(0, 2);
    }
    SimilarityMatrix inverse;
    if (!ok || !CropInverse(forward, inverse) || !WarpEye(image, record, e, forward)) {
      failed = true;
      continue;
    }
    record.cropToFrame[e] = toAffine6f(inverse);
    record.eyeWanted[e] = true;
  }
  // A face whose eyes give no crop stays as it is.
  if (failed && !record.eyeWanted[0] && !record.eyeWanted[1]) return;
  record.layout = layout;
  record.state = NpuSlot::kPrepared;
}

void EyeNpuDetector::finishFace(const Image&, FaceInternal& face, const OptionsInternal& options,
                                int32_t i) {
  LVNet::Engine* engine = nullptr;
  NpuSlot* base = nullptr;
  if (!Slot(i, engine, base)) return;
  EyeSlot& record = static_cast<EyeSlot&>(*base);
  if (!EndRun(*engine, record)) return;
  const bool any = record.eyeWanted[0] || record.eyeWanted[1];
  int64_t element = 0;
  std::vector<float> output =
      any ? ReadOutput(*engine, record.outputName, kEyeValues, &element) : std::vector<float>();
  // The second eye's points start one batch element in; a shorter output counts as none.
  const int64_t count = static_cast<int64_t>(output.size());
  if (element < kEyeValues || (record.eyeWanted[1] && count < element + kEyeValues))
    output.clear();

  std::array<bool, 2> computed{{false, false}};
  if (!output.empty() && record.unitTemplate != nullptr &&
      record.unitTemplate->rows() == kEyePointCount) {
    const bool fixedQuantisation = record.fixedQuantisation();
    for (int e = 0; e < 2; ++e) {
      if (!record.eyeWanted[e]) continue;
      const float* values = output.data() + (e == 0 ? 0 : element);
      PointMatrix points =
          CropPointsToFrame(values, kEyePointCount, *record.unitTemplate, record.size,
                            record.cropToFrame[e], fixedQuantisation, kPointScale, kPointOffset);
      // Points that are not numbers would reach the next frame's crops.
      if (!points.allFinite()) continue;
      record.eyePoints[e] = std::move(points);
      computed[e] = true;
    }
  }

  if (options.alternateOutputs) {
    for (int e = 0; e < 2; ++e) {
      if (computed[e])
        face.eyePoints[e] = record.eyePoints[e];
      else
        face.eyePoints[e].resize(0, 0);
    }
    return;
  }
  // The rows the crops were fitted on; landmarks changed since then are not written.
  const RefineLayout layout = LandmarkLayout(face.landmarks);
  if (layout == RefineLayout::kNone || layout != record.layout) return;
  const std::array<const std::array<int32_t, 17>*, 2> eyeRows = {&kEyeRows0, &kEyeRows1};
  for (int e = 0; e < 2; ++e)
    if (computed[e])
      WriteLayoutRows(face.landmarks, layout, eyeRows[e]->data(), eyeRows[e]->size(),
                      record.eyePoints[e]);
}

}  // namespace LVAI
