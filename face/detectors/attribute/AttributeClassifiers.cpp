/*
 * Holds the steps the attribute classifiers share, from landmarks to a vote. A face must pass
 * admit, which yields the transform; the frame is then warped and normalised into the input
 * tensor, the network runs, and decode hands the result to the age or gender vote. detectFace does
 * this on the first session with tensors of its own, while detectFaceOnWorker reuses the tensors
 * and bindings of one worker. Sizes are checked before each run and outputs before each decode, so
 * a face that fails part way gets no vote from this network.
 */
#include "face/detectors/attribute/AttributeClassifiers.h"

#include <algorithm>
#include <cmath>

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/AttributeVote.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

bool IsFinite(const SimilarityMatrix& m) { return m.allFinite(); }

// The session input the run copies the canvas into must take exactly the canvas.
bool InputTakes(const MNN::Tensor* input, const Tensor& tensor, uint32_t id) {
  // Compares element counts only, so the order of the dimensions is not verified. A missing input
  // fails too and is logged with the same message.
  if (input != nullptr && input->elementSize() == tensor.count) return true;
  logError("input %s size mismatch", tensorName(id).c_str());
  return false;
}

}  // namespace

const PointMatrix& classifierCanvasShape() {
  static const PointMatrix shape =
      fitShapeToCanvas(referenceFaceShape(), 146, 146, 0.4f, 0.55f, 0.4f, 0.25f);
  return shape;
}

// The 15 points are selected before the fit, so the margins are applied to them alone; taking the
// same rows from classifierCanvasShape would not be equivalent.
const PointMatrix& classifierKeyPointShape() {
  static const PointMatrix shape =
      fitShapeToCanvas(selectLandmarks(referenceFaceShape(), kLandmarkIndex15), 146, 146, 0.4f,
                       0.55f, 0.4f, 0.25f);
  return shape;
}

bool warpClassifierInput(const Image& image, const SimilarityMatrix& transform,
                         const ClassifierInput& input, Tensor& tensor) {
  // A warp that fails leaves its destination as it was: nothing of the last face may remain.
  tensor.count = 0;
  tensor.shape.clear();
  if (image.empty() || input.side <= 0) return false;
  if (!IsFinite(transform)) {
    logError("%s:%d error", "warpClassifierInput", __LINE__);
    return false;
  }
  const float matrix[6] = {transform(0, 0), transform(0, 1), transform(0, 2),
                           transform(1, 0), transform(1, 1), transform(1, 2)};
  warpToTensor(image, input.order, input.side, input.side, matrix, &tensor, true);
  // Widened to 64 bits before the multiplication. A side of 146 needs 3 * 21316 = 63948 floats.
  const int64_t plane = static_cast<int64_t>(input.side) * input.side;
  if (tensor.data == nullptr || tensor.count != 3 * plane || tensor.end - tensor.data < 3 * plane ||
      tensor.shape.size() < 3) {
    // The count marks the tensor as unusable, in case the failed warp left a partial result.
    tensor.count = 0;
    return false;
  }
  const std::size_t rank = tensor.shape.size();
  const float mean[3] = {input.mean, input.mean, input.mean};
  const float scale[3] = {input.scale, input.scale, input.scale};
  // Counts dimensions from the end, so a leading batch dimension does no harm: {1, 3, 146, 146}
  // gives 3, 146 and 146.
  normalizeTensor(tensor.data, tensor.shape[rank - 3], tensor.shape[rank - 2],
                  tensor.shape[rank - 1], mean, scale);
  return true;
}

bool classifyOnFirstSession(NetRunner& net, uint32_t inputId, uint32_t outputId,
                            const Image& image, const SimilarityMatrix& transform,
                            const ClassifierInput& input, Tensor& output) {
  // Bindings queued on a net that cannot run would outlive this call.
  if (net.sessionCount(0) == 0) return false;
  Tensor canvas;
  if (!warpClassifierInput(image, transform, input, canvas)) return false;
  if (!InputTakes(net.GetInput(inputId, 0, 0), canvas, inputId)) return false;
  // Bound only after the size check, because canvas is a local and forward has to follow while it
  // is alive.
  net.setInput(inputId, &canvas).setOutput(outputId, &output);
  net.forward(0, 0);
  // True means that the run was requested, not that the output has values; callers still need
  // outputHolds before they read it.
  return true;
}

