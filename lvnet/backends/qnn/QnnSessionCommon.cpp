/*
 * Converts between caller images, QNN tensors and power settings through free functions that keep
 * no changing state; warning marks and float storage belong to the caller. On the way in,
 * QnnAdaptInputImage fixes size and format, and QnnImageLayoutOf then measures the steps that the
 * normalising and host-copy functions walk by. On the way out, QnnOutputValues must see the dims
 * as stored, before QnnDescribeOutputShape rearranges them. A performance code becomes a vote and
 * then a power record, and a separate search finds the first library that offers the provider
 * query.
 */
#include "lvnet/backends/qnn/QnnSessionCommon.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "lvnet/backends/qnn/QnnConvert.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/LVNetLog.h"
#include "lv_vendor/Qnn.h"

namespace LVNet {

int32_t QnnAdaptInputImage(Mat& input, int32_t height, int32_t width, int32_t channels,
                           QnnAdaptationWarnings& warned) {
  const auto warnOnce = [](std::atomic<bool>& mark, int32_t code) {
    // exchange returns the previous mark, so even with several threads only the first one logs the
    // code.
    if (!mark.exchange(true)) LogWarningCode(code);
  };
  if (input.rows().count != height || input.cols().count != width) {
    warnOnce(warned.resized, -1000000);
    const int32_t resized = input.resize(input, height, width);
    if (resized != kStatusOk) return resized;
  }
  // Stays MAT_NONE when the format already fits, and also for channel counts other than 1, 3 and
  // 4; such an image passes through with kStatusOk and its format unchanged.
  MatFormat wanted = MAT_NONE;
  if (channels == 4 && input.format() != MAT_RGBA) {
    warnOnce(warned.toRgba, -1000002);
    wanted = MAT_RGBA;
  } else if (channels == 3 && input.format() != MAT_RGB) {
    warnOnce(warned.toRgb, -1000003);
    wanted = MAT_RGB;
  } else if (channels == 1 && input.format() != MAT_GRAY) {
    warnOnce(warned.toGray, -1000001);
    wanted = MAT_GRAY;
  }
  if (wanted == MAT_NONE) return kStatusOk;
  return input.cvtColor(input, wanted);
}

// Works out the byte steps between pixels, rows and images, and refuses an image whose steps or
// size cannot hold the batch. A packed 224 x 224 RGB image gives 3, 672 and 150528, so a batch of
// 2 needs at least 301056 bytes.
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
  // Steps smaller than their content would make pixels, rows or images overlap, and a short buffer
  // would be read past its end, so both are refused before the data pointer is handed out.
  if (out.pixelBytes < channels || out.rowBytes < out.pixelBytes * width ||
      out.planeBytes < out.rowBytes * height ||
      image.byteSize() < out.planeBytes * static_cast<int64_t>(batch)) {
    return false;
  }
  out.data = image.data();
  // Dense means the whole batch is one block without gaps, which prepareInput requires before it
  // uses the image directly as input.
  out.dense = out.pixelBytes == channels && out.rowBytes == out.pixelBytes * width &&
              out.planeBytes == out.rowBytes * height;
  return out.data != nullptr;
}

