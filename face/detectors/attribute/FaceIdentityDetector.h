#pragma once
// The face identity detector: each face aligned onto a five-point template in the embedding
// network's input, and the network's output stored as the face's identity embedding;
// optionally also a crop of the whole face around the reference shape.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "face/detectors/Detector.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/net/Net.h"

namespace LVAI {

// The five identity key points in crop pixels of 112 x 112: the two eye centres, the nose tip
// and the two mouth corners, left to right in the image.
const PointMatrix& identityAlignTemplate();

// The identity key points of a face, in the template's order: from 17 points the eye centres
// as midpoints of rows 9/10 and 11/12, then rows 14-16; from a 130-point set (with
// `allow130`) or a set of at least 142 points (with `allowFull`) the eye centres, nose tip and
// mouth corners of the layout. False for any other set.
bool identityKeyPoints(const PointMatrix& landmarks, bool allow130, bool allowFull,
                       PointMatrix& points);

// One network session's bindings and sizes.
struct IdentitySession {
  MNN::Tensor* input = nullptr;   // the session's network tensors
  MNN::Tensor* output = nullptr;
  Tensor inputTensor;             // the warped, normalised crop
  Tensor outputTensor;            // the embedding of the last run
  Net::TensorList inputs;
  Net::TensorList outputs;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  int32_t cropSize = 0;
  const PointMatrix* alignTemplate = nullptr;
  const PointMatrix* cropTemplate = nullptr;
};

class FaceIdentityDetector : public Detector {
 public:
  static constexpr int32_t kModelId = 113;
  static constexpr uint32_t kInputId = 3070435246u;
  static constexpr uint32_t kOutputId = 122235413u;

  FaceIdentityDetector();
  ~FaceIdentityDetector() override;

  // Makes the network once, then sizes one session record per worker and binds it: 0, or -1
  // without model 113 or without the network's input.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // Always on session 0. A face whose landmarks give no key points keeps its identity record.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  std::string name() const override { return "FaceIdentityDetector"; }

  const Net* net() const { return m_pNet.get(); }
  std::size_t sessionCount() const { return m_vecSessions.size(); }
  const IdentitySession& session(std::size_t i) const { return m_vecSessions.at(i); }
  const PointMatrix& alignTemplate() const { return m_alignTemplate; }
  int32_t cropSize() const { return m_nCropSize; }
  // 142 x 2: the reference face shape in the crop-size square.
  const PointMatrix& cropTemplate() const { return m_cropTemplate; }

 private:
  // The frame-to-crop similarity of the whole face; false when its landmarks give none.
  bool cropTransform(const PointMatrix& landmarks, SimilarityMatrix& transform) const;

  std::unique_ptr<Net> m_pNet;
  std::vector<IdentitySession> m_vecSessions;
  PointMatrix m_alignTemplate;
  int32_t m_nCropSize = 0;
  PointMatrix m_cropTemplate;
};

}  // namespace LVAI
