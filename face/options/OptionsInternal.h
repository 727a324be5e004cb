#pragma once
// The options record every face-analysis detector receives: tuning fields with their
// defaults and clamping setters, then the fields that decide how networks are run.

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace LVAI {

class ThreadPool;

// Network settings of one model, replacing the record's own for that model.
struct ModelOverride {
  bool lowPrecision = true;  // low precision allowed for this model
  int32_t numThreads = 1;    // replaces OptionsInternal::numThreads
  bool deferResize = false;  // deferred resizing allowed for this model
};

// What the sessions of one model are made with.
struct NetSettings {
  int32_t precisionMode;  // 0 normal, 2 low
  int32_t resizeMode;     // 6 resize at once, 7 defer resizing
  int32_t numThread;
};

// The default options record. Tuning fields named tuningNN are read by the detectors that
// define what they tune; the number is the field's place in the record.
struct FaceOptions {
  // Every field at its default; the tracker set looks for smaller faces and fewer of them.
  static FaceOptions defaults(bool tracker);

  float minFaceRatio = 0.1f;      // smallest face, as a fraction of the shorter side
  int32_t maxFaceCount = 10;
  int32_t detectionInterval = 15;  // frames between detections
  float intervalSpeedUp = 3.0f;
  bool asyncDetection = false;  // the wrapped frame detectors run on a worker thread of their own
  float killThreshold = 0.4f;         // new faces
  float trackedKillThreshold = 0.4f;  // faces already tracked
  uint32_t tuning08 = 0;  // tracking: non-zero makes the kill of tracked faces motion-adaptive
  float tuning09 = 0.8f;  // tracking: smoothing strength of boxes and points, 0 none
  int32_t tuning10 = 0;
  float tuning11 = 0.12f;
  int32_t tuning12 = 1;
  int32_t tuning13 = 0;
  // One landmark type per face slot; the flag says whether the list holds any.
  bool hasLandmarkTypeByFace = false;
  std::vector<int> landmarkTypeByFace;
  float tuning15 = 0.8f;
  bool tuning16 = false;
  bool tuning17 = true;
  bool tuning18 = false;
  bool tuning19 = false;
  bool hasTuning20 = false;
  std::vector<int> tuning20;  // ascending
  bool tuning21 = false;
  bool tuning22 = false;
  bool hasTuning23 = false;
  std::vector<int> tuning23;  // ascending
  bool tuning24 = false;
  bool tuning25 = false;
  bool tuning26 = true;
  bool tuning27 = true;
  int32_t threadPowerSaveMode = -1;
  std::array<float, 4> cropMargins{0.214f, 0.214f, 0.214f, 0.214f};  // left, top, right, bottom
  std::array<bool, 6> tuning30{};
  int32_t attributeVoteThreshold = 2;  // agreeing classifications that settle an attribute
  int32_t attributeInterval = 5;       // track frames between two classifications by one model
  int32_t sessionPolicy = 1;  // below 2 one session per detector, else alignmentSessions
  bool tuning34 = false;
  bool tuning35 = true;
  int32_t tuning36 = 0;
  int32_t alignmentSessions = 1;  // parallel sessions (and session records) per detector
  int32_t tuning38 = 0;
  int32_t tuning39 = 1;
  int32_t tuning40 = -1;
  bool tuning41 = true;
  int32_t tuning42 = 1;
  int32_t tuning43 = 0;

  bool lowPrecision = true;  // precision mode 2 unless a model override forbids it
  int32_t numThreads = 1;    // of each session
  bool deferResize = false;  // resize mode 7 where a model override allows it
  std::unordered_map<int32_t, ModelOverride> modelOverrides;

  // How the detectors run their faces and what they keep of them.
  int32_t workerCount = 1;              // worker instances (and sessions) per detector
  int32_t instanceMode = 1;             // below 2 one classifier instance, else workerCount
  ThreadPool* threadPool = nullptr;     // the caller's pool for the per-face loops, or none
  bool keepFaceCrop = false;            // store each face's network crop and its inverse
  bool enableVisibility = false;        // fill the per-point landmark visibility
  float faceOverlapThreshold = 0.5f;    // faces overlapping more than this are merged
  bool singleWorker = false;            // one worker instance whatever workerCount says
  bool customCropMargins = false;       // the crop detectors take cropMargins, not their own
  int32_t acceleratorWorkerCount = 1;   // engines (and workers) of each accelerator detector
  bool alternateOutputs = false;        // refiners write their points beside the landmarks
  bool identityCropEnabled = false;     // the identity detector also crops the whole face
  bool reuseWarpAffine = false;         // the 3D alignment takes a face's kept crop when it has one
  // The mouth and eye refiners.
  bool enableMouthMask = false;         // produce each face's mouth mask
  bool enableMouthRefine = false;       // write the refined mouth points into the landmarks
  bool mouthMaskAlways = false;         // a fully visible mouth still gets its mask
  bool occlusionSkip = false;           // skip refining what the visibility marks as hidden
  bool limitMouthMaskFaces = false;     // only the faces of mouthMaskFaces get a mouth mask
  std::vector<int32_t> mouthMaskFaces;
  bool eyeRefineAlways = false;         // refine mostly occluded eyes as well
  bool limitEyeRefineFaces = false;     // only the faces of eyeRefineFaces get their eyes refined
  std::vector<int32_t> eyeRefineFaces;
  // The attribute classifiers of a tracked face; both act only in tracking mode.
  bool attributeVoting = false;         // settle attributes by a vote over frames
  bool attributeQualityCheck = false;   // the full gender quality check
  // The classifiers the asynchronous attribute detector builds, and whether it runs them in
  // the background (a frame's results then reach the next frame's faces).
  bool genderDetectorEnabled = false;
  bool genderDetectorV2Enabled = false;
  bool genderDetectorLiteEnabled = false;
  bool ageEnabled = false;
  bool asyncAttributes = false;
  bool prepared = false;                // set by OptionsInternal::prepare, never cleared
  // The face alignment group: how each face's alignment is chosen and run, the refinements
  // that follow it, and the threads that initialise the group. The per-face model types are
  // landmarkTypeByFace.
  bool enableModelSelection = false;    // small faces and per-face types choose the alignment
  bool enableMiniPixel = false;         // small faces take the small-face alignment network
  float miniPixelRatio = 0.0f;          // a face is small below this box width / frame width
  int32_t alignIterations = 1;          // alignment passes over a face before its refinements
  int32_t faceModelType = 0;            // alignment network: 33, 34, 35 or another model id
  bool enableEyeRefine = false;         // refine both eyes of every face
  bool enableForehead = false;          // the forehead points of every face
  bool enableFaceParsing = false;       // the face parsing maps of every face
  bool enableFace3D = false;            // the 3D face of every face
  int32_t initThreadCount = 1;          // threads that initialise the group's detectors
  // The detection pipeline's post-processing of each frame's faces.
  float faceConfidenceThreshold = 0.4f;  // lower confidences go when boxes come from landmarks
  int32_t landmarkDetectorId = 0;        // 33, 34 or 35 behind the alignment detectors 39 and 40
  bool appendForeheadToLandmarks = true; // the forehead points become landmark rows 142 on

  void setMinFaceRatio(float value);     // at least 0.001
  void setMaxFaceCount(int32_t value);   // below 2 gives 1
  void setDetectionInterval(int32_t value);  // below 2 gives 1
  void setIntervalSpeedUp(float value);  // at least 1.0
  void setKillThreshold(float value);
  void setTuning10(int32_t value);
  void setTuning12(int32_t value);  // kept only when above 0
  void setTuning13(int32_t value);
  // The flag says whether the copied list holds anything.
  void setLandmarkTypeByFace(const std::vector<int>& values);
  void setTuning17(bool value);
  void setTuning18(bool value);
  void setTuning19(bool value);
  // Sorted ascending; an empty list clears the flag and keeps the stored list.
  void setTuning20(const std::vector<int>& values);
  void setTuning21(bool value);
  void setTuning22(bool value);
  void setTuning23(const std::vector<int>& values);  // as setTuning20
  void setTuning24(bool value);
  void setTuning25(bool value);
  void setTuning26(bool value);
  void setCropMargins(float left, float top, float right, float bottom);
  void setTuning30(int index, bool value);  // index 0..5; others are ignored
  void setTuning34(bool value);
  void setAlignmentSessions(int32_t value);
  void setTuning38(int32_t value);
  void setTuning41(bool value);
  void setTuning43(int32_t value);

  // Inserts or replaces the override of `modelId`.
  void setModelOverride(int32_t modelId, const ModelOverride& entry);

  // The precision, resize mode and thread count of `modelId`'s sessions; detectors that
  // never defer resizing pass mayDefer false.
  NetSettings netSettings(int32_t modelId, bool mayDefer = true) const;
};

// The record the pipelines hand to their detectors: the default record and the members only
// the pipelines set. The ordinary copy carries every member.
struct OptionsInternal : FaceOptions {
  OptionsInternal() = default;
  // Every member of `base`; the added members start at their defaults whatever `base` is.
  explicit OptionsInternal(const FaceOptions& base);
  static OptionsInternal defaults(bool tracker) {
    return OptionsInternal(FaceOptions::defaults(tracker));
  }

  // Makes a set per-face landmark-type list exactly maxFaceCount long (repeating its last
  // entry, or cutting it), turns a workerCount of 0 into the online processor count and sets
  // prepared. Running it again changes nothing.
  OptionsInternal& prepare();

  float landmarkCorrectionWeight = 0.75f;  // scales a correction before it is added
  bool noBoxDetector = false;              // the pipeline runs no box detector
  bool trackingMode = false;               // the synchronous tracking pipeline merges new faces
  bool strictQualityGate = false;          // the quality gate also checks scores and occlusion
  // The tracking pipeline's switches.
  bool copyCallerPose = false;        // tracked faces take the pose of the caller's same-id face
  bool verifiedFacesOnly = false;     // unverified faces stay out of the output of per-face stages
  bool alignmentEnabled = false;      // cleared when the landmark stages are disabled
  bool secondLandmarkEnabled = false; // cleared with the joint landmark stages and detector 65

  // The copy the pipeline stages run with: the correction weight at 0.75 and the detectors'
  // own crop margins.
  static OptionsInternal StageCopy(const OptionsInternal& options) {
    OptionsInternal copy(options);
    copy.landmarkCorrectionWeight = 0.75f;
    copy.customCropMargins = false;
    return copy;
  }
};

}  // namespace LVAI
