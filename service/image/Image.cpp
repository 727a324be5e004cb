/*
 * Holds pixel images in one to three planes, builds them from fresh memory, caller-owned planes or
 * image files, and flips, crops and saves them. File loading goes from the path constructor to a
 * loader picked by extension, which fills the plane, pitch, size and format; one later step then
 * decides validity, so a failed load yields an invalid object rather than an error code. Ownership
 * hangs on m_bIsExternal: while it is set, the destructor leaves the planes alone, otherwise it
 * frees them, so every owned plane must come from malloc. ImageDataInterface wraps an Image and
 * deletes it unless marked as borrowed.
 */
#include "service/image/Image.h"

#include <libyuv/scale_argb.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Lucernova/Image.h"
#include "config/log/Log.h"
#include "core/FileStream.h"
#include "core/FileUtils.h"
#include "core/ImageDecode.h"
#include "service/core/FileManager.h"

namespace ServiceEngine {

namespace {

// Raw ".bin" header: flag (1), width, height, pitch (4 each), format (4), length (8).
constexpr uint64_t kBinHeaderSize = 25;

// Result of OwnedLayout. Strides are in pitch units, so they count floats for the float formats,
// while bytes holds the real allocation size of each plane.
struct PlaneLayout {
  int count = 0;
  int32_t stride[3] = {0, 0, 0};
  int64_t bytes[3] = {0, 0, 0};
};

// Bytes per pitch unit: pitches of the float formats count floats.
int64_t PitchUnitBytes(ImageFormat format) {
  // Multiply a stride by this before using it as a byte offset. An RGBA_Float row of 10 pixels has
  // a default pitch of 40 units, which is 160 bytes.
  return format == ImageFormat::RGBA_Float || format == ImageFormat::GRAY_Float ? 4 : 1;
}

// Default pitches of one-plane formats, in pitch units; 0 for formats with other planes.
int64_t DefaultPitch(ImageFormat format, int64_t width) {
  // The 64-bit arithmetic lets callers compare the result with INT32_MAX before narrowing it.
  // Callers also use the 0 result to reject formats that need more than one plane.
  switch (format) {
    case ImageFormat::RGBA:
    case ImageFormat::BGRA:
    case ImageFormat::RGBA_Float:
      return 4 * width;
    case ImageFormat::RGB:
    case ImageFormat::BGR:
      return 3 * width;
    case ImageFormat::GRAY:
    case ImageFormat::GRAY_Float:
      return width;
    default:
      return 0;
  }
}

// The planes an owning image of this format and size allocates; count 0 for an unlisted
// format or a size whose pitch does not fit in 32 bits.
PlaneLayout OwnedLayout(int width, int height, ImageFormat format) {
  PlaneLayout layout;
  // Widened before any arithmetic, so that w + 1 and 4 * w cannot overflow for widths near the int
  // limit.
  const int64_t w = width;
  const int64_t h = height;
  // Chroma sizes round up so an odd last column or row keeps its sample. A 5x3 NV12 image gets 5 *
  // 3 = 15 luma bytes and a chroma plane of stride 6 with 2 rows, 12 bytes; as I420 it gets two
  // chroma planes of 3 * 2 = 6 bytes.
  const int64_t halfW = (w + 1) / 2;
  const int64_t halfH = (h + 1) / 2;
  int64_t strides[3] = {0, 0, 0};
  int64_t rows[3] = {h, 0, 0};
  switch (format) {
    case ImageFormat::NV12:
    case ImageFormat::NV21:
      layout.count = 2;
      strides[0] = w;
      // Interleaved chroma needs an even number of bytes a row.
      strides[1] = 2 * halfW;
      rows[1] = halfH;
      break;
    case ImageFormat::I420:
      layout.count = 3;
      strides[0] = w;
      strides[1] = strides[2] = halfW;
      rows[1] = rows[2] = halfH;
      break;
    case ImageFormat::I444:
      layout.count = 3;
      strides[0] = strides[1] = strides[2] = w;
      rows[1] = rows[2] = h;
      break;
    default:
      strides[0] = DefaultPitch(format, w);
      layout.count = strides[0] > 0 ? 1 : 0;
      break;
  }
  for (int i = 0; i < layout.count; ++i) {
    // One oversized plane discards the whole layout, so callers need to test only the count.
    if (strides[i] > INT32_MAX) return PlaneLayout();
    layout.stride[i] = static_cast<int32_t>(strides[i]);
    // The stride stays in pitch units and only the byte size is scaled: GRAY_Float at 5x3 has
    // stride 5 and 5 * 4 * 3 = 60 bytes.
    layout.bytes[i] = strides[i] * PitchUnitBytes(format) * rows[i];
  }
  return layout;
}

// Owned planes come from malloc, as decoded pixels do, so an image can take a decoder's
// buffer as its plane without copying it.
uint8_t* NewBytes(int64_t size) {
  // Zero and negative sizes give null just as a failed allocation does, so callers have one case
  // to handle. The SIZE_MAX test matters where size_t is 32 bits wide and the cast below would
  // truncate.
  if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
  return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
}

// For temporary buffers obtained from NewBytes, which must go back through free and not delete.
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Assembles a little-endian value byte by byte, because the header fields start at odd offsets and
// cannot be read through an int pointer portably. Bytes 80 07 00 00 (hex) give 0x0780 = 1920. The
// shifts are done unsigned so that the top byte never shifts into a sign bit.
int32_t ReadInt32(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}

// Little-endian too: the loop starts at the highest byte and shifts it up as lower ones join.
// Bytes 2C 01 followed by six zeros give 0x012C = 300.
uint64_t ReadUint64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The header's number is cast straight to ImageFormat once it passes here, so the list holds the
// enum's numeric values and depends on them staying the same.
bool IsAcceptedBinFormat(uint32_t format) {
  return format == 3 || format == 7 || format == 10 || format == 11;
}

// 8-bit components a pixel of the formats Save writes.
int SavedComponents(ImageFormat format) {
  // A result of 0 tells Save to refuse the format. The float, BGR-ordered and multi-plane formats
  // all end there.
  switch (format) {
    case ImageFormat::RGBA:
      return 4;
    case ImageFormat::RGB:
      return 3;
    case ImageFormat::GRAY:
      return 1;
    default:
      return 0;
  }
}

// File contents are released with delete[], whereas planes use free. A content buffer can
// therefore never be adopted as a plane; its pixels have to be copied or decoded into malloc
// memory first.
struct ArrayDeleter {
  void operator()(char* p) const { delete[] p; }
};
using FileContent = std::unique_ptr<char, ArrayDeleter>;

// The whole file through the resource reader (disk, then the host's assets).
FileContent ReadContent(const std::string& path, size_t& length) {
  length = 0;
  return FileContent(FileManager::ReadFile2String(path, length));
}

// Decodes encoded resource text in place.
void DecodeIfEncoded(char* content, size_t& length) {
  // The decoder works on a 64-bit copy of the length. The caller's length changes only when
  // decoding succeeds, and content that is not encoded passes through with its length untouched.
  uint64_t n = length;
  auto* bytes = reinterpret_cast<unsigned char*>(content);
  if (LVCore::IsEncodedResourceText(bytes, n) && LVCore::DecodeResourceText(bytes, n)) {
    length = static_cast<size_t>(n);
  }
}

}  // namespace

// Starts as external and invalid, so an object whose constructor returns early owns nothing and
// its destructor frees nothing. The other constructors delegate here and rely on that state.
Image::Image()
    : m_pPlane{nullptr, nullptr, nullptr},
      m_nStride{0, 0, 0},
      m_nWidth(0),
      m_nHeight(0),
      m_eFormat(ImageFormat::Empty),
      m_nExtra(1),
      m_bIsExternal(1),
      m_bIsValid(0) {}

// Allocates its own planes, with their contents left uninitialised. Callers must check m_bIsValid,
// since a bad size, an unlisted format or a failed allocation is reported only there.
Image::Image(int width, int height, ImageFormat format, int extra) : Image() {
  if (width <= 0 || height <= 0 || format == ImageFormat::Empty) return;
  m_nWidth = width;
  m_nHeight = height;
  m_eFormat = format;
  m_nExtra = extra;
  // Set before the first allocation: if a later plane fails, the destructor still frees those
  // already obtained.
  m_bIsExternal = 0;
  const PlaneLayout layout = OwnedLayout(width, height, format);
  if (layout.count == 0) return;
  for (int i = 0; i < layout.count; ++i) {
    m_pPlane[i] = NewBytes(layout.bytes[i]);
    m_nStride[i] = layout.stride[i];
    if (m_pPlane[i] == nullptr) return;
  }
  m_bIsValid = 1;
}

// Wraps a caller's single plane without copying it, so the memory must outlive this object.
// Formats with several planes have a default pitch of 0 and are rejected.
Image::Image(int width, int height, uint8_t* plane0, ImageFormat format, int stride0, int extra)
    : Image() {
  const int64_t pitch = DefaultPitch(format, width);
  if (width <= 0 || height <= 0 || plane0 == nullptr || pitch <= 0 || pitch > INT32_MAX) return;
  m_pPlane[0] = plane0;
  // A stride below 1 selects the packed pitch. A positive one is taken as given, in pitch units,
  // and the plane must hold height rows at that distance.
  m_nStride[0] = stride0 < 1 ? static_cast<int32_t>(pitch) : stride0;
  m_nWidth = width;
  m_nHeight = height;
  m_eFormat = format;
  m_nExtra = extra;
  m_bIsValid = 1;
}

// Wraps caller-owned luma and interleaved chroma planes; both must be present and outlive this
// object.
Image::Image(int width, int height, uint8_t* plane0, uint8_t* plane1, ImageFormat format,
             int stride0, int stride1, int extra)
    : Image() {
  if (width <= 0 || height <= 0 || plane0 == nullptr || plane1 == nullptr) return;
  if (format != ImageFormat::NV12 && format != ImageFormat::NV21) return;
  m_pPlane[0] = plane0;
  m_pPlane[1] = plane1;
  m_nStride[0] = stride0 < 1 ? width : stride0;
  m_nStride[1] = stride1 < 1 ? width : stride1;
  m_nWidth = width;
  m_nHeight = height;
  m_eFormat = format;
  m_nExtra = extra;
  m_bIsValid = 1;
}

// Wraps three caller-owned planes. I420 and I444 differ here only in the default chroma stride,
// and each stride below 1 is replaced on its own.
Image::Image(int width, int height, uint8_t* plane0, uint8_t* plane1, uint8_t* plane2,
             ImageFormat format, int stride0, int stride1, int stride2, int extra)
    : Image() {
  if (width <= 0 || height <= 0 || plane0 == nullptr || plane1 == nullptr || plane2 == nullptr)
    return;
  if (format != ImageFormat::I420 && format != ImageFormat::I444) return;
  const int chroma = format == ImageFormat::I420 ? width / 2 : width;
  m_pPlane[0] = plane0;
  m_pPlane[1] = plane1;
  m_pPlane[2] = plane2;
  m_nStride[0] = stride0 < 1 ? width : stride0;
  m_nStride[1] = stride1 < 1 ? chroma : stride1;
  m_nStride[2] = stride2 < 1 ? chroma : stride2;
  m_nWidth = width;
  m_nHeight = height;
  m_eFormat = format;
  m_nExtra = extra;
  m_bIsValid = 1;
}

Image::Image(const std::string& path, bool flip) : Image() {
  if (path.empty()) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s::img_path is empty", "Image");
    return;
  }
  // Only these three spellings of each extension are matched; any other, such as "hDr", goes to
  // the common loader.
  const std::string extension = FileManager::GetFileExtension(path);
  if (extension == "bin" || extension == "Bin" || extension == "BIN") {
    LoadBinFile(path);
  } else if (extension == "hdr" || extension == "HDR" || extension == "Hdr") {
    LoadHdrFile(path);
  } else {
    LoadCommonFile(path);
  }
  // Must run before Flip, which refuses an image not yet marked valid. The loaders themselves
  // never set that mark.
  UpdateValidAfterLoad();
  if (flip) Flip();
}

