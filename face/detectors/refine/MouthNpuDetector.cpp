#include "face/detectors/refine/MouthNpuDetector.h"

#include <cmath>
#include <cstring>

#include "core/LvaiError.h"
#include "face/detectors/landmark/AccelEngineSupport.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

constexpr int kPointValues = 2 * MouthNpuDetector::kMouthPointCount;
constexpr float kVisibleMouth = 0.99f;
// The mouth template fills this share of the crop's side.
constexpr float kTemplateShare = 0.8f;
// Output quantisation of a backend-5 model outside the wrapper's container.
constexpr float kMaskScale = 0.119592f;
constexpr float kMaskOffset = -19.01513f;
constexpr float kPointScale = 0.0033833089f;
constexpr float kPointOffset = -0.42629692f;
// 130-point row of the first lip point; the lips are its rows 86 .. 113.
constexpr int32_t kFirstLipSource = 86;
constexpr int32_t kFirstLipRow = 73;  // of the 142 scheme, whose lips are rows 73 .. 106
constexpr int32_t kLipRows = 34;

// The mean mouth in crop units, in the network's point order (row k: point k).
constexpr float kMouthMeanShape[MouthNpuDetector::kMouthPointCount][2] = {
    {0.0f, 0.48070362f},        {0.15597595f, 0.38497168f}, {0.36544934f, 0.3230206f},
    {0.49915555f, 0.35104308f}, {0.6339048f, 0.3225853f},   {0.84391785f, 0.38690874f},
    {0.9968632f, 0.47988805f},  {0.88182133f, 0.63443977f}, {0.7182889f, 0.75222903f},
    {0.5003791f, 0.79662985f},  {0.28362554f, 0.75648177f}, {0.11717804f, 0.63862926f},
    {0.062669f, 0.48834816f},   {0.19648749f, 0.47059333f}, {0.49962768f, 0.47566283f},
    {0.80514854f, 0.47087133f}, {0.9339034f, 0.48818177f},  {0.80947804f, 0.53686374f},
    {0.4996598f, 0.59242225f},  {0.1927823f, 0.5385605f},   {0.3684062f, 0.46409068f},
    {0.63364375f, 0.46385553f}, {0.34395617f, 0.5735995f},  {0.6630435f, 0.57198113f},
    {0.0690494f, 0.42973787f},  {0.25495613f, 0.34767228f}, {0.7460512f, 0.34965762f},
    {0.92771465f, 0.43037072f},
};

}  // namespace

const std::array<int32_t, MouthNpuDetector::kMouthPointCount>& MouthNpuDetector::MouthRows() {
  static const std::array<int32_t, kMouthPointCount> rows = [] {
    std::array<int32_t, kMouthPointCount> table{};
    table.fill(-1);
    const std::vector<int32_t>& source = GetLandmarkConversions().m_convFace.m_vecSourceIndex;
    for (std::size_t r = 0; r < source.size(); ++r) {
      const int32_t k = source[r] - kFirstLipSource;
      if (k >= 0 && k < kMouthPointCount) table[static_cast<std::size_t>(k)] = static_cast<int32_t>(r);
    }
    return table;
  }();
  return rows;
}

MouthNpuDetector::MouthNpuDetector() : NpuRefineDetector(kModelId, 64) {}

MouthNpuDetector::~MouthNpuDetector() {
  m_slots.clear();
  m_pixelTemplate.resize(0, 0);
  m_unitTemplate.resize(0, 0);
}

void MouthNpuDetector::SetOutputNames(LVNet::ModelKind kind) {
  switch (kind) {
    case 4:
    case 5:
      m_strPointsOutput = "1";
      m_strMaskOutput = "0";
      break;
    case 6:
      m_strPointsOutput = "_5326";
      m_strMaskOutput = "_4523";
      break;
    default:
      m_strPointsOutput = std::to_string(3655125636u);
      m_strMaskOutput = std::to_string(3655064194u);
      break;
  }
}

void MouthNpuDetector::BuildTemplates(int32_t side) {
  const float s = static_cast<float>(side);
  const float half = static_cast<float>(side / 2);
  m_pixelTemplate.resize(kMouthPointCount, 2);
  m_unitTemplate.resize(kMouthPointCount, 2);
  for (int k = 0; k < kMouthPointCount; ++k)
    for (int c = 0; c < 2; ++c) {
      const float m = kMouthMeanShape[k][c] - 0.5f;
      m_pixelTemplate(k, c) = m * kTemplateShare * s + half;
      m_unitTemplate(k, c) = m * kTemplateShare + 0.5f;
    }
}

std::unique_ptr<NpuSlot> MouthNpuDetector::CreateRecord(LVNet::Engine& engine, int32_t) {
  auto record = std::make_unique<MouthSlot>();
  record->pointsOutputName = m_strPointsOutput;
  record->maskOutputName = m_strMaskOutput;
  record->unitTemplate = &m_unitTemplate;
  record->pixelTemplate = &m_pixelTemplate;
  int format = BGR;
  if (!FillRecord(*record, engine, 1, format)) return record;
  record->crop = WrapInputElement(record->inputBuffer, 0, format);
  return record;
}

const MouthSlot* MouthNpuDetector::slot(int32_t i) const { return SlotAs<MouthSlot>(i); }

void MouthNpuDetector::detect(const Image& image, FaceFeaturesInternal& features,
                              const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  const std::vector<std::size_t> items =
      FaceItems(faces.size(), options.limitMouthMaskFaces, options.mouthMaskFaces);
  if (options.limitMouthMaskFaces)
    for (FaceInternal& face : faces) face.mouthMask = Image();
  RunFaces(image, faces, options, items);
}

