#pragma once
// The face detector's debug drawing: face boxes and 2D landmarks painted into the caller's
// frame, on RGBA and BGRA pixels (with the lip masks from the landmarks) or on the luma and
// half-size chroma planes of NV12 and NV21.

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"

namespace Lucernova {

// Point size for a frame of `rows` rows: one step per 1080 rows, one more when the rest
// exceeds 99; at least 1.
int FaceDrawPointSteps(int rows);

// Paints every face of `faces` into the planes of `frame`; other formats are left alone.
void DrawFaceFeatures(const Image& frame, FaceFeatures& faces);

}  // namespace Lucernova
