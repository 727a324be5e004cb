#include "lvnet/backends/qnn/QnnSessionCommon.h"

#include <new>

#include "lvnet/backends/qnn/QnnConvert.h"
#include "lv_vendor/Qnn.h"

namespace LVNet {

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
