#pragma once
// Moving frames between the callers' formats and the engine's working format: the texture
// type of an image format, the conversion draw for a pair of texture types, the creation of
// a texture record, and the parameter file's face-retouch switch read once.

#include <cstdint>

#include "render/gl/ConversionOps.h"
#include "render/gl/FormatConverter.h"
#include "render/gl/GLTextureDesc.h"

namespace LVCore {
class ParamConfig;
}

namespace Lucernova {

// Image format 10 (RGBA) -> texture type 0, 20 (NV12) -> 2, 21 (NV21) -> 1; any other
// format is logged and taken as NV12.
int ImageFormatConvertTextureType(int imageFormat);

// A conversion draw of the format converter.
using ConversionDraw = int (FormatConverter::*)(GLuint input, int inWidth, int inHeight,
                                                GLuint output, int outWidth, int outHeight,
                                                int from, int to, const TexCoordRect& rect);

// The draw for (source type, destination type) over RGBA (0), NV21 (1) and NV12 (2); null
// for any other pair.
ConversionDraw SelectConversionDraw(int srcType, int dstType);

// Draws the source texture into the destination through the draw of the type pair, turned
// from the source orientation to the destination one and taken from `crop` of the source.
// An unsupported pair (or no converter) is logged and draws nothing; with `finish`,
// glFinish follows in every case. Always 0: callers that care check the types first.
int ConvertTextureFormat(FormatConverter* converter, unsigned int srcTexture, int srcType,
                         int srcOrientation, int srcWidth, int srcHeight, unsigned int dstTexture,
                         int dstType, int dstOrientation, int dstWidth, int dstHeight, bool finish,
                         const TexCoordRect& crop);

// Makes `record` an owned texture of the target with uninitialised storage of the internal
// format at width x height, linear and clamped to the edge, and leaves it bound. A texture
// the record owned before is deleted first.
void InitTextureRecord(GLTextureDesc& record, int width, int height, uint32_t internalFormat,
                       uint32_t target);

// The parameter file's "PrismoraImageInit" / "EnableFaceRetouch", read once.
struct FaceRetouchSwitch {
  uint8_t value = 0;
  uint8_t read = 0;
};

// Fills `cache` from the parameter file unless it was read before; a missing record, file,
// object or key gives false.
void GetImageInitFaceRetouch(const LVCore::ParamConfig* config, FaceRetouchSwitch& cache);

}  // namespace Lucernova
