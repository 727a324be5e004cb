#pragma once
// What the alignment aggregator does to the face records once every stage of a frame has
// run: the points the refiners kept beside the landmarks go into them, each face's landmark
// visibility is smoothed against its previous frame, and faces that came to overlap merge.

#include "core/FaceFeaturesInternal.h"
#include "face/options/OptionsInternal.h"

namespace LVAI {

// Smoothing of the visibility: the change decays by kMotionKeep, the weight of the previous
// value is kVisibilityGain * exp(-sqrt(|change / kVisibilityScale|)).
inline constexpr float kMotionKeep = 0.1f;
inline constexpr float kMotionTake = 0.9f;
inline constexpr float kVisibilityScale = 6.66666603f;
inline constexpr float kVisibilityGain = 0.57982373f;

// The pending landmarks, when the face holds any, replace the landmarks (shape and values).
void MergePendingLandmarks(FaceInternal& face);
// The 28 mouth points go to the lip rows of the layout the landmarks hold: 130-point rows
// 86 .. 113, or the 142-point rows those fill (the lip points between them follow). Fewer
// points, or landmarks of neither layout, leave the face as it was.
void MergeMouthPoints(FaceInternal& face);
// Each eye's 17 points go to that eye's rows in the layout the landmarks hold; an eye with
// fewer points, or landmarks of neither layout, is left as it was.
void MergeEyePoints(FaceInternal& face);
// One face's visibility against its previous frame's: a face whose previous values have
// another length is not smoothed. The previous values then become a copy of the visibility.
void SmoothVisibility(FaceInternal& face);

// The passes over the face list after a frame's stages: with alternateOutputs the three
// merges (each a loop over all faces), with `smooth` the visibility smoothing, then the
// removal of duplicate faces by faceOverlapThreshold.
void FinishAlignedFaces(FaceFeaturesInternal& features, const OptionsInternal& options,
                        bool smooth);

}  // namespace LVAI
