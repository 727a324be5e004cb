/*
 * Converts face-lift map pairs between a packed byte form and float grids, and applies them to
 * pixels. On the reading side RunFaceLiftPacket drives the path: UnpackFaceLiftMaps inflates both
 * streams, ResizeFaceLiftMaps brings them to the source's size, and ReplaceMpaPix samples the
 * image. PackFaceLiftMaps is the writing side, built on CompressFaceLiftMap. TransformFaceLiftMaps
 * and FaceLiftMapsToDestination edit a pair in place and are called separately. The functions
 * share no mutable state; buffers belong to the caller, and OpenCV matrices are used as views over
 * them or as temporary results.
 */
#include "render/common/FaceLiftMaps.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "config/log/Log.h"
#include "core/Orientation.h"

namespace Lucernova {

namespace {

constexpr size_t kChunkBytes = 32768;
constexpr int kPacketHeaderBytes = 8;

cv::Mat MapMatrix(float* map, int rows, int columns) { return cv::Mat(rows, columns, CV_32F, map); }

// The matrix is a view on the caller's floats, not a copy. The cast drops const only because
// cv::Mat takes a mutable pointer, so use the result as an input and never write through it.
cv::Mat MapMatrix(const float* map, int rows, int columns) {
  return cv::Mat(rows, columns, CV_32F, const_cast<float*>(map));
}

// The matrix operation of a transform code, applied to one map; codes 5..8 give a
// columns x rows result.
cv::Mat TransformMatrix(const cv::Mat& in, int code) {
  cv::Mat out;
  switch (code) {
    case 2:
      cv::flip(in, out, 1);
      break;
    case 3:
      cv::rotate(in, out, cv::ROTATE_180);
      break;
    case 4:
      cv::flip(in, out, 0);
      break;
    case 5:
      cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
      // Rotating clockwise and then mirroring left to right amounts to a transpose: rows 1 2 3 / 4
      // 5 6 turn into 4 1 / 5 2 / 6 3 and then 1 4 / 2 5 / 3 6.
      cv::flip(out, out, 1);
      break;
    case 6:
      cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    case 7:
      cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      // This gives the transpose over the other diagonal: rows 1 2 3 / 4 5 6 turn into 3 6 / 2 5 /
      // 1 4 and then 6 3 / 5 2 / 4 1.
      cv::flip(out, out, 1);
      break;
    case 8:
      cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
      break;
    default:
      out = in.clone();
      break;
  }
  return out;
}

// Which of the two maps (the x map and the y map before the exchange) a code negates.
struct CodeSigns {
  bool bNegateX;
  bool bNegateY;
};

// Moving the values to new cells is not enough: an offset along an axis whose direction is
// reversed must change sign too. After a left-right mirror (code 2) an x offset of 3 has to read
// -3, while y offsets keep their sign.
CodeSigns SignsOf(int code) {
  switch (code) {
    case 2:
    case 6:
      return {true, false};
    case 3:
    case 7:
      return {true, true};
    case 4:
    case 8:
      return {false, true};
    default:
      return {false, false};
  }
}

// Shifting fixes the byte order whatever the machine's own is: 258 is written as 2, 1, 0, 0.
// ReadInt32 is the exact inverse, so the two must change together.
void WriteInt32(unsigned char* out, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

int32_t ReadInt32(const unsigned char* in) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(in[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

// Decodes one stream into `map` (count values); the rest keeps its value. Logs a count
// other than `count`.
void DecodeStream(const unsigned char* data, int32_t size, int width, int height,
                  std::vector<float>& map) {
  std::vector<float> decoded;
  // The status is not needed here, because values decoded before an error remain in `decoded` and
  // are still used; a short result shows up in the count comparison below.
  DecompressFaceLiftMap(data, static_cast<size_t>(size), decoded);
  const size_t count = map.size();
  if (decoded.size() != count) {
    LV_LOGE(LV_TAG_SDK, "%s %d: %d*%d=%d == %zu", "RunFaceLiftImage", __LINE__, width, height,
            static_cast<int>(count), decoded.size());
  }
  std::copy_n(decoded.begin(), std::min(decoded.size(), count), map.begin());
}

}  // namespace

void TransformFaceLiftMaps(float* xMap, float* yMap, int count, int from, int to, int columns,
                           int rows) {
  const int code = LVCore::OrientationTransition(from, to);
  if (code <= 1 || xMap == nullptr || yMap == nullptr || columns < 1 || rows < 1) return;
  // Multiplied in 64 bits so that large dimensions cannot overflow before the comparison with
  // `count`. When `count` is larger, the values past columns x rows stay untouched.
  const int64_t values = static_cast<int64_t>(columns) * rows;
  if (values > count) return;

  const CodeSigns signs = SignsOf(code);
  cv::Mat x = TransformMatrix(MapMatrix(xMap, rows, columns), code);
  cv::Mat y = TransformMatrix(MapMatrix(yMap, rows, columns), code);
  if (signs.bNegateX) x *= -1.0f;
  if (signs.bNegateY) y *= -1.0f;
  const size_t bytes = static_cast<size_t>(values) * sizeof(float);
  // Codes 5..8 turn the axes, so a former horizontal offset becomes a vertical one: under code 6
  // an x value of 3 is negated to -3 and lands in yMap. Both results must be complete before the
  // first copy, since that copy may overwrite the other map.
  const bool exchange = code >= 5;
  // The results are fresh continuous matrices, so one copy per map writes them back.
  std::memcpy(exchange ? yMap : xMap, x.ptr<float>(), bytes);
  std::memcpy(exchange ? xMap : yMap, y.ptr<float>(), bytes);
}

int CompressFaceLiftMap(const float* map, int count, std::vector<uint8_t>& out) {
  if (count < 0 || (map == nullptr && count > 0)) return -1;
  // The whole map is handed to zlib in one go, and its avail_in field is an unsigned int, so the
  // byte length has to fit that type.
  if (static_cast<uint64_t>(count) * sizeof(float) > UINT_MAX) return -1;
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return -1;
  // An empty map still yields a complete zlib stream; next_in then points at this placeholder, and
  // avail_in of 0 keeps it from being read.
  static const float kNothing = 0.0f;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<float*>(count > 0 ? map : &kNothing));
  stream.avail_in = static_cast<uInt>(static_cast<size_t>(count) * sizeof(float));
  std::vector<uint8_t> chunk(kChunkBytes);
  int status = Z_OK;
  do {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    // With Z_FINISH, Z_OK means that output is still waiting for space, so the loop goes round
    // with an emptied chunk until Z_STREAM_END. Only the filled part is appended: with avail_out
    // at 32000, that is 768 bytes.
    status = deflate(&stream, Z_FINISH);
    if (status == Z_STREAM_ERROR) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + (chunk.size() - stream.avail_out));
  } while (status == Z_OK);
  deflateEnd(&stream);
  return status == Z_STREAM_END ? 0 : -1;
}

int DecompressFaceLiftMap(const uint8_t* data, size_t size, std::vector<float>& out) {
  if (size > UINT_MAX || (data == nullptr && size > 0)) return -1;
  z_stream stream{};
  static const uint8_t kNothing = 0;
  stream.next_in = const_cast<Bytef*>(size > 0 ? data : &kNothing);
  stream.avail_in = static_cast<uInt>(size);
  if (inflateInit(&stream) != Z_OK) return -1;
  std::vector<uint8_t> chunk(kChunkBytes);
  // Bytes of a value split between two chunks wait here for the rest.
  uint8_t partial[sizeof(float)] = {};
  size_t partialBytes = 0;
  int status = Z_OK;
  do {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    // A truncated stream cannot loop forever: once the input is used up and nothing more comes
    // out, inflate answers Z_BUF_ERROR, which ends the loop. Output produced by a call that
    // reports corrupt data is still appended below.
    status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) break;
    const size_t produced = chunk.size() - stream.avail_out;
    size_t used = 0;
    // The bound on partialBytes always holds (a whole value resets it); it is spelled out
    // so that the compiler sees every write stays inside `partial`.
    while (partialBytes > 0 && partialBytes < sizeof(partial) && used < produced) {
      partial[partialBytes++] = chunk[used++];
      if (partialBytes == sizeof(float)) {
        float value;
        std::memcpy(&value, partial, sizeof(float));
        out.push_back(value);
        partialBytes = 0;
      }
    }
    // Whole values are copied in bulk and the remainder waits in `partial`: 10 produced bytes with
    // none waiting give 2 values and 2 held bytes. Bytes still held when the stream ends are
    // dropped without changing the result.
    const size_t whole = (produced - used) / sizeof(float);
    if (whole > 0) {
      const size_t start = out.size();
      out.resize(start + whole);
      std::memcpy(out.data() + start, chunk.data() + used, whole * sizeof(float));
      used += whole * sizeof(float);
    }
    while (used < produced && partialBytes < sizeof(partial)) {
      partial[partialBytes++] = chunk[used++];
    }
  } while (status == Z_OK);
  inflateEnd(&stream);
  return status == Z_STREAM_END ? 0 : -1;
}

int ResizeFaceLiftMaps(const float* xIn, const float* yIn, int srcColumns, int srcRows, float* xOut,
                       float* yOut, int dstColumns, int dstRows) {
  if (xIn == nullptr || yIn == nullptr || xOut == nullptr || yOut == nullptr || srcColumns < 1 ||
      srcRows < 1 || dstColumns < 1 || dstRows < 1) {
    return -1;
  }
  // cv::Size takes the width first, while MapMatrix takes the rows first; swapping either pair
  // would scramble any map that is not square.
  const cv::Size size(dstColumns, dstRows);
  // Fresh results, so a map resized onto its own buffer reads no value it already wrote.
  cv::Mat x;
  cv::Mat y;
  cv::resize(MapMatrix(xIn, srcRows, srcColumns), x, size, 0, 0, cv::INTER_LINEAR);
  cv::resize(MapMatrix(yIn, srcRows, srcColumns), y, size, 0, 0, cv::INTER_LINEAR);
  const size_t bytes = static_cast<size_t>(dstColumns) * dstRows * sizeof(float);
  std::memcpy(xOut, x.ptr<float>(), bytes);
  std::memcpy(yOut, y.ptr<float>(), bytes);
  return 0;
}

int ReplaceMpaPix(const Image& src, Image& dst, const float* xMap, const float* yMap,
                  bool relative) {
  int channels = 0;
  if (src.format == Image::kImageFormat_RGBA) {
    channels = 4;
  } else if (src.format == Image::kImageFormat_GRAY) {
    channels = 1;
  } else {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Only Supported RGBA/Gray Format!", __FUNCTION__, __LINE__);
    return -1;
  }
  if (src.width != dst.width || src.height != dst.height || src.format != dst.format) {
    LV_LOGE(LV_TAG_SDK,
            "[%s][%d], Source %dx%d of format %d does not match the destination %dx%d of "
            "format %d!",
            __FUNCTION__, __LINE__, src.width, src.height, static_cast<int>(src.format), dst.width,
            dst.height, static_cast<int>(dst.format));
    return -1;
  }
  const int width = dst.width;
  const int height = dst.height;
  // An empty image counts as done, so this comes before the pointer and stride checks, which would
  // refuse it.
  if (width <= 0 || height <= 0) return 0;
  const int64_t rowBytes = static_cast<int64_t>(width) * channels;
  if (src.plane0 == nullptr || dst.plane0 == nullptr || xMap == nullptr || yMap == nullptr ||
      src.stride0 < rowBytes || dst.stride0 < rowBytes) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], No pixels, no maps, or a row stride below the width!",
            __FUNCTION__, __LINE__);
    return -1;
  }

  // A destination over the source's own pixels would read samples it already wrote: warp
  // from a copy then.
  const uint8_t* srcBase = src.plane0;
  int64_t srcStride = src.stride0;
  std::vector<uint8_t> copy;
  // The end stops after the last row's pixels, not after its full stride, because padding behind
  // the last row need not exist.
  const uint8_t* srcEnd = src.plane0 + (height - 1) * srcStride + rowBytes;
  const uint8_t* dstEnd = dst.plane0 + static_cast<int64_t>(height - 1) * dst.stride0 + rowBytes;
  // Two half-open ranges overlap exactly when each starts before the other ends. Partial overlap
  // therefore triggers the copy as well, not just identical buffers.
  if (src.plane0 < dstEnd && dst.plane0 < srcEnd) {
    copy.resize(static_cast<size_t>(rowBytes * height));
    for (int row = 0; row < height; ++row) {
      std::memcpy(copy.data() + row * rowBytes, src.plane0 + row * srcStride,
                  static_cast<size_t>(rowBytes));
    }
    srcBase = copy.data();
    srcStride = rowBytes;
  }
  // Captures by reference, so it reads from the packed copy with its own stride when one was made.
  auto pixel = [&](int x, int y) { return srcBase + y * srcStride + x * channels; };

  const float lastColumn = static_cast<float>(width - 1);
  const float lastRow = static_cast<float>(height - 1);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = dst.plane0 + static_cast<int64_t>(y) * dst.stride0;
    if (y == height - 1) {
      std::memcpy(out, pixel(0, y), static_cast<size_t>(rowBytes));
      continue;
    }
    const float* xRow = xMap + static_cast<int64_t>(y) * width;
    const float* yRow = yMap + static_cast<int64_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      uint8_t* target = out + x * channels;
      float sx = relative ? xRow[x] + static_cast<float>(x) : xRow[x];
      float sy = relative ? yRow[x] + static_cast<float>(y) : yRow[x];
      // Non-finite positions must be caught before the conversion to int below, which is undefined
      // for them; such a pixel keeps its source value.
      if (x == width - 1 || !std::isfinite(sx) || !std::isfinite(sy)) {
        std::memcpy(target, pixel(x, y), static_cast<size_t>(channels));
        continue;
      }
      sx = std::min(std::max(sx, 0.0f), lastColumn);
      sy = std::min(std::max(sy, 0.0f), lastRow);
      const int ix = static_cast<int>(std::floor(sx));
      const int iy = static_cast<int>(std::floor(sy));
      // The comparison uses the floored position, so a sample less than one pixel to the right or
      // below also copies: an offset of (0.4, 0.3) changes nothing, while (-0.4, 0) blends with
      // the left neighbour.
      if (ix == x && iy == y) {
        std::memcpy(target, pixel(x, y), static_cast<size_t>(channels));
        continue;
      }
      const float fx = sx - static_cast<float>(ix);
      const float fy = sy - static_cast<float>(iy);
      // On the last column or row the second neighbour would lie outside the image, so it falls
      // back to the edge pixel itself.
      const int ix1 = std::min(ix + 1, width - 1);
      const int iy1 = std::min(iy + 1, height - 1);
      const uint8_t* p00 = pixel(ix, iy);
      const uint8_t* p10 = pixel(ix1, iy);
      const uint8_t* p01 = pixel(ix, iy1);
      const uint8_t* p11 = pixel(ix1, iy1);
      for (int c = 0; c < channels; ++c) {
        // Blends horizontally in both rows, then vertically. With fx 0.25, left pixels of 100 and
        // right pixels of 200, each row gives 125 and so does the result. The cast below drops the
        // fraction: 125.9 is stored as 125.
        const float value = ((1.0f - fx) * p00[c] + fx * p10[c]) * (1.0f - fy) +
                            ((1.0f - fx) * p01[c] + fx * p11[c]) * fy;
        target[c] = static_cast<uint8_t>(std::min(std::max(value, 0.0f), 255.0f));
      }
    }
  }
  return 0;
}

