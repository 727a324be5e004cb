#pragma once
// What the age and gender classifiers share: the crop of a face into a small square canvas,
// its colour order and normalisation, one run of the network on a temporary or a worker's
// bound tensors, and the hand-over of the decoded output to the attribute vote.

#include <cstdint>

#include "core/LvaiImage.h"
#include "core/LvaiTensor.h"
#include "face/detectors/box/ModelClassifierBase.h"
#include "face/geometry/SimilarityTransform.h"

namespace LVAI {

// How a classifier feeds its network: a side x side canvas in `order` (BGR or RGB), every
// sample (x - mean) * scale.
struct ClassifierInput {
  int32_t side;
  PixelFormat order;
  float mean;
  float scale;
};

// The reference face shape fitted into the 146 x 146 canvas within margins of 0.4 (sides),
// 0.55 (top) and 0.25 (bottom): whole, and its 15 key points alone.
const PointMatrix& classifierCanvasShape();
const PointMatrix& classifierKeyPointShape();

// Warps the frame through the frame-to-canvas transform into `tensor` ({3, side, side}) and
// normalises it in place; false, with the tensor emptied, when the transform is not finite or
// the warp does not give the whole canvas.
bool warpClassifierInput(const Image& image, const SimilarityMatrix& transform,
                         const ClassifierInput& input, Tensor& tensor);

// Classifies on session 0 of the runner with tensors made for the call: the canvas under
// inputId, the network's output under outputId into `output`. False when no run took place.
bool classifyOnFirstSession(NetRunner& net, uint32_t inputId, uint32_t outputId,
                            const Image& image, const SimilarityMatrix& transform,
                            const ClassifierInput& input, Tensor& output);

// False, with an error report, for a face with a coordinate that is not a number.
bool landmarksUsable(const FaceInternal& face);

// The first `count` values of a network output, when it holds them.
bool outputHolds(const Tensor& output, int count);

// The stored age of a network's age output: truncated toward zero into 0..80; false for NaN,
// which has no age.
bool ageFromOutput(float value, float& age);

template <int32_t M>
class AttributeClassifier : public MultiInstanceClassifier<M> {
 public:
  // detectFace on every face in order.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // Classifies the face on session 0 with tensors made for the call.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // Classifies the face on the bound tensors of the worker's instance; nothing without
  // instances.
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;

  const ClassifierInput& input() const { return m_input; }
  // The frame-to-canvas transform of the face; false when its landmarks give none.
  virtual bool cropTransform(const FaceInternal& face, SimilarityMatrix& transform) const = 0;

 protected:
  AttributeClassifier(int32_t modelId, uint32_t inputId, uint32_t outputId,
                      const ClassifierInput& input)
      : MultiInstanceClassifier<M>(modelId, inputId, outputId), m_input(input) {}

  // Hands what the output holds to the vote of the classifier's kind under the model id.
  virtual void decode(FaceInternal& face, const OptionsInternal& options,
                      const Tensor& output) const = 0;

 private:
  // The gate's verdict and, when it admits the face, its frame-to-canvas transform.
  bool admit(const Image& image, FaceInternal& face, const OptionsInternal& options,
             SimilarityMatrix& transform) const;

  ClassifierInput m_input;
};

// The age classifiers: output[0] is the age.
template <int32_t M>
class AgeClassifier : public AttributeClassifier<M> {
 protected:
  using AttributeClassifier<M>::AttributeClassifier;
  void decode(FaceInternal& face, const OptionsInternal& options,
              const Tensor& output) const override;
};

// The gender classifiers: output[0] is the score for key 4 (female), output[1] for key 3 (male).
template <int32_t M>
class GenderClassifier : public AttributeClassifier<M> {
 protected:
  using AttributeClassifier<M>::AttributeClassifier;
  void decode(FaceInternal& face, const OptionsInternal& options,
              const Tensor& output) const override;
};

extern template class AttributeClassifier<97>;
extern template class AttributeClassifier<98>;
extern template class AttributeClassifier<101>;
extern template class AgeClassifier<97>;
extern template class AgeClassifier<98>;
extern template class GenderClassifier<101>;

}  // namespace LVAI
