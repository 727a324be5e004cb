#pragma once
// One face list in a binary stream: raw little-endian fields, no tags, no checksum.

#include <cstdio>

#include "core/FaceFeaturesInternal.h"

namespace LVAI {

// 0 once written; -1 for a null list or stream, a failed write, or a record the format
// cannot hold (an image with more than one plane; then nothing is written at all).
int WriteFaceList(const FaceFeaturesInternal* list, std::FILE* stream);

// Reads one face list into `list` (resized to the stored count; existing records are
// filled in place and keep their unstored fields). The stream must be seekable: every
// count, size and stride is checked against the bytes left before anything is allocated.
// 0 once read, the stream placed after the list; -1 for a null list or stream, or a
// stream that ends early or holds impossible counts, sizes or shapes: the error is logged,
// the list is left exactly as it was and the stream goes back to where it was.
int ReadFaceList(FaceFeaturesInternal* list, std::FILE* stream);

}  // namespace LVAI