Image::~Image() {
  if (m_bIsExternal) return;
  // Unused planes are null, which free accepts, so the loop needs no plane count.
  for (uint8_t*& plane : m_pPlane) {
    std::free(plane);
    plane = nullptr;
  }
}

// Takes ownership, then derives validity from what the loader left behind. A loader that returned
// early leaves the plane null and the size 0, which makes the image invalid and still harmless to
// destroy.
void Image::UpdateValidAfterLoad() {
  m_bIsExternal = 0;
  m_bIsValid = 1;
  if (m_nWidth <= 0 || m_nHeight <= 0 || m_nStride[0] <= 0 || m_pPlane[0] == nullptr) {
    m_bIsValid = 0;
  }
  const bool twoPlanes = m_eFormat == ImageFormat::NV12 || m_eFormat == ImageFormat::NV21;
  const bool threePlanes = m_eFormat == ImageFormat::I420 || m_eFormat == ImageFormat::I444;
  if ((twoPlanes || threePlanes) && (m_pPlane[1] == nullptr || m_nStride[1] <= 0)) m_bIsValid = 0;
  if (threePlanes && (m_pPlane[2] == nullptr || m_nStride[2] <= 0)) m_bIsValid = 0;
}

// Parses a whole ".bin" file held in memory and copies its pixels into a new plane. Members are
// written only after every check and the allocation have passed, so a refusal leaves the image
// unchanged. The plane pointer is overwritten without a free, so the image must not hold a plane
// yet.
bool Image::TakeBinImage(const uint8_t* data, uint64_t size) {
  static const char* const kName = "CreateBinFileImage";
  if (size < kBinHeaderSize) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s::header needs %llu bytes, the file has %llu", kName,
            static_cast<unsigned long long>(kBinHeaderSize), static_cast<unsigned long long>(size));
    return false;
  }
  if (data[0] == 0) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s::File is not a Image", kName);
    return false;
  }
  // The fields are packed without padding: after the flag byte at 0 come width at 1, height at 5,
  // pitch at 9, format at 13, length at 17, and the pixels at 25.
  const int32_t width = ReadInt32(data + 1);
  const int32_t height = ReadInt32(data + 5);
  const int32_t pitch = ReadInt32(data + 9);
  const uint32_t format = static_cast<uint32_t>(ReadInt32(data + 13));
  const uint64_t length = ReadUint64(data + 17);
  if (!IsAcceptedBinFormat(format)) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s::(ImageFormat)%d isn't supported yet.", kName,
            static_cast<int>(format));
    return false;
  }
  const auto imageFormat = static_cast<ImageFormat>(format);
  const int64_t minPitch = DefaultPitch(imageFormat, width);
  // An RGBA image 100 pixels wide needs a pitch of at least 400; more is allowed and kept as row
  // padding. With all three values known not to be negative, the unsigned product below stays
  // under 2^64 even at their largest.
  if (width <= 0 || height <= 0 || pitch < minPitch) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s::bad geometry %d*%d with pitch %d (at least %lld)", kName,
            width, height, pitch, static_cast<long long>(minPitch));
    return false;
  }
  // Height rows one pitch apart must lie inside the stated pixel data, and that inside the
  // bytes the file holds.
  const uint64_t needed =
      static_cast<uint64_t>(pitch) * PitchUnitBytes(imageFormat) * static_cast<uint64_t>(height);
  // Cannot wrap, because a size below the header was refused at the top.
  const uint64_t present = size - kBinHeaderSize;
  if (length < needed) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s::stated length %llu is below the %llu bytes of %d rows",
            kName, static_cast<unsigned long long>(length), static_cast<unsigned long long>(needed),
            height);
    return false;
  }
  if (length > present) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s::stated length %llu exceeds the %llu bytes left", kName,
            static_cast<unsigned long long>(length), static_cast<unsigned long long>(present));
    return false;
  }
  if (length > static_cast<uint64_t>(INT64_MAX)) return false;
  uint8_t* pixels = NewBytes(static_cast<int64_t>(length));
  if (pixels == nullptr) return false;
  // Copies the stated length, which may exceed the bytes the rows need; the surplus stays unused
  // at the end of the plane.
  std::memcpy(pixels, data + kBinHeaderSize, static_cast<size_t>(length));
  m_pPlane[0] = pixels;
  m_nStride[0] = pitch;
  m_nWidth = width;
  m_nHeight = height;
  m_eFormat = imageFormat;
  m_bIsExternal = 0;
  return true;
}

