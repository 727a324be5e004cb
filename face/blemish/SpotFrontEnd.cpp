/*
 * Prepares an image for the eliminator and puts its result back. CheckFrontEnd has to pass first,
 * since RunFrontEnd uses the format, size and planes without testing them again; CollectFaces then
 * turns the face list into records, and a run that finds none ends early as a success. Luma and
 * I420 chroma are handed over as pointers into the image, while interleaved chroma goes through
 * two local planes that are merged back afterwards. The driver hook is the one state kept between
 * calls.
 */
#include "face/blemish/SpotFrontEnd.h"

#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "config/log/Log.h"
#include "face/blemish/FacePointConverter.h"

namespace ManualSpotless {

namespace {

constexpr char kLogTag[] = "ManualSpotless";
constexpr float kMinDegree = 0.01f;
constexpr int kDefaultAge = 30;  // the face record's age before the attribute network runs
// Brow ends and the lower lip, whose extent gives the record's size.
constexpr int kExtentPoints[3] = {33, 42, 98};

SpotDriverHook& DriverHook() {
  static SpotDriverHook hook;
  return hook;
}

// Truncation toward zero, saturating at the int range; NaN gives 0.
int SaturatingInt(double v) {
  // NaN compares false with both bounds, so it needs its own test; converting it, or a value
  // beyond the int range, would be undefined behaviour.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// One attribute, or `fallback` when the face does not carry it.
float Attribute(const LVAI::FaceFeaturesInternal* faces, std::size_t index, uint32_t key,
                float fallback) {
  float value = fallback;
  return LVAI::GetAttributes(faces, index, &key, &value, 1) == 0 ? value : fallback;
}

// The record's extent along one axis from `origin`, kept inside [0, limit) and even.
int Extent(const float* points, int axis, float origin, int limit) {
  // Points are x, y pairs, and axis is 0 for x or 1 for y. The extent counts both end pixels: 100
  // to 180 gives 81, made even as 80. From origin 600 with limit 640 it is cut to 40, and an
  // origin past the limit gives 0.
  float lo = points[2 * kExtentPoints[0] + axis];
  float hi = lo;
  for (int i : kExtentPoints) {
    lo = std::min(lo, points[2 * i + axis]);
    hi = std::max(hi, points[2 * i + axis]);
  }
  const double e = static_cast<double>(hi) - lo + 1.0;
  int size = static_cast<double>(origin) + std::trunc(e) > limit
                 ? SaturatingInt(static_cast<double>(limit) - origin)
                 : SaturatingInt(e);
  size -= size % 2;
  return std::max(size, 0);
}

bool Finite(const float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

}  // namespace

bool CollectFaces(LVAI::FaceFeaturesInternal* faces, bool extendedLandmarks, int width, int height,
                  std::vector<SpotFace>& records) {
  const int n = LVAI::GetFaceCount(faces);
  if (n < 1) return false;
  records.clear();
  FacePointConverter converter;
  for (int i = 0; i < n; ++i) {
    const auto index = static_cast<std::size_t>(i);
    std::size_t count = 0;
    const float* landmarks = LVAI::GetLandmarks(faces, index, count);
    if (landmarks == nullptr ||
        count < static_cast<std::size_t>(FacePointConverter::kFaceLandmarks))
      continue;
    const int used = static_cast<int>(
        std::min<std::size_t>(count, static_cast<std::size_t>(std::numeric_limits<int>::max())));
    const bool extended = extendedLandmarks && used >= FacePointConverter::kExtendedLandmarks;
    SpotFace record;
    if (converter.Convert(landmarks, used, extended, record.points, record.pointCount) != 0)
      continue;
    const LVAI::Box4f box = LVAI::GetBox(faces, index);
    record.x = std::trunc(box[0]);
    record.y = std::trunc(box[1]);
    // A face whose points or origin are not numbers cannot be placed.
    if (!Finite(record.points, 2 * record.pointCount) || !std::isfinite(record.x) ||
        !std::isfinite(record.y)) {
      continue;
    }
    // Adding 0.5 before truncation rounds a non-negative age, so 29.6 becomes 30; a NaN becomes 0
    // in SaturatingInt.
    const float age = Attribute(faces, index, LVAI::kAttributeAge, kDefaultAge);
    record.age = SaturatingInt(static_cast<double>(age) + 0.5);
    // Only a strictly larger score sets the flag, so a face carrying neither attribute, 0 against
    // 0, gets 0.
    record.female = Attribute(faces, index, LVAI::kAttributeGender4, 0.0f) >
                            Attribute(faces, index, LVAI::kAttributeGender3, 0.0f)
                        ? 1
                        : 0;
    // The sizes come last because Extent relies on finite points and on the origin set above.
    record.width = static_cast<float>(Extent(record.points, 0, record.x, width));
    record.height = static_cast<float>(Extent(record.points, 1, record.y, height));
    records.push_back(record);
  }
  return !records.empty();
}

FrontEndCheck CheckFrontEnd(const char* function, const LVAI::Image& image, float degree) {
  if (image.format != LVAI::NV12 && image.format != LVAI::NV21 && image.format != LVAI::I420) {
    LV_LOGE(kLogTag, "[%s][%d], Image Format %d is not supported", function, __LINE__,
            image.format);
    return FrontEndCheck::kRefused;
  }
  // The negated comparison also catches a NaN strength, which counts as nothing to do; degree <
  // kMinDegree would let it through.
  if (!(degree >= kMinDegree)) {
    LV_LOGD(kLogTag, "[%s][%d], fDegree = %.5lf", function, __LINE__, static_cast<double>(degree));
    return FrontEndCheck::kNothingToDo;
  }
  const bool planar = image.format == LVAI::I420;
  if (image.width < 1 || image.height < 1 || image.plane0 == nullptr || image.plane1 == nullptr ||
      (planar && image.plane2 == nullptr)) {
    LV_LOGE(kLogTag, "[%s][%d], Image %d x %d has no planes to read", function, __LINE__,
            image.width, image.height);
    return FrontEndCheck::kRefused;
  }
  return FrontEndCheck::kRun;
}

bool RunFrontEnd(SpotPass pass, const char* function, LVAI::Image& image, const LVAI::Image& mask,
                 LVAI::FaceFeaturesInternal* faces, bool extendedLandmarks,
                 const Lucernova::SpotlessDegree& settings, int type, float degree) {
  const int width = image.width;
  const int height = image.height;
  std::vector<SpotFace> records;
  if (!CollectFaces(faces, extendedLandmarks, width, height, records)) return true;

  if (mask.plane0 == nullptr || mask.width < 1 || mask.height < 1) {
    LV_LOGE(kLogTag, "[%s][%d], mask %d x %d has no pixels", function, __LINE__, mask.width,
            mask.height);
    return false;
  }
  std::vector<uint8_t> scaledMask(static_cast<std::size_t>(width) * height);
  // A mask stride of 0 or less is read as rows without gaps. Bilinear scaling can leave levels
  // between the mask's own along its edges, so the result need not be two-valued.
  libyuv::ScalePlane(mask.plane0, mask.stride0 > 0 ? mask.stride0 : mask.width, mask.width,
                     mask.height, scaledMask.data(), width, width, height, libyuv::kFilterBilinear);

  CPimpleEliminator eliminator;
  eliminator.m_bSpot = pass == SpotPass::kSpots ? 1 : 0;
  eliminator.m_bBlackHead = pass == SpotPass::kBlackHeads ? 1 : 0;
  eliminator.m_nType = type;
  eliminator.m_nLimitWidth = type == 1 ? 480 : 600;
  eliminator.m_nLimitHeight = type == 1 ? 640 : 800;

  const int halfWidth = width / 2;
  const int halfHeight = height / 2;
  SpotPlanes planes;
  planes.width = width;
  planes.height = height;
  planes.borrowed = true;
  planes.y = image.plane0;
  planes.yStep = image.stride0 > 0 ? image.stride0 : width;
  // For interleaved chroma these vectors own the memory planes.u and planes.v point at, so they
  // must outlive both the driver call and the merge.
  std::vector<uint8_t> splitU;
  std::vector<uint8_t> splitV;
  const bool interleaved = image.format != LVAI::I420;
  // The halves round down while this fallback stride rounds up: a width of 641 gives 320 pairs in
  // rows of 642 bytes. The last pair of such a row stays outside the split and the merge and keeps
  // its bytes.
  const int chromaStep = image.stride1 > 0 ? image.stride1 : 2 * ((width + 1) / 2);
  if (interleaved) {
    splitU.resize(static_cast<std::size_t>(halfWidth) * halfHeight);
    splitV.resize(splitU.size());
    if (!splitU.empty()) {
      libyuv::SplitUVPlane(image.plane1, chromaStep, splitU.data(), halfWidth, splitV.data(),
                           halfWidth, halfWidth, halfHeight);
    }
    planes.u = splitU.data();
    planes.v = splitV.data();
    planes.uStep = halfWidth;
    planes.vStep = halfWidth;
  } else {
    planes.u = image.plane1;
    planes.v = image.plane2;
    planes.uStep = image.stride1 > 0 ? image.stride1 : halfWidth;
    planes.vStep = image.stride2 > 0 ? image.stride2 : halfWidth;
  }

  const SpotDriverHook& hook = DriverHook();
  // Whichever branch runs, no result is taken from it, so the true returned below means that the
  // pass ran, not that anything was removed.
  if (hook) {
    hook(pass, eliminator, planes, scaledMask.data(), records, settings, degree);
  } else if (pass == SpotPass::kSpots) {
    eliminator.RemoveSpots(planes, scaledMask.data(), records.data(),
                           static_cast<int>(records.size()), settings, degree);
  } else {
    eliminator.RemoveBlackHeads(planes, scaledMask.data(), records.data(),
                                static_cast<int>(records.size()), settings, degree);
  }

  // Only the local copies have changed so far, so without this step the image would keep its old
  // chroma. The argument order must match the split, which goes by byte position for NV12 and NV21
  // alike. I420 needs no merge because its planes are handed over directly.
  if (interleaved && !splitU.empty()) {
    libyuv::MergeUVPlane(splitU.data(), halfWidth, splitV.data(), halfWidth, image.plane1,
                         chromaStep, halfWidth, halfHeight);
  }
  return true;
}

// Passing an empty function brings the eliminator's own driver back.
void SetSpotDriverHook(SpotDriverHook hook) { DriverHook() = std::move(hook); }

}  // namespace ManualSpotless
