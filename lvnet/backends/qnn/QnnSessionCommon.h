#pragma once
// Input and output steps shared by the QNN session forms: the caller's images as rows to
// convert, their normalised floats and a host copy of device pixels; the values of an output
// buffer as floats and the shape an output's description gives; the HTP power vote of a
// performance mode and the provider queries of the backend libraries. Each form finds its tensors,
// dims, encodings and buffers in its own records, then hands them here.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lv_vendor/Qnn.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

// The caller's images as a session reads them: pixels of pixelBytes, rows of rowBytes, images
// of planeBytes from data; dense when nothing lies between them.
struct QnnImageLayout {
  const uint8_t* data = nullptr;
  int64_t pixelBytes = 0;
  int64_t rowBytes = 0;
  int64_t planeBytes = 0;
  bool dense = false;
};

// The once-marks of one session form's image adaptation warnings: each form warns once for
// each adaptation, whatever the other forms have warned.
struct QnnAdaptationWarnings {
  std::atomic<bool> resized{false};
  std::atomic<bool> toGray{false};
  std::atomic<bool> toRgba{false};
  std::atomic<bool> toRgb{false};
};

// `input` resized to height x width and converted to the pixel format of `channels` (4 RGBA,
// 3 RGB, 1 gray) where it differs, each adaptation warned once through `warned` (-1000000
// resized, -1000001 gray, -1000002 RGBA, -1000003 RGB); 0, or the Mat's code of a resize or
// conversion that failed.
int32_t QnnAdaptInputImage(Mat& input, int32_t height, int32_t width, int32_t channels,
                           QnnAdaptationWarnings& warned);

// The layout of `batch` images of height x width pixels in `image`; false when the Mat does
// not hold what it states.
bool QnnImageLayoutOf(const Mat& image, int32_t height, int32_t width, int32_t batch,
                      QnnImageLayout& out);

// Runs convert(source row, destination row) over every row of the first `images` images, the
// destination rows rowOutBytes apart from dst.
template <typename Convert>
void QnnEachImageRow(const QnnImageLayout& layout, int32_t images, int32_t height,
                     int64_t rowOutBytes, uint8_t* dst, const Convert& convert) {
  for (int32_t b = 0; b < images; ++b) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* src = layout.data + b * layout.planeBytes + y * layout.rowBytes;
      convert(src, dst + (static_cast<int64_t>(b) * height + y) * rowOutBytes);
    }
  }
}

// The normalised floats of the first `images` images (channels values a pixel) in `floats`,
// sized for sessionBatch images with the rest 0; false when there is no memory for them.
bool QnnNormaliseImages(const QnnImageLayout& layout, int32_t images, int32_t sessionBatch,
                        int32_t height, int32_t width, int32_t channels, const float* mean,
                        const float* scale, std::vector<float>& floats);

// A host copy of `images` images held in device memory: `cpu` made of (images, rows, cols) in
// the image's format, and the layout pointed at it; false when the copy cannot be made or
// would be laid out otherwise.
bool QnnCopyImagesToHost(const Mat& image, int32_t images, int32_t rows, int32_t cols,
                         int32_t height, int32_t width, QnnImageLayout& layout, Mat& cpu);

// The shape of an output's description from its dims (n, c, h, w) with the session batch:
// an output whose width is 1 has its remaining axes moved into the pixel grid, and a batch
// the graph placed in the channels, rows or columns moves back to n.
void QnnDescribeOutputShape(int32_t batch, int32_t& n, int32_t& c, int32_t& h, int32_t& w);

// The values of an output buffer of n x h x w pixels of c channels as floats: a float buffer
// in place, 8- or 16-bit codes under (scale, offset) dequantised to planes into the float
// store kept under the output's name (grown when a larger batch needs more, so earlier
// pointers stay valid while the batch does not grow). nullptr for a null or short buffer,
// another data type, or no memory for the store.
float* QnnOutputValues(uint32_t dataType, const uint8_t* bytes, int64_t byteSize, int32_t n,
                       int32_t h, int32_t w, int32_t c, float scale, int32_t offset,
                       std::map<std::string, std::vector<float>>& store, const char* name);

// The HTP power vote of a performance mode code: the one voltage corner used for bus and core
// alike, the power mode and the sleep latency (microseconds).
struct QnnHtpVote {
  uint32_t corner;
  uint32_t mode;
  uint32_t latency;
};

// The vote of a mode code; false for a code that votes nothing.
bool QnnHtpVoteOf(uint32_t code, QnnHtpVote* vote);

// The power record of a vote for the power configuration `configId`.
QnnHtpPowerConfig QnnHtpPowerRecord(uint32_t configId, const QnnHtpVote& vote);

// The provider query of the first library of the list that exports one, with the library
// (opened lazily and never unloaded, so that provider records stay readable); null when none.
QnnInterfaceGetProvidersFn QnnFirstProviderQuery(const QnnLibraryList& list, void** library);

// The version text of a provider and the session's library flavour, cut to the bytes given.
void QnnProviderVersionText(char* buffer, size_t bytes, const QnnInterfaceProvider& provider,
                            int32_t flavour);

}  // namespace LVNet