// Tries the path as a plain file first and falls back to the resource reader only if it cannot be
// opened. Once it opens, its result is final, even when the content is refused. Only bytes from
// the fallback go through the resource decoding.
void Image::LoadBinFile(const std::string& path) {
  std::unique_ptr<LVCore::FileStream> stream =
      LVCore::FileStream::Open(path.c_str(), LVCore::FileStream::kModeRead);
  if (stream) {
    const long size = stream->GetSize();
    const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
    std::unique_ptr<uint8_t[]> content(new (std::nothrow) uint8_t[n + 1]);
    if (!content) return;
    // The parser gets the count actually read, not the file size, so a short read is caught by its
    // length checks instead of exposing uninitialised bytes.
    const size_t read = n > 0 ? stream->Read(content.get(), 1, n) : 0;
    TakeBinImage(content.get(), read);
    return;
  }
  size_t length = 0;
  FileContent content = ReadContent(path, length);
  if (!content) return;
  DecodeIfEncoded(content.get(), length);
  TakeBinImage(reinterpret_cast<const uint8_t*>(content.get()), length);
}

// Goes by content rather than extension: real HDR data becomes RGBA_Float, and anything else named
// ".hdr" is decoded as an ordinary 8-bit image.
void Image::LoadHdrFile(const std::string& path) {
  size_t length = 0;
  FileContent content = ReadContent(path, length);
  // stb takes the length as an int, hence the upper limit.
  if (!content || length == 0 || length > static_cast<size_t>(INT_MAX)) return;
  const auto* bytes = reinterpret_cast<const stbi_uc*>(content.get());
  const int len = static_cast<int>(length);
  if (stbi_is_hdr_from_memory(bytes, len)) {
    // The declared size is checked against the limits and the bytes present before the
    // decoder allocates for it.
    if (!LVCore::StbDeclaredSizeFits(bytes, length)) return;
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument asks for four floats a pixel whatever the file holds, which is what
    // RGBA_Float expects; the file's own channel count is not used.
    float* pixels = stbi_loadf_from_memory(bytes, len, &width, &height, &channels, 4);
    if (pixels == nullptr) return;
    TakeDecodedPixels(pixels, width, height, ImageFormat::RGBA_Float);
    return;
  }
  TakeRgba8(bytes, len);
}

