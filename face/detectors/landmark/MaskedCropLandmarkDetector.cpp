/*
 * Refines the landmarks of faces on masked crops, one face at a time or over a whole list. Both
 * ways compute the crop transform and its inverse, run the network and decode the points only
 * after a successful run. Calls through the list use the four-plane input with the other faces'
 * outlines blanked; calls for a lone face have no neighbours to blank and skip faces that hold
 * more than 16 landmarks. detect goes through the list in order on worker 0 or spreads it over
 * workers, which then share one copy of the outlines.
 */
#include "face/detectors/landmark/MaskedCropLandmarkDetector.h"

#include <algorithm>

#include "face/geometry/Occluders.h"

namespace LVAI {

namespace {

constexpr float kMaskedMargin = 0.125f;

// The boxes and landmarks the occluders are drawn from. A set with a point that is not
// finite has no outline: as another face it blanks nothing, as the own face its box counts.
FaceVector OutlineSource(const FaceVector& faces) {
  // Positions match the input list, since the caller names the own face by its index. The other
  // fields of each record stay at their defaults.
  FaceVector outlines(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    outlines[i].faceBox() = faces[i].faceBox();
    if (faces[i].landmarks.allFinite()) outlines[i].landmarks = faces[i].landmarks;
  }
  return outlines;
}

}  // namespace

MaskedCropLandmarkDetector::MaskedCropLandmarkDetector() = default;
MaskedCropLandmarkDetector::~MaskedCropLandmarkDetector() = default;

int32_t MaskedCropLandmarkDetector::pickModel(const ModelRegistry&, int32_t& missing) const {
  // The registry is not consulted: the choice and the id in `missing` are both 19 whatever it
  // holds.
  missing = 19;
  return 19;
}

std::array<float, 4> MaskedCropLandmarkDetector::marginsFor(int32_t modelId,
                                                            const OptionsInternal& options) const {
  // Models 18 and 19 have a fixed margin that the options cannot change; another id takes the
  // margins from the options.
  if (modelId == 18 || modelId == 19)
    return {kMaskedMargin, kMaskedMargin, kMaskedMargin, kMaskedMargin};
  return options.cropMargins;
}

void MaskedCropLandmarkDetector::RefineFace(Net* net, CropLandmarkWorker* worker,
                                            const Image& image, FaceInfo& face,
                                            const OptionsInternal&, int32_t context) {
  // A face with 16 landmarks is refined here and one with 17 is not. The test applies to this path
  // alone, as refineAt has no such limit.
  if (net == nullptr || worker == nullptr || face.landmarks.rows() > 16) return;
  SimilarityMatrix transform;
  SimilarityMatrix inverse;
  if (!cropTransforms(*worker, face, transform, inverse)) return;
  // A four-channel network fed three planes would run on whatever its input last held.
  const bool ran = m_nInputChannels == 4
                       ? runFourPlanes(*net, *worker, image, transform, face.faceBox(), {}, context)
                       : runThreePlanes(*net, *worker, image, transform, context);
  if (ran) decodeFace(*worker, inverse, face);
}

void MaskedCropLandmarkDetector::RefineFaceAt(Net* net, CropLandmarkWorker* worker,
                                              const Image& image, FaceVector& faces,
                                              std::size_t index, int32_t context) {
  if (index >= faces.size()) return;
  // The outlines are taken anew for each call, so in a serial pass a face is blanked against the
  // points that earlier faces have just received.
  refineAt(net, worker, image, faces, index, OutlineSource(faces), context);
}

void MaskedCropLandmarkDetector::refineAt(Net* net, CropLandmarkWorker* worker,
                                          const Image& image, FaceVector& faces,
                                          std::size_t index, const FaceVector& outlines,
                                          int32_t context) {
  if (net == nullptr || worker == nullptr || index >= faces.size()) return;
  FaceInternal& face = faces[index];
  SimilarityMatrix transform;
  SimilarityMatrix inverse;
  if (!cropTransforms(*worker, face, transform, inverse)) return;
  // The polygons are built with this face's transform and input size, because they are blanked in
  // the crop and not in the frame.
  const PolygonList occluders = BuildOccluderPolygons(outlines, index, transform, worker->inputSize);
  if (runFourPlanes(*net, *worker, image, transform, face.faceBox(), occluders, context))
    decodeFace(*worker, inverse, face);
}

void MaskedCropLandmarkDetector::detect(const Image& image, FaceFeaturesInternal& features,
                                        const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  const auto sparse = std::count_if(faces.begin(), faces.end(), [](const FaceInternal& f) {
    return f.landmarks.rows() < 17;
  });
  // Fewer than two faces with under 17 landmarks keep the pass serial: 5 faces of which 1 is
  // sparse go through the loop. Either way the whole list is refined, not just the sparse faces.
  if (options.workerCount == 1 || options.singleWorker || sparse < 2) {
    for (std::size_t i = 0; i < faces.size(); ++i) detectAt(image, features, i, options);
    return;
  }
  // Every face is blanked against the others as they were when the pass began.
  const FaceVector outlines = OutlineSource(faces);
  runOnWorkers(faces.size(), options,
               [&](CropLandmarkWorker& worker, int32_t index, std::size_t j) {
                 // Each task writes the landmarks of face j alone and reads its neighbours from
                 // the copy. The worker's index also picks the network context, so worker and
                 // context stay paired.
                 refineAt(m_pNet.get(), &worker, image, faces, j, outlines, index);
               });
}

void MaskedCropLandmarkDetector::detectFace(const Image& image, FaceInternal& face,
                                            const OptionsInternal& options) {
  RefineFace(m_pNet.get(), usableWorker(0), image, face, options, 0);
}

void MaskedCropLandmarkDetector::detectAt(const Image& image, FaceFeaturesInternal& features,
                                          std::size_t index, const OptionsInternal&) {
  RefineFaceAt(m_pNet.get(), usableWorker(0), image, features.faces, index, 0);
}

void MaskedCropLandmarkDetector::detectFaceOnWorker(const Image& image, FaceInternal& face,
                                                    const OptionsInternal& options,
                                                    int32_t worker) {
  // The index is replaced before both uses below, so the single worker is paired with context 0.
  if (m_nUsableWorkers == 1) worker = 0;
  RefineFace(m_pNet.get(), usableWorker(worker), image, face, options, worker);
}

}  // namespace LVAI
