#pragma once
// The whole-frame face and head box detectors: the frame is shrunk so that the smallest
// face of interest becomes the target size, one three-head network finds the boxes, and
// the suppressed, area-sorted boxes become the frame's face records.

#include <cstdint>
#include <string>
#include <vector>

#include "face/detectors/box/BoxDecode.h"
#include "face/detectors/box/ModelClassifierBase.h"

namespace LVAI {

// What one member runs: target face size, head layout, anchors and suppression threshold.
struct BoxNetTraits {
  int target;
  HeadLayout layout;
  const AnchorSet* anchors;
  float threshold;
};

// The network input size of a frame and the factors from frame to input pixels.
struct BoxFramePlan {
  int width = 0;
  int height = 0;
  float sx = 0.f;
  float sy = 0.f;
};

// The input size for a w x h frame with target T: false when the frame is too small (or a
// side would round to 0). A NaN or infinite minFaceRatio reads as 0. With swap set (the
// orientations above 4) the factors are exchanged.
bool planBoxFrame(int width, int height, float minFaceRatio, int target, bool swap,
                  BoxFramePlan& plan);

// Runs the network on one prepared image and returns the suppressed candidates in frame
// pixels; none when an output is missing or does not match its shape.
std::vector<BoxCandidate> detectBoxes(NetRunner& net, const Image& image, float sx, float sy,
                                      const BoxNetTraits& traits);

// The network sizes of the pyramid over a w x h level: each next level an eighth of the
// side rounded up to 32, while both sides of the current one are at least 256.
std::vector<std::pair<int, int>> pyramidSizes(int width, int height);

// Appends the fresh records to the tracked list while it holds fewer than maxFaceCount
// faces: records overlapping a kept face by more than 0.3 are dropped, the rest get the
// list's next ids.
void mergeNewFaces(FaceFeaturesInternal& features, const FaceFeaturesInternal& fresh,
                   uint64_t maxFaceCount);

// Writes area-sorted candidates of an image into the face list (ids from 0, boxes mapped
// into the stored orientation), or merges them into it in tracking mode.
void writeFaceBoxes(const std::vector<BoxCandidate>& candidates, const Image& image,
                    FaceFeaturesInternal& features, const OptionsInternal& options);

// The face members; they differ only in their traits and, for the 3X-large one, the pyramid.
template <int32_t M>
class FaceBoxDetectorBase : public ModelClassifierBase<M> {
 public:
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image&, FaceInternal&, const OptionsInternal&) override {}

 protected:
  virtual BoxNetTraits traits() const = 0;
  virtual bool usesPyramid() const { return false; }
};

class FaceBoxDetector : public FaceBoxDetectorBase<1> {
 public:
  std::string name() const override { return "Face Detector base yolo (OC)"; }

 protected:
  BoxNetTraits traits() const override {
    return {14, HeadLayout::FaceInterleaved, &kSmallFaceAnchors, 0.3f};
  }
};

class FaceBoxDetectorXL : public FaceBoxDetectorBase<2> {
 public:
  std::string name() const override { return "Face X-Large Detector base yolo (OC)"; }

 protected:
  BoxNetTraits traits() const override {
    return {22, HeadLayout::FaceInterleaved, &kLargeFaceAnchors, 0.3f};
  }
};

class FaceBoxDetector2XL : public FaceBoxDetectorBase<3> {
 public:
  std::string name() const override { return "Face 2X-Large Detector base yolo (OC)"; }

 protected:
  BoxNetTraits traits() const override {
    return {22, HeadLayout::FaceInterleaved, &kLargeFaceAnchors, 0.2f};
  }
};

class FaceBoxDetector3XL : public FaceBoxDetectorBase<4> {
 public:
  std::string name() const override { return "Face 3X-Large Detector base yolo (OC V6)"; }

 protected:
  BoxNetTraits traits() const override {
    return {34, HeadLayout::FacePlanar, &kLargeFaceAnchors, 0.4f};
  }
  bool usesPyramid() const override { return true; }
};

class HeadBoxDetector : public ModelClassifierBase<20> {
 public:
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image&, FaceInternal&, const OptionsInternal&) override {}
  std::string name() const override { return "human head detector ver 0.1"; }
};

extern template class FaceBoxDetectorBase<1>;
extern template class FaceBoxDetectorBase<2>;
extern template class FaceBoxDetectorBase<3>;
extern template class FaceBoxDetectorBase<4>;

}  // namespace LVAI
