#include "core/JpegDecode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it; jerror.h comes after it, so that the
// message codes are numbered with the configuration the library was built with.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace LVCore {

namespace {

constexpr unsigned char kMarkerSoi = 0xD8;
constexpr unsigned char kMarkerEoi = 0xD9;
constexpr unsigned char kMarkerDht = 0xC4;
constexpr unsigned char kMarkerSos = 0xDA;

bool IsRestartMarker(unsigned char m) { return m >= 0xD0 && m <= 0xD7; }

// Start-of-frame markers: C0-CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(unsigned char m) {
  return m >= 0xC0 && m <= 0xCF && m != kMarkerDht && m != 0xC8 && m != 0xCC;
}

// Offset of the next marker after entropy-coded data starting at `pos`: an FF that is not a
// stuffed zero, a restart marker or a fill byte; `size` when there is none.
std::size_t SkipEntropyData(const unsigned char* d, std::size_t size, std::size_t pos) {
  while (pos + 1 < size) {
    const void* hit = std::memchr(d + pos, 0xFF, size - pos - 1);
    if (hit == nullptr) return size;
    pos = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - d);
    const unsigned char next = d[pos + 1];
    if (next != 0x00 && next != 0xFF && !IsRestartMarker(next)) return pos;
    ++pos;
  }
  return size;
}

// Walks the marker segments and refuses a Huffman-coded scan that names a table no DHT
// segment defined before it. libjpeg-turbo would put its default tables in those slots and
// decode noise. Anything else malformed is left for libjpeg-turbo to report.
bool ScanTablesDefined(const unsigned char* d, std::size_t size) {
  bool defined[2][4] = {};  // [DC, AC][table]
  bool progressive = false;
  bool arithmetic = false;
  std::size_t pos = 2;  // past the start-of-image marker
  while (pos + 1 < size) {
    if (d[pos] != 0xFF || d[pos + 1] == 0xFF) {  // stray byte or fill byte
      ++pos;
      continue;
    }
    const unsigned char marker = d[pos + 1];
    pos += 2;
    if (marker == kMarkerEoi) break;
    if (marker == 0x00 || marker == 0x01 || IsRestartMarker(marker)) continue;
    if (pos + 2 > size) break;
    const std::size_t length = (static_cast<std::size_t>(d[pos]) << 8) | d[pos + 1];
    if (length < 2) break;
    const std::size_t end = std::min(pos + length, size);
    const unsigned char* body = d + pos + 2;
    const std::size_t bodySize = end - pos - 2;

    if (IsFrameMarker(marker)) {
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      arithmetic = marker >= 0xC9;
    } else if (marker == kMarkerDht) {
      std::size_t i = 0;
      while (i + 17 <= bodySize) {
        std::size_t count = 0;
        for (int k = 1; k <= 16; ++k) count += body[i + k];
        if (count > 256 || i + 17 + count > bodySize) break;
        const int tableClass = body[i] >> 4;
        const int table = body[i] & 0x0F;
        if (tableClass <= 1 && table < 4) defined[tableClass][table] = true;
        i += 17 + count;
      }
    } else if (marker == kMarkerSos) {
      const std::size_t components = bodySize > 0 ? body[0] : 0;
      if (bodySize < 1 + 2 * components + 3) break;
      const unsigned char ss = body[1 + 2 * components];
      const unsigned char ah = body[3 + 2 * components] >> 4;
      if (!arithmetic) {
        // A progressive DC scan codes no AC coefficients and its refinement uses no table.
        const bool needDc = !progressive || (ss == 0 && ah == 0);
        const bool needAc = !progressive || ss != 0;
        for (std::size_t c = 0; c < components; ++c) {
          const int dc = body[2 + 2 * c] >> 4;
          const int ac = body[2 + 2 * c] & 0x0F;
          if (needDc && (dc > 3 || !defined[0][dc])) return false;
          if (needAc && (ac > 3 || !defined[1][ac])) return false;
        }
      }
      pos = SkipEntropyData(d, size, end);
      continue;
    }
    pos = end;
  }
  return true;
}