// The bands lie around 9.7e-5 and 1.28e-4 with either sign. Zero itself is outside them and needs
// no special case, since scaling leaves it zero.
bool IsFaceLiftNoOffset(float value) {
  return (value >= 9.65e-5f && value < 9.75e-5f) || (value >= -9.75e-5f && value < -9.65e-5f) ||
         (value >= 1.275e-4f && value < 1.285e-4f) || (value >= -1.285e-4f && value < -1.275e-4f);
}

void FaceLiftMapsToDestination(float* xMap, float* yMap, int width, int height, int dstWidth,
                               int dstHeight, bool offsetMode) {
  if (xMap == nullptr || yMap == nullptr || width < 1 || height < 1) return;
  if (dstHeight < height || dstWidth < width) return;
  const size_t count = static_cast<size_t>(width) * height;
  const float scaleX = static_cast<float>(dstWidth);
  const float scaleY = static_cast<float>(dstHeight);
  if (offsetMode) {
    for (size_t i = 0; i < count; ++i) {
      // For a 1080 pixel wide destination 0.01 becomes 10.8 pixels, while 9.7e-5 becomes 0 instead
      // of a drift of about 0.1 pixel.
      xMap[i] = IsFaceLiftNoOffset(xMap[i]) ? 0.0f : xMap[i] * scaleX;
      yMap[i] = IsFaceLiftNoOffset(yMap[i]) ? 0.0f : yMap[i] * scaleY;
    }
    return;
  }

  if (width != dstWidth || height != dstHeight) {
    LV_LOGW(LV_TAG_SDK,
            "%s-%d: Non-offset mode: sampling will be biased when resize to dst size. "
            "%d=>%d",
            "GetFaceLiftMapping", __LINE__, width, dstWidth);
  }
  // Pixel positions of the destination, brought to the map grid.
  const cv::Size mapSize(width, height);
  // Resizing a ramp of pixel indices gives the destination position at the centre of each map
  // cell: halving 8 columns to 4 yields 0.5, 2.5, 4.5 and 6.5.
  cv::Mat columns(dstHeight, dstWidth, CV_32F);
  for (int row = 0; row < dstHeight; ++row) {
    float* line = columns.ptr<float>(row);
    for (int i = 0; i < dstWidth; ++i) line[i] = static_cast<float>(i);
  }
  cv::Mat gridX;
  cv::resize(columns, gridX, mapSize, 0, 0, cv::INTER_LINEAR);
  // Freed before the second ramp is allocated, so only one destination-sized matrix is held at a
  // time.
  columns.release();
  cv::Mat rows(dstHeight, dstWidth, CV_32F);
  for (int row = 0; row < dstHeight; ++row) rows.row(row).setTo(static_cast<float>(row));
  cv::Mat gridY;
  cv::resize(rows, gridY, mapSize, 0, 0, cv::INTER_LINEAR);
  for (int row = 0; row < height; ++row) {
    const float* gx = gridX.ptr<float>(row);
    const float* gy = gridY.ptr<float>(row);
    float* mx = xMap + static_cast<size_t>(row) * width;
    float* my = yMap + static_cast<size_t>(row) * width;
    for (int i = 0; i < width; ++i) {
      // Grid position plus scaled offset: at 2.5 with a value of 0.01 and a destination width of
      // 8, the result is 2.58.
      mx[i] = IsFaceLiftNoOffset(mx[i]) ? gx[i] : gx[i] + mx[i] * scaleX;
      my[i] = IsFaceLiftNoOffset(my[i]) ? gy[i] : gy[i] + my[i] * scaleY;
    }
  }
}