bool QnnNormaliseImages(const QnnImageLayout& layout, int32_t images, int32_t sessionBatch,
                        int32_t height, int32_t width, int32_t channels, const float* mean,
                        const float* scale, std::vector<float>& floats) {
  const int64_t values = static_cast<int64_t>(height) * width * channels;
  try {
    // Sized for the session batch and zeroed, so images after the given ones hold 0.0. The images
    // count must not exceed sessionBatch, or the rows below would be written past the end.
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
  // The copy is one flat block, so the new image must have exactly the steps of the source; a
  // different pixel, row or image step would shift the pixels.
  if (cpu.empty() || !QnnImageLayoutOf(cpu, height, width, images, copied) ||
      copied.pixelBytes != layout.pixelBytes || copied.rowBytes != layout.rowBytes ||
      copied.planeBytes != layout.planeBytes) {
    return false;
  }
  std::memcpy(cpu.data(), layout.data, static_cast<size_t>(images * layout.planeBytes));
  // From here on the layout reads from cpu, which the caller has to keep alive as long as it uses
  // the layout.
  layout.data = cpu.data();
  return true;
}

void QnnDescribeOutputShape(int32_t batch, int32_t& n, int32_t& c, int32_t& h, int32_t& w) {
  // Moves a trailing unit axis to the front: with batch 1, (c 21, h 8, w 1) becomes (1, 21, 8),
  // and (1000, 1, 1) takes the inner step as well and becomes (1, 1, 1000).
  if (w == 1) {
    w = h;
    h = c;
    c = 1;
    if (w == 1) {
      w = h;
      h = 1;
    }
  }
  // Runs on the shifted axes and looks for the batch in c, then h, then w. With batch 4, (n 1, c
  // 1, h 4, w 10) becomes (4, 1, 1, 10).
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

// Returns an output's values as floats, or null if the type is not handled or the buffer is too
// small. Float data is returned in place without a copy; 8-bit and 16-bit data is converted into
// the store.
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
    // One vector per output name, so reading a second output leaves the pointer returned for the
    // first one valid. The vector only grows, and a repeated call for the same name overwrites its
    // values.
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

// Translates a performance code into a corner, a mode and a sleep latency. An unknown code returns
// false and leaves the vote untouched.
bool QnnHtpVoteOf(uint32_t code, QnnHtpVote* vote) {
  static const uint32_t kBalanced[5] = {48, 64, 96, 112, 128};
  static const uint32_t kHigh[5] = {32, 96, 112, 128, 144};
  static const uint32_t kLow[5] = {16, 48, 64, 80, 96};
  if (code == 1) {
    *vote = {128, 16, 100};
    return true;
  }
  if (code == 2) {
    *vote = {32, 4, 1000};
    return true;
  }
  // Ten codes a band: the first five sleep for 1000 us, the last five for 100 us, and the
  // corners repeat; 1108 thereby votes as code 1 does.
  const struct Band {
    uint32_t first;
    uint32_t mode;
    const uint32_t* corners;
  } bands[] = {{1000, 2, kBalanced}, {1100, 16, kHigh}, {1200, 4, kLow}};
  for (const Band& band : bands) {
    // Code 1107 is step 7 of the second band: corner kHigh[7 % 5] = 112, mode 16, latency 100.
    // Codes between the bands, such as 1010, match none.
    if (code >= band.first && code < band.first + 10) {
      const uint32_t step = code - band.first;
      *vote = {band.corners[step % 5], band.mode, step < 5 ? 1000u : 100u};
      return true;
    }
  }
  return false;
}

QnnHtpPowerConfig QnnHtpPowerRecord(uint32_t configId, const QnnHtpVote& vote) {
  // Starts from all zeros, so fields not assigned below are 0. The set fields state which groups
  // of values the record carries.
  QnnHtpPowerConfig record = {};
  record.option = QNN_HTP_POWER_OPTION_DCVS_V3;
  record.contextId = configId;
  record.setDcvsEnable = 1;
  record.dcvsEnable = 1;
  record.powerMode = vote.mode;
  record.setSleepLatency = 1;
  record.sleepLatency = vote.latency;
  record.setSleepDisable = 0;
  record.sleepDisable = 0;
  record.setBusParams = 1;
  // Minimum, target and maximum take the same corner, here and for the core, so the vote asks for
  // one level and not a range.
  record.busVoltageCornerMin = vote.corner;
  record.busVoltageCornerTarget = vote.corner;
  record.busVoltageCornerMax = vote.corner;
  record.setCoreParams = 1;
  record.coreVoltageCornerMin = vote.corner;
  record.coreVoltageCornerTarget = vote.corner;
  record.coreVoltageCornerMax = vote.corner;
  return record;
}

// Tries the paths in order and returns the query of the first library that opens and exports it.
// That library stays open and its handle goes to the caller; if none qualifies, the result is null
// and the handle is not written.
QnnInterfaceGetProvidersFn QnnFirstProviderQuery(const QnnLibraryList& list, void** library) {
  for (const char* path : list) {
    void* opened = qnnOpenLibrary(path, RTLD_LAZY | RTLD_NODELETE);
    if (opened == nullptr) continue;
    const auto query =
        reinterpret_cast<QnnInterfaceGetProvidersFn>(dlsym(opened, "QnnInterface_getProviders"));
    if (query == nullptr) {
      // A library without the symbol is closed before the next path is tried, so its handle does
      // not leak.
      qnnCloseLibrary(opened);
      continue;
    }
    *library = opened;
    return query;
  }
  return nullptr;
}

void QnnProviderVersionText(char* buffer, size_t bytes, const QnnInterfaceProvider& provider,
                            int32_t flavour) {
  // snprintf cuts the text to the buffer and ends it with a zero if bytes is not 0. The name is
  // checked for null because %s must not be given a null pointer.
  std::snprintf(buffer, bytes,
                "ID: %d, name: %s, core version : v%d.%d.%d, backend version : v%d.%d.%d, "
                "type : %d",
                static_cast<int>(provider.backendId),
                provider.providerName != nullptr ? provider.providerName : "",
                static_cast<int>(provider.coreApiMajor), static_cast<int>(provider.coreApiMinor),
                static_cast<int>(provider.coreApiPatch),
                static_cast<int>(provider.backendApiMajor),
                static_cast<int>(provider.backendApiMinor),
                static_cast<int>(provider.backendApiPatch), flavour);
}

}  // namespace LVNet