void Image::LoadCommonFile(const std::string& path) {
  size_t length = 0;
  FileContent content = ReadContent(path, length);
  if (!content) return;
  DecodeIfEncoded(content.get(), length);
  // Tested after decoding, since that step can change the length.
  if (length == 0 || length > static_cast<size_t>(INT_MAX)) return;
  TakeRgba8(reinterpret_cast<const uint8_t*>(content.get()), static_cast<int>(length));
}

// Asks for four components, so grey and RGB sources also end up as RGBA. On failure the image
// keeps its earlier state.
void Image::TakeRgba8(const uint8_t* data, int length) {
  LVCore::DecodedPixels decoded;
  if (!LVCore::DecodeImage(data, static_cast<size_t>(length), 4, false, decoded)) return;
  TakeDecodedPixels(decoded.pixels, decoded.width, decoded.height, ImageFormat::RGBA);
}

// Takes over the buffer in every case: it becomes plane 0 or is freed here, so callers must not
// touch it afterwards.
void Image::TakeDecodedPixels(void* pixels, int width, int height, ImageFormat format) {
  // The decoders' rows are packed, which is the format's default pitch; stb allocates with
  // malloc, as the planes of an owning image are.
  const int64_t pitch = DefaultPitch(format, width);
  // A width of 0 or less gives a pitch that is not positive, so this covers it too. For RGBA the
  // widest accepted image is 536870911 pixels, with a pitch of 2147483644.
  if (pitch <= 0 || pitch > INT32_MAX || height <= 0) {
    std::free(pixels);
    return;
  }
  std::free(m_pPlane[0]);
  m_pPlane[0] = static_cast<uint8_t*>(pixels);
  m_nStride[0] = static_cast<int32_t>(pitch);
  m_nWidth = width;
  m_nHeight = height;
  m_eFormat = format;
}