int PackFaceLiftMaps(const float* xMap, const float* yMap, int count, unsigned char* out,
                     int& size) {
  std::vector<uint8_t> xStream;
  std::vector<uint8_t> yStream;
  if (CompressFaceLiftMap(xMap, count, xStream) != 0) return -1;
  if (CompressFaceLiftMap(yMap, count, yStream) != 0) return -1;
  const int64_t length = static_cast<int64_t>(xStream.size()) +
                         static_cast<int64_t>(yStream.size()) + kPacketHeaderBytes;
  // An exact fit is refused: a 100 byte packet needs a `size` of at least 101. `size` is the
  // capacity on entry and the packet length on return.
  if (out == nullptr || length >= size) {
    size = 0;
    return -1;
  }
  WriteInt32(out, static_cast<int32_t>(xStream.size()));
  WriteInt32(out + 4, static_cast<int32_t>(yStream.size()));
  std::memcpy(out + kPacketHeaderBytes, xStream.data(), xStream.size());
  std::memcpy(out + kPacketHeaderBytes + xStream.size(), yStream.data(), yStream.size());
  size = static_cast<int>(length);
  return 0;
}

int UnpackFaceLiftMaps(const unsigned char* packet, int width, int height, std::vector<float>& xMap,
                       std::vector<float>& yMap) {
  const int64_t count = static_cast<int64_t>(width) * height;
  if (packet == nullptr || width < 0 || height < 0 || count > INT_MAX) return -1;
  // Filled with zeros before the lengths are checked, so both vectors have their full size even
  // when a negative length is refused.
  xMap.assign(static_cast<size_t>(count), 0.0f);
  yMap.assign(static_cast<size_t>(count), 0.0f);
  const int32_t xBytes = ReadInt32(packet);
  const int32_t yBytes = ReadInt32(packet + 4);
  if (xBytes < 0 || yBytes < 0) {
    LV_LOGE(LV_TAG_SDK, "%s %d: %d*%d=%d == %zu", "RunFaceLiftImage", __LINE__, width, height,
            static_cast<int>(count), static_cast<size_t>(0));
    return -1;
  }
  DecodeStream(packet + kPacketHeaderBytes, xBytes, width, height, xMap);
  // The y stream is located by the stored x length alone, so it is found even if the x stream
  // decoded badly.
  DecodeStream(packet + kPacketHeaderBytes + xBytes, yBytes, width, height, yMap);
  return 0;
}

int RunFaceLiftPacket(const unsigned char* packet, int width, int height, bool relative,
                      const Image& src, Image& dst) {
  if (width == 0 || height == 0) return 0;
  std::vector<float> x;
  std::vector<float> y;
  if (UnpackFaceLiftMaps(packet, width, height, x, y) != 0) return -1;
  // Null maps are fine here: with an empty source, ReplaceMpaPix returns on a mismatch or on the
  // empty size before it looks at them.
  if (src.width < 1 || src.height < 1) return ReplaceMpaPix(src, dst, nullptr, nullptr, relative);
  const size_t sized = static_cast<size_t>(src.width) * src.height;
  std::vector<float> xSized(sized);
  std::vector<float> ySized(sized);
  // Cannot fail at this point, as unpacking refused negative sizes and the checks above excluded
  // zero ones. Only the grid changes, so the packet's values must already be in pixels of `src`.
  ResizeFaceLiftMaps(x.data(), y.data(), width, height, xSized.data(), ySized.data(), src.width,
                     src.height);
  return ReplaceMpaPix(src, dst, xSized.data(), ySized.data(), relative);
}

}  // namespace Lucernova
