#include "lvnet/backends/qnn/QnnSessionCommon.h"

#include <cstring>
#include <new>

#include "lvnet/backends/qnn/QnnConvert.h"
#include "lv_vendor/Qnn.h"

namespace LVNet {

bool QnnImageLayoutOf(const Mat& image, int32_t height, int32_t width, int32_t batch,
                      QnnImageLayout& out) {
  const int32_t channels = image.channels();
  if (channels <= 0) return false;
  out.pixelBytes = image.channelDim().step > 0 ? image.channelDim().step : channels;
  out.rowBytes = out.pixelBytes * width;
  out.planeBytes = out.rowBytes * height;
  // Only heap pixels state their row and image steps in bytes; the other kinds are dense.
  if (image.storage().cpu != nullptr) {
    if (image.cols().step > 0) out.rowBytes = image.cols().step;
    if (image.rows().step > 0) out.planeBytes = image.rows().step;
  }
  if (out.pixelBytes < channels || out.rowBytes < out.pixelBytes * width ||
      out.planeBytes < out.rowBytes * height ||
      image.byteSize() < out.planeBytes * static_cast<int64_t>(batch)) {
    return false;
  }
  out.data = image.data();
  out.dense = out.pixelBytes == channels && out.rowBytes == out.pixelBytes * width &&
              out.planeBytes == out.rowBytes * height;
  return out.data != nullptr;
}

bool QnnNormaliseImages(const QnnImageLayout& layout, int32_t images, int32_t sessionBatch,
                        int32_t height, int32_t width, int32_t channels, const float* mean,
                        const float* scale, std::vector<float>& floats) {
  const int64_t values = static_cast<int64_t>(height) * width * channels;
  try {
    floats.assign(static_cast<size_t>(sessionBatch) * static_cast<size_t>(values), 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int32_t srcChannels = static_cast<int32_t>(layout.pixelBytes);
  QnnEachImageRow(layout, images, height, static_cast<int64_t>(width) * channels * 4,
                  reinterpret_cast<uint8_t*>(floats.data()),
                  [&](const uint8_t* src, uint8_t* dst) {
                    QnnPixelsToFloat(src, srcChannels, width, channels, mean, scale,
                                     reinterpret_cast<float*>(dst));
                  });
  return true;
}

bool QnnCopyImagesToHost(const Mat& image, int32_t images, int32_t rows, int32_t cols,
                         int32_t height, int32_t width, QnnImageLayout& layout, Mat& cpu) {
  cpu = Mat(images, rows, cols, image.format(), MEM_CPU);
  QnnImageLayout copied;
  if (cpu.empty() || !QnnImageLayoutOf(cpu, height, width, images, copied) ||
      copied.pixelBytes != layout.pixelBytes || copied.rowBytes != layout.rowBytes ||
      copied.planeBytes != layout.planeBytes) {
    return false;
  }
  std::memcpy(cpu.data(), layout.data, static_cast<size_t>(images * layout.planeBytes));
  layout.data = cpu.data();
  return true;
}

void QnnDescribeOutputShape(int32_t batch, int32_t& n, int32_t& c, int32_t& h, int32_t& w) {
  if (w == 1) {
    w = h;
    h = c;
    c = 1;
    if (w == 1) {
      w = h;
      h = 1;
    }
  }
  if (n != batch && c == batch) {
    n = batch;
    c = 1;
  } else if (n != batch && c == 1) {
    if (h == batch) {
      n = batch;
      h = 1;
    } else if (h == 1 && w == batch) {
      n = batch;
      w = 1;
    }
  }
}

float* QnnOutputValues(uint32_t dataType, const uint8_t* bytes, int64_t byteSize, int32_t n,
                       int32_t h, int32_t w, int32_t c, float scale, int32_t offset,
                       std::map<std::string, std::vector<float>>& store, const char* name) {
  const int64_t count = static_cast<int64_t>(n) * h * w * c;
  if (bytes == nullptr || count <= 0) return nullptr;
  if (dataType == QNN_DATA_TYPE_FLOAT_32) {
    if (byteSize < count * 4) return nullptr;
    return reinterpret_cast<float*>(const_cast<uint8_t*>(bytes));
  }
  const bool eight = dataType == QNN_DATA_TYPE_UFIXED_POINT_8;
  if (!eight && dataType != QNN_DATA_TYPE_UFIXED_POINT_16) return nullptr;
  if (byteSize < count * (eight ? 1 : 2)) return nullptr;
  std::vector<float>* floats = nullptr;
  try {
    floats = &store[name != nullptr ? name : ""];
    if (floats->size() < static_cast<size_t>(count)) floats->resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Channels interleaved per pixel go to planes; h and w are the stored pixel grid.
  if (eight) {
    QnnDequantizeToPlanar(bytes, n, h, w, c, scale, offset, floats->data());
  } else {
    QnnDequantizeToPlanar(reinterpret_cast<const uint16_t*>(bytes), n, h, w, c, scale, offset,
                          floats->data());
  }
  return floats->data();
}

}  // namespace LVNet
