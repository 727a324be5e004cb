/*
 * Draws one texture into another of a different pixel layout and creates the texture records such
 * draws can write to. Texture type numbers index a table of FormatConverter member functions;
 * ConvertTextureFormat looks up the entry and calls it on the given converter. The conversion and
 * InitTextureRecord issue GL calls, so they need a current context.
 */
#include "render/common/TextureFormatConvert.h"

#include "Lucernova/Image.h"
#include "config/ParamConfig.h"
#include "config/log/Log.h"
#include "service/gl/GLUtils.h"

namespace Lucernova {

namespace {

// The values are row and column numbers of kDraws, so changing one means reordering the table.
constexpr int kTypeRGBA = 0;
constexpr int kTypeNV21 = 1;
constexpr int kTypeNV12 = 2;
constexpr int kTypeCount = 3;

// Rows: source type; columns: destination type.
const ConversionDraw kDraws[kTypeCount][kTypeCount] = {
    {&FormatConverter::ConvertRGBAToRGBA, &FormatConverter::ConvertRGBAToYUV,
     &FormatConverter::ConvertRGBAToYUVSwapUV},
    {&FormatConverter::ConvertYUVToRGBA, &FormatConverter::ConvertYUVToYUV,
     &FormatConverter::ConvertYUVToYUVSwapUV},
    {&FormatConverter::ConvertYUVToRGBASwapUV, &FormatConverter::ConvertYUVToYUVSwapUV,
     &FormatConverter::ConvertYUVToYUV},
};

bool IsTableType(int type) { return type >= 0 && type < kTypeCount; }

}  // namespace

int ImageFormatConvertTextureType(int imageFormat) {
  switch (imageFormat) {
    case Image::kImageFormat_RGBA:
      return kTypeRGBA;
    case Image::kImageFormat_NV12:
      return kTypeNV12;
    case Image::kImageFormat_NV21:
      return kTypeNV21;
    default:
      LV_LOGW(LV_TAG_SDK, "ImageFormatConvertTextureType, unsupported format: %d. Convert to nv12",
              imageFormat);
      return kTypeNV12;
  }
}

ConversionDraw SelectConversionDraw(int srcType, int dstType) {
  if (!IsTableType(srcType) || !IsTableType(dstType)) return nullptr;
  // NV12 (2) to NV21 (1) takes row 2, column 1, the draw that swaps U and V. Equal YUV types take
  // the plain YUV draw on the diagonal.
  return kDraws[srcType][dstType];
}

int ConvertTextureFormat(FormatConverter* converter, unsigned int srcTexture, int srcType,
                         int srcOrientation, int srcWidth, int srcHeight, unsigned int dstTexture,
                         int dstType, int dstOrientation, int dstWidth, int dstHeight, bool finish,
                         const TexCoordRect& crop) {
  const ConversionDraw draw = SelectConversionDraw(srcType, dstType);
  // The type pair is tested before the converter, so when both are unusable the log names the
  // format.
  if (draw == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Only Supported NV21/NV12/RGBA Format!", __FUNCTION__, __LINE__);
  } else if (converter == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], no format converter", __FUNCTION__, __LINE__);
  } else {
    (converter->*draw)(srcTexture, srcWidth, srcHeight, dstTexture, dstWidth, dstHeight,
                       srcOrientation, dstOrientation, crop);
  }
  if (finish) glFinish();
  return 0;
}

void InitTextureRecord(GLTextureDesc& record, int width, int height, uint32_t internalFormat,
                       uint32_t target) {
  // Comes before the fields are overwritten: once the old texture name is replaced, nothing here
  // could delete it.
  record.Release();
  record.internalFormat = internalFormat;
  record.width = width;
  record.height = height;
  record.target = target;
  // Marks the new name as this record's to delete at a later Release.
  record.owned = true;
  GLuint name = 0;
  glGenTextures(1, &name);
  record.texture = name;
  // The storage and parameter calls below act on the bound texture, so the bind has to precede
  // them.
  glBindTexture(target, name);
  glTexImage2D(target, 0, static_cast<GLint>(internalFormat), width, height, 0,
               ServiceEngine::GLUtils::GetFormatByInternalFormat(internalFormat),
               ServiceEngine::GLUtils::GetTypeByInternalFormat(internalFormat), nullptr);
  // Only level 0 exists. GL's default minifying filter expects mipmaps and would leave the texture
  // incomplete, so a filter without them is set.
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void GetImageInitFaceRetouch(const LVCore::ParamConfig* config, FaceRetouchSwitch& cache) {
  if (cache.read != 0) return;
  // A null config also counts as read: the 0 stays in `cache`, and a config passed later is not
  // consulted.
  cache.value = (config != nullptr && config->GetEnableFaceRetouch()) ? 1 : 0;
  cache.read = 1;
}

}  // namespace Lucernova