// Every complete scan codes each 8 x 8 block of its components with at least one bit (the
// Huffman code of a DC difference), so a Huffman-coded file with fewer bits than the blocks
// of its smallest component holds no complete scan: a stub declaring a size it lacks.
uint64_t SmallestComponentBlocks(const jpeg_decompress_struct& cinfo) {
  int maxH = 1;
  int maxV = 1;
  for (int c = 0; c < cinfo.num_components; ++c) {
    maxH = std::max(maxH, cinfo.comp_info[c].h_samp_factor);
    maxV = std::max(maxV, cinfo.comp_info[c].v_samp_factor);
  }
  uint64_t smallest = UINT64_MAX;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const uint64_t h = static_cast<uint64_t>(std::max(cinfo.comp_info[c].h_samp_factor, 1));
    const uint64_t v = static_cast<uint64_t>(std::max(cinfo.comp_info[c].v_samp_factor, 1));
    const uint64_t across = (cinfo.image_width * h + 8 * maxH - 1) / (8 * maxH);
    const uint64_t down = (cinfo.image_height * v + 8 * maxV - 1) / (8 * maxV);
    smallest = std::min(smallest, across * down);
  }
  return smallest;
}

// The colour model stb_image assumed for three components: RGB when the components are
// named 'R', 'G', 'B', or when an Adobe marker says "no transform" and no JFIF marker
// contradicts it; YCbCr otherwise.
bool StoredAsRgb(const jpeg_decompress_struct& cinfo) {
  const jpeg_component_info* c = cinfo.comp_info;
  if (c[0].component_id == 'R' && c[1].component_id == 'G' && c[2].component_id == 'B') {
    return true;
  }
  return cinfo.saw_Adobe_marker && cinfo.Adobe_transform == 0 && !cinfo.saw_JFIF_marker;
}

// How four components become RGB.
enum class FourComponents { kInks, kYCbCrAndUnused };

inline unsigned char ScaleByInk(unsigned x, unsigned k) {
  const unsigned t = x * k + 128;
  return static_cast<unsigned char>((t + (t >> 8)) >> 8);
}

// CMYK as libjpeg delivers it (YCCK already turned into CMYK): each ink scaled by K.
void InkRowToRgba(const unsigned char* cmyk, unsigned char* rgba, int width) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
    rgba[0] = ScaleByInk(cmyk[0], cmyk[3]);
    rgba[1] = ScaleByInk(cmyk[1], cmyk[3]);
    rgba[2] = ScaleByInk(cmyk[2], cmyk[3]);
    rgba[3] = 255;
  }
}

inline unsigned char ClampByte(int v) {
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Four components without an Adobe transform: full-range YCbCr in the first three (20-bit
// fixed point), the fourth unused.
void YccRowToRgba(const unsigned char* ycc, unsigned char* rgba, int width) {
  for (int x = 0; x < width; ++x, ycc += 4, rgba += 4) {
    const int y = (ycc[0] << 20) + (1 << 19);
    const int cb = ycc[1] - 128;
    const int cr = ycc[2] - 128;
    const int cbToG = static_cast<int>(static_cast<unsigned>(cb * -(1410 << 8)) & 0xFFFF0000u);
    rgba[0] = ClampByte((y + cr * (5743 << 8)) >> 20);
    rgba[1] = ClampByte((y - cr * (2925 << 8) + cbToG) >> 20);
    rgba[2] = ClampByte((y + cb * (7258 << 8)) >> 20);
    rgba[3] = 255;
  }
}

void RgbaRowToGray(const unsigned char* rgba, unsigned char* gray, int width) {
  for (int x = 0; x < width; ++x, rgba += 4) {
    gray[x] = static_cast<unsigned char>((rgba[0] * 77 + rgba[1] * 150 + rgba[2] * 29) >> 8);
  }
}

// What the decode allocated, released by DecodeJpeg also after a jump. Volatile, as objects
// changed between setjmp and longjmp must be to keep their values.
struct JpegJob {
  unsigned char* volatile pixels = nullptr;
  unsigned char* volatile row = nullptr;
};

// libjpeg's default error handler exits the process; this one jumps back to DecodeJpeg.
struct ErrorTrap {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  JpegJob job;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->jump, 1);
}

// Warnings that coded data is missing or corrupt. libjpeg-turbo goes on after each of them
// with zeros (a grey rest of the picture) or noise, and reports the decode as a success.
bool MissingOrCorruptData(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:          // the file ends early
    case JWRN_HIT_MARKER:        // a scan ends early
    case JWRN_MUST_RESYNC:       // a restart marker is missing
    case JWRN_EXTRANEOUS_DATA:   // bytes no scan accounts for
    case JWRN_HUFF_BAD_CODE:     // a code missing from its table
    case JWRN_ARITH_BAD_CODE:
      return true;
    default:
      return false;
  }
}

