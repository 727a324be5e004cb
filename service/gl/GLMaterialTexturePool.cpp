/*
 * Turns image files into textures and shares one texture among requests with the same path and
 * options. Both Alloc forms check that the file exists, then look for a matching entry and
 * otherwise load, upload and register a new one. The mutex is held from the lookup to the
 * registration, so two simultaneous requests for one file load it once, while other requests wait
 * for the load. Recycle counts the users down again.
 */
#include "service/gl/GLMaterialTexturePool.h"

#include <GLES3/gl32.h>

#include <cstring>
#include <new>
#include <vector>

#include "config/log/Log.h"
#include "service/core/FileManager.h"
#include "service/gl/GLObjectPool.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"

namespace ServiceEngine {

namespace {

bool SameRect(const LVCore::Rect_<int>& a, const LVCore::Rect_<int>& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The GL format a loaded material of `format` is uploaded with; 0 when it has none.
int MaterialTextureFormat(ImageFormat format) {
  switch (format) {
    case ImageFormat::RGBA:
      return GL_RGBA;
    case ImageFormat::GRAY:
      return GL_LUMINANCE;
    case ImageFormat::RGBA_Float:
      return GL_RGBA32F;
    default:
      return 0;
  }
}

// Bytes of one pixel of the formats that become textures.
int64_t PixelBytes(ImageFormat format) {
  // The final 4 stands for RGBA; formats without a texture format are turned away before this is
  // asked. A float pixel is four 4-byte channels, hence 16.
  return format == ImageFormat::RGBA_Float ? 16 : format == ImageFormat::GRAY ? 1 : 4;
}

// A texture of the loaded image. Raw files may pad their rows; the upload expects rows of
// exactly the width, so padded rows are packed first.
std::shared_ptr<GLTexture> MakeMaterialTexture(const Image& image, int format) {
  const int64_t rowBytes = PixelBytes(image.m_eFormat) * image.m_nWidth;
  // The stride of a float image counts floats, that of the others bytes. A float image 100 pixels
  // wide has 1600 row bytes, and a stride of 400 gives 400 * 4 = 1600, so its rows are tight.
  const int64_t pitchUnit = image.m_eFormat == ImageFormat::RGBA_Float ? 4 : 1;
  const int64_t pitchBytes = static_cast<int64_t>(image.m_nStride[0]) * pitchUnit;
  // A pitch shorter than a row would make the rows overlap, so such an image gives no texture.
  if (pitchBytes < rowBytes) return nullptr;
  if (pitchBytes == rowBytes) {
    return std::make_shared<GLTexture>(image.m_nWidth, image.m_nHeight,
                                       static_cast<const void*>(image.m_pPlane[0]), format);
  }
  // For RGBA of width 5 and stride 24, each row holds 20 bytes: source rows start at 0, 24, 48 and
  // packed rows at 0, 20, 40.
  std::vector<uint8_t> packed(static_cast<size_t>(rowBytes * image.m_nHeight));
  for (int row = 0; row < image.m_nHeight; ++row) {
    std::memcpy(packed.data() + row * rowBytes, image.m_pPlane[0] + row * pitchBytes,
                static_cast<size_t>(rowBytes));
  }
  return std::make_shared<GLTexture>(image.m_nWidth, image.m_nHeight,
                                     static_cast<const void*>(packed.data()), format);
}

// Runs for each request, before the lookup, so a file deleted in the meantime fails even while its
// texture is still registered.
bool FileIsThere(const std::string& path) {
  if (FileManager::CheckFileExist(path)) return true;
  LV_LOGE(LV_TAG_SERVICE,
          "GLMaterialTexturePool:[%s][%d]: Recycle Failed For File(%s) is not exist", "Alloc",
          __LINE__, path.c_str());
  return false;
}

}  // namespace

GLMaterialTexturePool::~GLMaterialTexturePool() { Clear(); }

template <typename Match>
std::shared_ptr<GLTexture> GLMaterialTexturePool::Reuse(Match matches, uint64_t* serial) {
  // The registry is keyed by texture address for Recycle, so finding an entry by path means
  // walking all of it.
  for (const auto& entry : m_mapRegistry) {
    Node& node = *entry.second;
    if (!matches(node)) continue;
    ++node.m_nUsers;
    if (serial != nullptr) *serial = node.m_nSerial;
    return node.m_pTexture;
  }
  return nullptr;
}

std::shared_ptr<GLTexture> GLMaterialTexturePool::Register(std::shared_ptr<Node> node,
                                                           uint64_t* serial) {
  node->m_nUsers = 1;
  node->m_nSerial = NextGLObjectSerial();
  m_mapRegistry.emplace(node->m_pTexture.get(), node);
  // Written only after the entry is in the map; if memory runs out earlier, the caller's serial is
  // untouched.
  if (serial != nullptr) *serial = node->m_nSerial;
  return node->m_pTexture;
}

std::shared_ptr<GLTexture> GLMaterialTexturePool::Alloc(const std::string& path, bool flip,
                                                        uint64_t* serial) {
  if (!FileIsThere(path)) return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::shared_ptr<GLTexture> shared = Reuse(
      [&](const Node& node) {
        // Region entries leave m_bFlip false, so without the first test one could answer an
        // unflipped request for the whole file.
        return !node.m_bIsRegion && node.m_bFlip == flip && node.m_strPath == path;
      },
      serial);
  if (shared != nullptr) return shared;
  try {
    auto node = std::make_shared<Node>();
    {
      // The inner scope frees the decoded pixels before the entry is registered.
      const Image image(path, flip);
      const int format = image.IsValid() ? MaterialTextureFormat(image.m_eFormat) : 0;
      if (format != 0) node->m_pTexture = MakeMaterialTexture(image, format);
    }
    if (node->m_pTexture != nullptr) {
      node->m_strPath = path;
      node->m_bFlip = flip;
      return Register(std::move(node), serial);
    }
  } catch (const std::bad_alloc&) {
  }
  // Reached for an unreadable image, a format without a texture format, a pitch that is too short,
  // or lack of memory.
  LV_LOGE(LV_TAG_SERVICE, "GLMaterialTexturePool:[%s][%d]: Create Texture Failed", "Alloc",
          __LINE__);
  return nullptr;
}

std::shared_ptr<GLTexture> GLMaterialTexturePool::Alloc(const std::string& path,
                                                        const LVCore::Rect_<int>& canvas,
                                                        const LVCore::Rect_<int>& region,
                                                        uint64_t* serial) {
  if (!FileIsThere(path)) return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::shared_ptr<GLTexture> shared = Reuse(
      [&](const Node& node) {
        // The canvas must match as well: the same region cut from a 200 x 200 and a 400 x 400
        // scaling shows different parts of the image.
        return node.m_bIsRegion && node.m_strPath == path && SameRect(node.m_rectCanvas, canvas) &&
               SameRect(node.m_rectRegion, region);
      },
      serial);
  if (shared != nullptr) return shared;
  try {
    auto node = std::make_shared<Node>();
    {
      const Image image(path, false);
      // Only RGBA is accepted here, although the whole-file form also takes gray and float images.
      if (image.IsValid() && image.m_eFormat == ImageFormat::RGBA) {
        const std::unique_ptr<Image> roi(Image::BuildRoiImage(image, canvas, region));
        if (roi != nullptr && roi->IsValid()) {
          node->m_pTexture = std::make_shared<GLTexture>(
              roi->m_nWidth, roi->m_nHeight, static_cast<const void*>(roi->m_pPlane[0]), GL_RGBA);
        }
      }
    }
    if (node->m_pTexture != nullptr) {
      node->m_strPath = path;
      node->m_bIsRegion = true;
      node->m_rectCanvas = canvas;
      node->m_rectRegion = region;
      return Register(std::move(node), serial);
    }
  } catch (const std::bad_alloc&) {
  }
  LV_LOGE(LV_TAG_SERVICE, "GLMaterialTexturePool:[%s][%d]: Create Texture Failed", "Alloc",
          __LINE__);
  return nullptr;
}

void GLMaterialTexturePool::Recycle(GLTexture*& texture, uint64_t serial) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (texture == nullptr) return;
  const auto found = m_mapRegistry.find(texture);
  if (found == m_mapRegistry.end() || (serial != 0 && found->second->m_nSerial != serial)) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLMaterialTexturePool:[%s][%d]: Recycle Failed For Not Belong Material Texture Pools",
            "Recycle", __LINE__);
    return;
  }
  texture = nullptr;
  // With two users the first Recycle leaves 1 and the second reaches 0 and erases the entry.
  // Erasing drops the pool's reference only; a caller that still keeps the shared pointer keeps
  // the texture alive.
  if (--found->second->m_nUsers <= 0) m_mapRegistry.erase(found);
}

void GLMaterialTexturePool::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // User counts are ignored. A later Recycle that passes the serial of a cleared texture is
  // refused.
  m_mapRegistry.clear();
}

}  // namespace ServiceEngine