// Turns the image upside down in the plane itself, so for an external image the caller's pixels
// change. Rows are swapped in pairs from both ends: with 5 rows, 0 trades with 4 and 1 with 3,
// while row 2 stays.
void Image::Flip() {
  if (!m_bIsValid) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s m_bIsValid is false", "Flip");
    return;
  }
  if (m_eFormat != ImageFormat::RGBA && m_eFormat != ImageFormat::RGBA_Float) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s Only support RGBA/RGBA_Float, cur format is (ImageFormat)%d",
            "Flip", static_cast<int>(m_eFormat));
    return;
  }
  // Only the pixels move, and any padding after a row stays where it is. A pixel takes 4 bytes in
  // RGBA and 16 in RGBA_Float, while the pitch is converted from its own units.
  const size_t rowBytes = static_cast<size_t>(m_nWidth) * (m_eFormat == ImageFormat::RGBA ? 4 : 16);
  const size_t pitchBytes = static_cast<size_t>(m_nStride[0]) * PitchUnitBytes(m_eFormat);
  // Swapped in place: a flip needs no memory and so cannot fail.
  for (int top = 0, bottom = m_nHeight - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = m_pPlane[0] + pitchBytes * top;
    std::swap_ranges(a, a + rowBytes, m_pPlane[0] + pitchBytes * bottom);
  }
}