// Nothing is printed. A warning of missing or corrupt data ends the decode.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && MissingOrCorruptData(cinfo->err->msg_code)) JumpBack(cinfo);
}

void PrintNothing(j_common_ptr /*cinfo*/) {}

// Everything between the header and the last row. Runs under the error trap, so nothing here
// has a destructor; false for a refused file.
bool RunDecode(jpeg_decompress_struct& cinfo, const unsigned char* data, std::size_t size,
               int components, bool flipVertically, JpegJob& job, DecodedPixels& out) {
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  const int stored = cinfo.num_components;
  if (stored != 1 && stored != 3 && stored != 4) return false;
  if (!DecodableSize(cinfo.image_width, cinfo.image_height)) return false;
  if (!cinfo.arith_code && SmallestComponentBlocks(cinfo) / 8 > size) return false;

  const int want = components != 0 ? components : (stored == 1 ? 1 : 4);
  FourComponents four = FourComponents::kInks;
  if (stored == 3) {
    cinfo.jpeg_color_space = StoredAsRgb(cinfo) ? JCS_RGB : JCS_YCbCr;
  }
  if (stored == 4) {
    // libjpeg-turbo turns YCCK into CMYK; anything else is read as it is stored.
    const bool adobe = cinfo.saw_Adobe_marker != 0;
    if (adobe && cinfo.Adobe_transform == 2) {
      cinfo.jpeg_color_space = JCS_YCCK;
    } else {
      cinfo.jpeg_color_space = JCS_CMYK;
      if (!adobe || cinfo.Adobe_transform != 0) four = FourComponents::kYCbCrAndUnused;
    }
    cinfo.out_color_space = JCS_CMYK;
  } else {
    cinfo.out_color_space = want == 1 ? JCS_GRAYSCALE : JCS_EXT_RGBA;
  }

  jpeg_start_decompress(&cinfo);
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  const int delivered = stored == 4 ? 4 : want;
  if (cinfo.output_components != delivered || !DecodableSize(width, height)) return false;

  const std::size_t rowBytes = static_cast<std::size_t>(width) * want;
  unsigned char* const pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
  job.pixels = pixels;
  if (pixels == nullptr) return false;
  unsigned char* row = nullptr;
  if (stored == 4) {
    row = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * 4));
    job.row = row;
    if (row == nullptr) return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    unsigned char* target = pixels + rowBytes * (flipVertically ? height - 1 - y : y);
    JSAMPROW read = stored == 4 ? row : target;
    if (jpeg_read_scanlines(&cinfo, &read, 1) != 1) return false;
    if (stored != 4) continue;
    if (four == FourComponents::kInks) {
      InkRowToRgba(row, row, width);
    } else {
      YccRowToRgba(row, row, width);
    }
    if (want == 1) {
      RgbaRowToGray(row, target, width);
    } else {
      std::memcpy(target, row, rowBytes);
    }
  }
  out.pixels = pixels;
  out.width = width;
  out.height = height;
  out.components = want;
  job.pixels = nullptr;
  return true;
}

}  // namespace

bool LooksLikeJpeg(const unsigned char* data, std::size_t size, std::size_t& start) {
  if (data == nullptr || size < 2 || data[0] != 0xFF) return false;
  std::size_t i = 1;
  while (i < size && data[i] == 0xFF) ++i;
  if (i == size || data[i] != kMarkerSoi) return false;
  start = i - 1;
  return true;
}

bool DecodeJpeg(const unsigned char* data, std::size_t size, int components,
                bool flipVertically, DecodedPixels& out) {
  if (data == nullptr || size < 2 || (components != 0 && components != 1 && components != 4)) {
    return false;
  }
  if (!ScanTablesDefined(data, size)) return false;
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  JpegJob& job = trap.job;
  DecodedPixels result;
  // A jump out of the creation itself finds no memory manager to release.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&trap.base);
  trap.base.error_exit = JumpBack;
  trap.base.emit_message = OnMessage;
  trap.base.output_message = PrintNothing;
  // Nothing with a destructor lives between setjmp and the jumps back to it.
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    std::free(job.pixels);
    std::free(job.row);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  const bool decoded = RunDecode(cinfo, data, size, components, flipVertically, job, result);
  // The rows are all read: whatever follows them is not needed, so no finish step.
  jpeg_destroy_decompress(&cinfo);
  std::free(job.pixels);
  std::free(job.row);
  if (!decoded) return false;
  out = result;
  return true;
}

}  // namespace LVCore