bool landmarksUsable(const FaceInternal& face) {
  if (face.landmarks.allFinite()) return true;
  logError("%s:%d error", "landmarksUsable", __LINE__);
  return false;
}

bool outputHolds(const Tensor& output, int count) {
  // Tests the declared count as well as the room between data and end, so that reading the first
  // count values stays inside the buffer.
  return count > 0 && output.data != nullptr && output.count >= count &&
         output.end - output.data >= count;
}

bool ageFromOutput(float value, float& age) {
  // Without this test NaN would turn into a plausible age of 0, since std::max(0.0f, value)
  // returns its first argument when the comparison is false.
  if (std::isnan(value)) return false;
  // Clamped before the conversion, so that no value lies outside int's range.
  age = static_cast<float>(static_cast<int>(std::min(80.0f, std::max(0.0f, value))));
  return true;
}

template <int32_t M>
void AttributeClassifier<M>::detect(const Image& image, FaceFeaturesInternal& features,
                                    const OptionsInternal& options) {
  for (FaceInternal& face : features.faces) this->detectFace(image, face, options);
}

template <int32_t M>
bool AttributeClassifier<M>::admit(const Image& image, FaceInternal& face,
                                   const OptionsInternal& options,
                                   SimilarityMatrix& transform) const {
  // The gate comes first, so a face it turns away costs no landmark check or fit and logs nothing
  // from them.
  if (!attributeGate(image, face, options, this->m_nModelId)) return false;
  if (!landmarksUsable(face)) return false;
  // A face the landmarks cannot place keeps what it had ("Invalid Shape" is logged).
  return cropTransform(face, transform);
}

template <int32_t M>
void AttributeClassifier<M>::detectFace(const Image& image, FaceInternal& face,
                                        const OptionsInternal& options) {
  NetRunner* net = this->m_pNet.get();
  if (net == nullptr || image.empty()) return;
  SimilarityMatrix transform;
  if (!admit(image, face, options, transform)) return;
  Tensor output;
  if (!classifyOnFirstSession(*net, this->m_nInputId, this->m_nOutputId, image, transform,
                              m_input, output)) {
    return;
  }
  decode(face, options, output);
}

template <int32_t M>
void AttributeClassifier<M>::detectFaceOnWorker(const Image& image, FaceInternal& face,
                                                const OptionsInternal& options,
                                                int32_t worker) {
  // The instance's tensors are overwritten for each face, so two threads must not use the same
  // worker index at once.
  ClassifierWorker* instance = this->instanceFor(worker);
  NetRunner* net = this->m_pNet.get();
  if (instance == nullptr || net == nullptr || image.empty()) return;
  SimilarityMatrix transform;
  if (!admit(image, face, options, transform)) return;
  if (!warpClassifierInput(image, transform, m_input, instance->input)) return;
  // The first binding is the session tensor that runBound fills from instance->input, so its size
  // is the one to compare.
  const MNN::Tensor* bound =
      instance->inputBindings.empty() ? nullptr : instance->inputBindings[0].first;
  if (!InputTakes(bound, instance->input, this->m_nInputId)) return;
  // A run that never happens leaves the output empty rather than the last face's.
  instance->output.count = 0;
  // decode sees the cleared count if nothing was produced, and outputHolds then stops the vote.
  net->runBound(instance->inputBindings, instance->outputBindings, this->instanceIndex(worker), 0);
  decode(face, options, instance->output);
}

template <int32_t M>
void AgeClassifier<M>::decode(FaceInternal& face, const OptionsInternal& options,
                              const Tensor& output) const {
  float age = 0.0f;
  // Both tests must pass before the vote, so a short output or a NaN casts none.
  if (!outputHolds(output, 1) || !ageFromOutput(output.data[0], age)) return;
  ageVote(face, options, this->m_nModelId, age);
}

template <int32_t M>
void GenderClassifier<M>::decode(FaceInternal& face, const OptionsInternal& options,
                                 const Tensor& output) const {
  if (!outputHolds(output, 2)) return;
  // The two scores are passed on in output order; swapping them would swap their roles in the
  // vote.
  genderVote(face, options, this->m_nModelId, output.data[0], output.data[1]);
}

// The template bodies live in this source file, so another model id needs its own instantiation
// here, or its users will not link.
template class AttributeClassifier<97>;
template class AttributeClassifier<98>;
template class AttributeClassifier<101>;
template class AgeClassifier<97>;
template class AgeClassifier<98>;
template class GenderClassifier<101>;

}  // namespace LVAI
