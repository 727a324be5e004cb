#pragma once
// The service engine's CPU image: up to three planes with their pitches, loaded from material
// files (common formats, Radiance ".hdr" and the raw ".bin" format) or wrapped around a
// caller's frame, and the owning handle through which a wrapped frame is passed around.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Rect.h"

namespace Lucernova {
class Image;
}

namespace ServiceEngine {

// The numbers are what raw files and messages carry; 2 is never a valid image.
enum class ImageFormat : int32_t {
  Empty = -1,
  NV12 = 0,
  NV21 = 1,
  RGBA = 3,
  BGRA = 4,
  I420 = 5,
  I444 = 6,
  GRAY = 7,
  RGB = 8,
  BGR = 9,
  RGBA_Float = 10,
  GRAY_Float = 11,
};

class Image {
 public:
  // Empty and invalid; it owns nothing.
  Image();
  // Owning storage for the format's planes (pitches: 4 x width for RGBA/BGRA, 3 x width for
  // RGB/BGR, width for GRAY and the luma planes, half width for I420 chroma, and for the
  // float formats 4 x width or width floats). A non-positive size or an unlisted format
  // gives an invalid image.
  Image(int width, int height, ImageFormat format, int extra);
  // Views of caller memory (never freed). A pitch below 1 takes the format's default.
  // One plane: RGBA, BGRA, GRAY, RGB, BGR, RGBA_Float, GRAY_Float.
  Image(int width, int height, uint8_t* plane0, ImageFormat format, int stride0, int extra);
  // Two planes: NV12, NV21.
  Image(int width, int height, uint8_t* plane0, uint8_t* plane1, ImageFormat format, int stride0,
        int stride1, int extra);
  // Three planes: I420, I444.
  Image(int width, int height, uint8_t* plane0, uint8_t* plane1, uint8_t* plane2,
        ImageFormat format, int stride0, int stride1, int stride2, int extra);
  // Loads the file (its extension picks the raw, HDR or common loader) into an owning
  // image; `flip` mirrors the rows afterwards.
  Image(const std::string& path, bool flip);
  virtual ~Image();

  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // A new owning RGBA image of `region`, whose coordinates are in `canvas` space: the
  // reference is scaled bilinearly to the canvas size first when the sizes differ. The
  // canvas must start at (0, 0), and a region reaching outside the canvas is refused.
  // Null on failure.
  static Image* BuildRoiImage(const Image& reference, const LVCore::Rect_<int>& canvas,
                              const LVCore::Rect_<int>& region);

  // Mirrors the rows top to bottom, for valid RGBA and RGBA_Float images only.
  void Flip();
  // Writes plane 0 of a valid RGBA, GRAY or RGB image as a PNG file.
  bool Save(const char* path) const;

  bool IsValid() const { return m_bIsValid != 0; }

  uint8_t* m_pPlane[3];
  // Row pitch of each plane: bytes for 8-bit formats, floats for the float formats.
  int32_t m_nStride[3];
  int32_t m_nWidth;
  int32_t m_nHeight;
  ImageFormat m_eFormat;
  // The trailing integer (orientation) of the exported image it was made from; 1 otherwise.
  int32_t m_nExtra;
  // 1: the planes belong to someone else; 0: this image frees them.
  uint8_t m_bIsExternal;
  uint8_t m_bIsValid;

 private:
  void LoadBinFile(const std::string& path);
  void LoadHdrFile(const std::string& path);
  void LoadCommonFile(const std::string& path);
  // Checks a raw image held in memory and copies its pixels; false leaves the image empty.
  bool TakeBinImage(const uint8_t* data, uint64_t size);
  // Decodes common image content as 8-bit RGBA; a failed decode leaves plane 0 empty.
  void TakeRgba8(const uint8_t* data, int length);
  // Takes `width` x `height` tightly packed decoded pixels of `format` (a malloc'ed block,
  // freed with the image) as plane 0, without copying them.
  void TakeDecodedPixels(void* pixels, int width, int height, ImageFormat format);
  void UpdateValidAfterLoad();
};

// Owning handle of an image passed between the renderers and the service engine.
class ImageDataInterface {
 public:
  // Takes ownership of `image` (may be null).
  explicit ImageDataInterface(Image* image);
  virtual ~ImageDataInterface();

  ImageDataInterface(const ImageDataInterface&) = delete;
  ImageDataInterface& operator=(const ImageDataInterface&) = delete;

  // A handle over the exported image's planes, pitches and orientation, without copying:
  // gray, RGBA, BGRA, NV12, NV21 and I420. Null for any other format (the exported side
  // converts those first).
  static ImageDataInterface* CreateFromExportedImage(const Lucernova::Image& image);

  Image* m_pImage;
  uint8_t m_bIsBorrowed;
};

}  // namespace ServiceEngine
