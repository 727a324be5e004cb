#include "face/detectors/box/FaceBoxDetector.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/FaceTransforms.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

constexpr uint32_t kInputId = 2401085726u;
constexpr uint32_t kHeadIds[3] = {1848155827u, 1657366476u, 1571965587u};  // strides 8, 16, 32
constexpr float kInputScale = 0.003921569f;
// The double of the single-precision 0.3.
constexpr double kMergeOverlap = 0.30000001192092896;

int roundUp32(int v) { return (v + 31) / 32 * 32; }

// The smallest face of interest in pixels, at least 1.
int smallestFace(float minFaceRatio, int width, int height) {
  const float ratio = std::isfinite(minFaceRatio) ? minFaceRatio : 0.f;
  const float side = ratio * static_cast<float>(std::min(width, height));
  // The product stays finite for a finite ratio; a huge one only has to exceed any side.
  const int m = side >= 2147483520.f ? 2147483520 : static_cast<int>(side);
  return m < 2 ? 1 : m;
}

// The scaled sides before rounding: false when the frame is below the target.
bool scaledSides(int width, int height, float minFaceRatio, int target, int& nw, int& nh) {
  const int m = smallestFace(minFaceRatio, width, height);
  const float s = std::min(static_cast<float>(target) / static_cast<float>(m), 1.f);
  nw = static_cast<int>(s * static_cast<float>(width) + 0.5f);
  nh = static_cast<int>(s * static_cast<float>(height) + 0.5f);
  return std::max(nw, nh) >= target;
}

uint64_t faceLimit(const OptionsInternal& options) {
  return static_cast<uint64_t>(static_cast<int64_t>(options.maxFaceCount));
}

BoxCandidate boxOf(const FaceInternal& face) {
  return BoxCandidate{0.f, 0.f, face.box[0], face.box[1], face.box[2], face.box[3]};
}

}  // namespace

bool planBoxFrame(int width, int height, float minFaceRatio, int target, bool swap,
                  BoxFramePlan& plan) {
  plan = BoxFramePlan{};
  if (width <= 0 || height <= 0) return false;
  int nw = 0;
  int nh = 0;
  if (!scaledSides(width, height, minFaceRatio, target, nw, nh)) return false;
  const int w = roundUp32(nw);
  const int h = roundUp32(nh);
  if (w == 0 || h == 0) return false;
  plan.width = w;
  plan.height = h;
  if (swap) {
    plan.sx = static_cast<float>(h) / static_cast<float>(height);
    plan.sy = static_cast<float>(w) / static_cast<float>(width);
  } else {
    plan.sx = static_cast<float>(w) / static_cast<float>(width);
    plan.sy = static_cast<float>(h) / static_cast<float>(height);
  }
  return true;
}

std::vector<BoxCandidate> detectBoxes(NetRunner& net, const Image& image, float sx, float sy,
                                      const BoxNetTraits& traits) {
  std::vector<BoxCandidate> candidates;
  // Bindings queued on a net that cannot run would stay queued past this call.
  if (!net.hasInterpreter() || net.sessionCount(0) == 0) return candidates;
  Tensor input;
  cvtToFp(image, input, PixelFormat::RGB);
  if (input.count <= 0 || input.shape.size() < 3) return candidates;
  const std::size_t rank = input.shape.size();
  const float mean[3] = {0.f, 0.f, 0.f};
  const float scale[3] = {kInputScale, kInputScale, kInputScale};
  normalizePlanes(input.data, input.shape[rank - 3], input.shape[rank - 2], input.shape[rank - 1],
                  mean, scale);
  Tensor heads[3];
  net.setInput(kInputId, &input).resize(0, 0);
  for (int k = 0; k < 3; ++k) net.setOutput(kHeadIds[k], &heads[k]);
  net.forward(0, 0);
  for (const Tensor& head : heads) {
    if (head.data == nullptr || head.count <= 0) return candidates;
  }
  // Decoded from stride 32 down, concatenated from stride 8 up.
  std::vector<BoxCandidate> perHead[3];
  for (int k = 2; k >= 0; --k) {
    if (!decodeHead(heads[k], traits.layout, 8 << k, (*traits.anchors)[k], sx, sy, perHead[k])) {
      return candidates;
    }
  }
  for (auto& list : perHead) candidates.insert(candidates.end(), list.begin(), list.end());
  suppressOverlaps(candidates, traits.threshold);
  return candidates;
}

std::vector<std::pair<int, int>> pyramidSizes(int width, int height) {
  std::vector<std::pair<int, int>> sizes{{width, height}};
  while (sizes.back().first >= 256 && sizes.back().second >= 256) {
    sizes.emplace_back(roundUp32(sizes.back().first / 8), roundUp32(sizes.back().second / 8));
  }
  return sizes;
}

void mergeNewFaces(FaceFeaturesInternal& features, const FaceFeaturesInternal& fresh,
                   uint64_t maxFaceCount) {
  for (const FaceInternal& face : fresh.faces) {
    if (features.faces.size() >= maxFaceCount) break;
    if ((face.stageFlags & 1) == 0) break;
    if (face.box[2] > 0.f && face.box[3] > 0.f) {
      const BoxCandidate candidate = boxOf(face);
      bool overlaps = false;
      for (const FaceInternal& kept : features.faces) {
        if (boxOverlap(candidate, boxOf(kept)) > kMergeOverlap) {
          overlaps = true;
          break;
        }
      }
      if (overlaps) continue;
    }
    features.faces.push_back(face);
    features.faces.back().id = features.listFlags++;
  }
}

