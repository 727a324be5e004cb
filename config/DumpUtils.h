#pragma once
// The individual files of a frame dump: an image's raw planes, an image file, the face
// boxes in a binary and two text forms, and the lip and mouth masks of the faces placed
// in the frame. Each function writes one file, keeps no state and reports nothing but the
// unsupported-format line of dumpBinary; a null image, face record or name does nothing,
// and a file that cannot be opened or encoded is skipped.

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/Image.h"

namespace LVCore {

// base + the format's extension (".nv21", ".i420", ...): every plane as it lies in memory,
// whole rows of stride bytes; the 4:2:0 chroma planes take half the rows, rounded up.
void dumpBinary(const Lucernova::Image* image, const char* base);

// An 8-bit BGR image file; the encoder is chosen by the name's extension.
void dumpImage(const Lucernova::Image* image, const char* name);

// The face count (unsigned 64-bit), then per face box x, y, width, height and roll
// (radians) as 32-bit floats, native byte order.
void dumpFaceBox(Lucernova::FaceFeatures* faces, const char* name);

// The count, then one line per face: the box, the roll and the orientation of the
// detection shape, followed by the mouth mask's placement when the face has a mask.
void dumpFaceBoxText(Lucernova::FaceFeatures* faces, const char* name);

// As dumpFaceBoxText with `orientation` on every face line, followed by the schedule
// configuration, one " name : value" line per option.
void dumpFaceBoxConfigText(Lucernova::FaceFeatures* faces, int orientation,
                           Lucernova::FaceScheduleConfig& config, const char* name);

// An 8-bit gray image of the detection-shape size holding every face's landmark lip mask
// (dumpLipsMask) or mouth mask (dumpMouthMask) warped into the frame; where faces
// overlap the larger value stays. No file when no face has a mask.
void dumpLipsMask(Lucernova::FaceFeatures* faces, const char* name);
void dumpMouthMask(Lucernova::FaceFeatures* faces, const char* name);

}  // namespace LVCore