// Writes a PNG. The formats accepted here have pitches in bytes, as the writer expects, so padded
// rows are saved correctly.
bool Image::Save(const char* path) const {
  if (path == nullptr || !m_bIsValid) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s m_bIsValid is false or path is nullptr", "Save");
    return false;
  }
  // The components come from the format, so a padded pitch cannot make the writer read
  // more bytes a pixel than a row holds.
  const int components = SavedComponents(m_eFormat);
  if (components == 0) return false;
  return stbi_write_png(path, m_nWidth, m_nHeight, components, m_pPlane[0], m_nStride[0]) != 0;
}

// Cuts a region out of the reference as it would look when scaled to the canvas size; the region
// is in canvas coordinates. Returns a new owning RGBA image that the caller must delete, or null
// on failure. The sums in the bounds check are 64-bit so that a large x plus width cannot overflow
// and pass: on a 200-wide canvas, x 150 with width 60 makes 210 and is refused.
Image* Image::BuildRoiImage(const Image& reference, const LVCore::Rect_<int>& canvas,
                            const LVCore::Rect_<int>& region) {
  static const char* const kName = "BuildRoiImage";
  if (!reference.m_bIsValid || reference.m_eFormat != ImageFormat::RGBA) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s Ref Image is invalid", kName);
    return nullptr;
  }
  if (canvas.x != 0 || canvas.y != 0) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s Org Roi top or left is not zero", kName);
    return nullptr;
  }
  if (region.width < 1 || region.height < 1) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s Failed to new Image with(%d*%d)", kName, region.width,
            region.height);
    return nullptr;
  }
  // The copy reads only inside the (scaled) reference.
  if (canvas.width < 1 || canvas.height < 1 || region.x < 0 || region.y < 0 ||
      static_cast<int64_t>(region.x) + region.width > canvas.width ||
      static_cast<int64_t>(region.y) + region.height > canvas.height) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s Roi (%d, %d, %d*%d) is outside the canvas (%d*%d)", kName,
            region.x, region.y, region.width, region.height, canvas.width, canvas.height);
    return nullptr;
  }
  auto result = std::make_unique<Image>(region.width, region.height, ImageFormat::RGBA, 1);
  if (!result->m_bIsValid) {
    LV_LOGE(LV_TAG_SERVICE, "Image::%s Failed to new Image with(%d*%d)", kName, region.width,
            region.height);
    return nullptr;
  }
  const uint8_t* source = reference.m_pPlane[0];
  int sourcePitch = reference.m_nStride[0];
  std::unique_ptr<uint8_t, FreeDeleter> scaled;
  // Scaling is skipped when the sizes already match, and rows are then copied straight from the
  // reference with its own pitch. Otherwise the whole canvas is scaled first, so the temporary
  // buffer depends on the canvas size and not on the region.
  if (canvas.width != reference.m_nWidth || canvas.height != reference.m_nHeight) {
    const int64_t scaledPitch = 4 * static_cast<int64_t>(canvas.width);
    if (scaledPitch > INT32_MAX) return nullptr;
    scaled.reset(NewBytes(scaledPitch * canvas.height));
    if (!scaled) return nullptr;
    libyuv::ARGBScale(reference.m_pPlane[0], reference.m_nStride[0], reference.m_nWidth,
                      reference.m_nHeight, scaled.get(), static_cast<int>(scaledPitch),
                      canvas.width, canvas.height, libyuv::kFilterBilinear);
    source = scaled.get();
    sourcePitch = static_cast<int>(scaledPitch);
  }
  const size_t rowBytes = static_cast<size_t>(region.width) * 4;
  for (int row = 0; row < region.height; ++row) {
    // For a region at (10, 5) and a source pitch of 800, the first row starts at byte 800 * 5 + 10
    // * 4 = 4040.
    const uint8_t* from = source + static_cast<size_t>(sourcePitch) * (region.y + row) +
                          static_cast<size_t>(region.x) * 4;
    std::memcpy(result->m_pPlane[0] + static_cast<size_t>(result->m_nStride[0]) * row, from,
                rowBytes);
  }
  return result.release();
}