void writeFaceBoxes(const std::vector<BoxCandidate>& candidates, const Image& image,
                    FaceFeaturesInternal& features, const OptionsInternal& options) {
  std::size_t n = candidates.size();
  const uint64_t limit = faceLimit(options);
  if (limit != 0 && limit < n) n = static_cast<std::size_t>(limit);
  FaceFeaturesInternal fresh;
  fresh.faces.resize(n);
  const int code = image.orientation;
  const bool upright = code == 1 || code == 2;
  const unsigned uprightW = static_cast<unsigned>(code > 4 ? image.height : image.width);
  const unsigned uprightH = static_cast<unsigned>(code > 4 ? image.width : image.height);
  for (std::size_t i = 0; i < n; ++i) {
    FaceInternal& face = fresh.faces[i];
    const BoxCandidate& c = candidates[i];
    face.id = static_cast<int32_t>(i);
    face.confidence = c.score;
    face.box = {c.x, c.y, c.width, c.height};
    face.roll = c.angle;
    if (!upright) {
      face.box = rotateBox(1, code, uprightW, uprightH, c.x, c.y, c.width, c.height);
      const auto euler = rotateEuler(1, code, face.pitch, face.yaw, face.roll);
      face.pitch = euler[0];
      face.yaw = euler[1];
      face.roll = euler[2];
    }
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

template <int32_t M>
void FaceBoxDetectorBase<M>::detect(const Image& image, FaceFeaturesInternal& features,
                                    const OptionsInternal& options) {
  if (!this->m_pNet || image.empty()) return;
  const BoxNetTraits net = traits();
  BoxFramePlan plan;
  if (!planBoxFrame(image.width, image.height, options.minFaceRatio, net.target,
                    image.orientation > 4, plan)) {
    return;
  }
  Image working = image;
  if (working.width != plan.width || working.height != plan.height) {
    working = resize(image, plan.width, plan.height);
    if (working.empty()) return;
  }
  if (working.orientation != 1 && working.orientation != 2) {
    Image upright;
    if (rotation(working, upright, 1) != 0 || upright.empty()) return;
    working = upright;
  }
  std::vector<BoxCandidate> candidates;
  if (usesPyramid()) {
    const auto sizes = pyramidSizes(working.width, working.height);
    Image level = working;
    float sx = plan.sx;
    float sy = plan.sy;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (i > 0) {
        sx *= static_cast<float>(sizes[i].first) / static_cast<float>(sizes[i - 1].first);
        sy *= static_cast<float>(sizes[i].second) / static_cast<float>(sizes[i - 1].second);
        level = resize(level, sizes[i].first, sizes[i].second);
        if (level.empty()) break;
      }
      const auto found = detectBoxes(*this->m_pNet, level, sx, sy, net);
      candidates.insert(candidates.end(), found.begin(), found.end());
    }
    suppressOverlaps(candidates, net.threshold);
  } else {
    candidates = detectBoxes(*this->m_pNet, working, plan.sx, plan.sy, net);
  }
  sortByArea(candidates);
  if (candidates.empty()) return;
  writeFaceBoxes(candidates, image, features, options);
}

void HeadBoxDetector::detect(const Image& image, FaceFeaturesInternal& features,
                             const OptionsInternal& options) {
  if (!m_pNet || image.empty() || image.width <= 0 || image.height <= 0) return;
  constexpr int kTarget = 14;
  int nw = 0;
  int nh = 0;
  scaledSides(image.width, image.height, options.minFaceRatio, kTarget, nw, nh);
  const int w = roundUp32(nw);
  const int h = roundUp32(nh);
  if (w == 0 || h == 0) return;
  Image working = image;
  if (working.width != w || working.height != h) {
    working = resize(image, w, h);
    if (working.empty()) return;
  }
  if (working.format != PixelFormat::BGR) {
    Image bgr;
    if (cvtColor(working, bgr, PixelFormat::BGR) != 0 || bgr.empty()) return;
    working = bgr;
  }
  const float sx = static_cast<float>(w) / static_cast<float>(image.width);
  const float sy = static_cast<float>(h) / static_cast<float>(image.height);
  auto candidates =
      detectBoxes(*m_pNet, working, sx, sy, {kTarget, HeadLayout::OrientedInterleaved,
                                             &kHeadAnchors, 0.3f});
  sortByArea(candidates);
  if (candidates.empty()) return;
  features.faces.clear();
  features.faces.resize(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    FaceInternal& face = features.faces[i];
    face.id = static_cast<int32_t>(i);
    face.confidence = candidates[i].score;
    face.box = {candidates[i].x, candidates[i].y, candidates[i].width, candidates[i].height};
  }
}

template class FaceBoxDetectorBase<1>;
template class FaceBoxDetectorBase<2>;
template class FaceBoxDetectorBase<3>;
template class FaceBoxDetectorBase<4>;

}  // namespace LVAI
