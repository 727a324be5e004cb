// The one unit that compiles the stb image reader and writer; everything else includes
// their headers only. JPEG files are read with libjpeg-turbo, so stb's JPEG reader is left
// out, and stb refuses any side beyond the limit the library's own decoding checks first.
#include "core/ImageDecode.h"

#define STBI_NO_JPEG
#define STBI_MAX_DIMENSIONS LVCore::kMaxDecodedSide
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