// Takes ownership of the image, since the borrowed flag starts at 0.
ImageDataInterface::ImageDataInterface(Image* image) : m_pImage(image), m_bIsBorrowed(0) {}

ImageDataInterface::~ImageDataInterface() {
  // Deleting an image that wraps external planes frees only the Image object, not the pixels.
  if (!m_bIsBorrowed) delete m_pImage;
  m_pImage = nullptr;
}

// Wraps the exported image's planes without copying, so they must stay alive as long as the
// result. Null is returned only for an unlisted format. Bad sizes or missing planes still give an
// object, but the Image inside it is invalid and has to be checked. The orientation travels as the
// image's extra value.
ImageDataInterface* ImageDataInterface::CreateFromExportedImage(const Lucernova::Image& image) {
  Image* view = nullptr;
  switch (image.format) {
    case Lucernova::Image::kImageFormat_GRAY:
      view = new Image(image.width, image.height, image.plane0, ImageFormat::GRAY, image.stride0,
                       image.orientation);
      break;
    case Lucernova::Image::kImageFormat_RGBA:
      view = new Image(image.width, image.height, image.plane0, ImageFormat::RGBA, image.stride0,
                       image.orientation);
      break;
    case Lucernova::Image::kImageFormat_BGRA:
      view = new Image(image.width, image.height, image.plane0, ImageFormat::BGRA, image.stride0,
                       image.orientation);
      break;
    case Lucernova::Image::kImageFormat_NV12:
    case Lucernova::Image::kImageFormat_NV21:
      view = new Image(image.width, image.height, image.plane0, image.plane1,
                       image.format == Lucernova::Image::kImageFormat_NV12 ? ImageFormat::NV12
                                                                           : ImageFormat::NV21,
                       image.stride0, image.stride1, image.orientation);
      break;
    case Lucernova::Image::kImageFormat_I420:
      view = new Image(image.width, image.height, image.plane0, image.plane1, image.plane2,
                       ImageFormat::I420, image.stride0, image.stride1, image.stride2,
                       image.orientation);
      break;
    default:
      return nullptr;
  }
  return new ImageDataInterface(view);
}

}  // namespace ServiceEngine