void MouthNpuDetector::prepareFace(const Image& image, FaceInternal& face,
                                   const OptionsInternal& options, int32_t i) {
  LVNet::Engine* engine = nullptr;
  NpuSlot* base = nullptr;
  if (!Slot(i, engine, base)) return;
  MouthSlot& record = static_cast<MouthSlot&>(*base);
  record.state = NpuSlot::kIdle;

  const std::array<int32_t, kMouthPointCount>& rows = MouthRows();
  const RefineLayout layout = LandmarkLayout(face.landmarks);
  bool visible = options.enableVisibility && options.enableMouthMask && options.trackingMode &&
                 !options.mouthMaskAlways && face.visibility.size() > 0;
  for (int k = 0; visible && k < kMouthPointCount; ++k)
    visible = LayoutVisibility(face.visibility, layout, rows[static_cast<std::size_t>(k)]) >=
              kVisibleMouth;
  record.maskWanted = !visible;

  if (layout == RefineLayout::kNone) {
    logError("error pipline");
    return;
  }
  const int32_t side = record.size;
  const Image& view = record.crop;
  uint8_t* data = record.inputBuffer.empty() ? nullptr : record.inputBuffer.data();
  if (image.empty() || side < 1 || record.pixelTemplate == nullptr ||
      record.pixelTemplate->rows() != kMouthPointCount || data == nullptr || view.empty() ||
      view.plane0 != data || view.width != side || view.height != side)
    return;

  // Lip points that are not numbers give no crop: the face stays as it is.
  PointMatrix lips;
  if (!GatherLayoutRows(face.landmarks, layout, rows.data(), rows.size(), lips)) return;
  bool ok = false;
  SimilarityMatrix forward = estimateSimilarityTransform(lips, *record.pixelTemplate, ok);
  SimilarityMatrix inverse;
  if (!ok || !CropInverse(forward, inverse)) return;
  ShiftToPixelCentres(forward);

  if (!WarpIntoView(image, record.crop, data, side, forward)) return;
  record.frameToCrop = toAffine6f(forward);
  record.cropToFrame = toAffine6f(inverse);
  record.layout = layout;
  record.state = NpuSlot::kPrepared;
}

void MouthNpuDetector::finishFace(const Image& image, FaceInternal& face,
                                  const OptionsInternal& options, int32_t i) {
  LVNet::Engine* engine = nullptr;
  NpuSlot* base = nullptr;
  if (!Slot(i, engine, base)) return;
  MouthSlot& record = static_cast<MouthSlot&>(*base);
  if (!EndRun(*engine, record)) return;
  const int32_t side = record.size;
  const bool fixedQuantisation = record.fixedQuantisation();
  const int64_t maskValues = static_cast<int64_t>(side) * side;

  // Mask: the sigmoid of each crop pixel's logit.
  const std::vector<float> mask =
      options.enableMouthMask && record.maskWanted
          ? ReadOutput(*engine, record.maskOutputName, maskValues)
          : std::vector<float>();
  if (!mask.empty()) {
    Image& out = face.mouthMask;
    if (out.empty() || out.width != side || out.height != side || out.format != GRAY ||
        out.plane0 == nullptr)
      out = Image(side, side, GRAY, image.orientation);
    if (out.empty()) out = Image(side, side, GRAY, 1);
    if (!out.empty()) {
      for (int32_t y = 0; y < side; ++y) {
        uint8_t* row = out.plane0 + static_cast<int64_t>(y) * out.stride0;
        for (int32_t x = 0; x < side; ++x) {
          float v = mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                         static_cast<std::size_t>(x)];
          if (fixedQuantisation) v = std::fma(v, kMaskScale, kMaskOffset);
          row[x] = UnitToByte(1.0f / (1.0f + std::exp(-v)));
        }
      }
      face.mouthMaskAffine() = record.cropToFrame;
    }
  } else {
    face.mouthMask = Image();
  }

  // Points: offsets from the unit template, in units of the crop side.
  const std::vector<float> offsets =
      options.enableMouthRefine ? ReadOutput(*engine, record.pointsOutputName, kPointValues)
                                : std::vector<float>();
  if (offsets.empty() || record.unitTemplate == nullptr ||
      record.unitTemplate->rows() != kMouthPointCount) {
    face.mouthPoints.resize(0, 0);
    return;
  }
  PointMatrix points =
      CropPointsToFrame(offsets.data(), kMouthPointCount, *record.unitTemplate, side,
                        record.cropToFrame, fixedQuantisation, kPointScale, kPointOffset);
  // Points that are not numbers would reach the next frame's crops.
  if (!points.allFinite()) return;
  if (options.alternateOutputs) {
    face.mouthPoints = std::move(points);
    return;
  }
  // The rows the crop was fitted on; landmarks changed since then are not written.
  const RefineLayout layout = LandmarkLayout(face.landmarks);
  if (layout == RefineLayout::kNone || layout != record.layout) return;
  const std::array<int32_t, kMouthPointCount>& rows = MouthRows();
  WriteLayoutRows(face.landmarks, layout, rows.data(), rows.size(), points);
  // The 142 scheme's lip points between the written ones follow them.
  if (layout == RefineLayout::k142) {
    PointMatrix lips = face.landmarks.block(kFirstLipRow, 0, kLipRows, 2);
    GetLandmarkConversions().FillLipPoints(lips);
    face.landmarks.block(kFirstLipRow, 0, kLipRows, 2) = lips;
  }
}

}  // namespace LVAI
