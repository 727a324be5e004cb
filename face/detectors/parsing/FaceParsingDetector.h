#pragma once
// The face parser: seven 8-bit class maps (background, skin, brows, eyes, lips, inner mouth,
// hair, in that order) of a square crop around each face, upright with respect to its roll,
// with the affine that places them in the frame.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "face/detectors/refine/RefinerDetector.h"
#include "face/net/ModelNet.h"

namespace LVAI {

// Tensor ids of the parsing network: the crop in, and the class planes out.
inline constexpr uint32_t kParsingInput = kRefinerInput;
inline constexpr uint32_t kParsingOutput = 2294125226u;
inline constexpr int32_t kParsingClasses = 7;

// The box of the points (x, y, width, height) extended by 0.2 x (width + height) towards the
// top of the head of a face turned by `roll` (straight up for a roll of 0).
Box4f ExtendLandmarkBox(const PointMatrix& points, float roll);

// The frame-to-crop matrix that puts `box` upright (turned by -roll) at the centre of a
// side x side crop, its larger side over `span` crop pixels, and its closed-form inverse.
// False for a box that is empty, negative or not finite, or a matrix without an inverse.
bool ParsingCrop(const Box4f& box, float roll, int32_t side, float span, SimilarityMatrix& crop,
                 Affine6f& inverse);
// A class score in 0..1 as a byte: v x 255 truncated, held to 0..255, NaN as 0.
inline uint8_t ParsingByte(float v) { return UnitToByte(v); }

struct ParsingWorker : RefinerWorker {
  Tensor& outputTensor() { return landmarkOutput; }
  float cropMargin = 0.2f;
  int32_t inputChannels = 0;
};

class FaceParsingDetector : public RefinerDetector {
 public:
  static constexpr int32_t kModelId = 69;

  FaceParsingDetector();
  ~FaceParsingDetector() override;

  // 0, or -1 when model 69 is missing or cannot be read. Models of the CPU engine's own
  // format run on one network with one context per worker; other formats go through one
  // model runner per worker.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;

  int32_t modelFormat() const { return m_nModelFormat; }
  int32_t inputSize() const { return m_nInputSize; }
  int32_t inputChannels() const { return m_nInputChannels; }
  int32_t modelKind() const { return m_nModelKind; }
  const DataBuffer& modelData() const { return m_modelData; }
  std::size_t runnerCount() const { return m_vecRunners.size(); }
  // Null past the worker list.
  const ParsingWorker* worker(std::size_t index) const {
    return index < m_vecWorkers.size() ? static_cast<const ParsingWorker*>(m_vecWorkers[index].get())
                                       : nullptr;
  }

 private:
  // The worker a call on index `worker` runs on, or null; on the runner path the runner of
  // that index must exist too.
  ParsingWorker* parsingWorker(int32_t& worker) const;
  int initRunners(const OptionsInternal& options);
  void parseFace(ParsingWorker& worker, int32_t index, const Image& image,
                 FaceInternal& face) const;
  bool runRunner(ParsingWorker& worker, int32_t index, const Image& image,
                 const SimilarityMatrix& crop) const;

  int32_t m_nModelFormat = 0;
  int32_t m_nInputSize = 0;
  int32_t m_nInputChannels = 0;
  DataBuffer m_modelData;
  int32_t m_nModelKind = 0;
  std::vector<std::unique_ptr<NetModel>> m_vecRunners;
};

}  // namespace LVAI
