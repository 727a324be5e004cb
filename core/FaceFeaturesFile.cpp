// The face-features file: the face list, the upright face list (each as a face-list
// block), then a 17-byte trailer: float32 confidence threshold, uint8 confidence gate,
// int32 orientation, int32 width, int32 height. Little-endian, no header, no padding.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/log/Log.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceListFile.h"

namespace LVCore {

namespace {

constexpr std::size_t kTrailerSize = 17;

void PutU32(unsigned char* out, uint32_t value) {
  for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(value >> (8 * b));
}

uint32_t GetU32(const unsigned char* in) {
  uint32_t value = 0;
  for (int b = 0; b < 4; ++b) value |= static_cast<uint32_t>(in[b]) << (8 * b);
  return value;
}

uint32_t FloatBits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

float BitsFloat(uint32_t bits) {
  float f = 0.0f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

// Closes the stream when the scope ends unless the caller closed it.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A detection shape a reader accepts: orientation 1..8 and both sizes positive or both 0.
bool IsUsableShape(int32_t width, int32_t height, int32_t orientation) {
  if (orientation < 1 || orientation > 8) return false;
  return (width > 0 && height > 0) || (width == 0 && height == 0);
}

}  // namespace

int FaceFeaturesImpl::Serialize(const char* path) const {
  if (path == nullptr || !m_pInternal || !m_pUpright) return -1;
  FileHandle file(std::fopen(path, "wb"));
  if (!file) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] cannot create %s", __FUNCTION__, __LINE__, path);
    return -2;
  }
  bool ok = LVAI::WriteFaceList(m_pInternal.get(), file.get()) == 0 &&
            LVAI::WriteFaceList(m_pUpright.get(), file.get()) == 0;
  if (ok) {
    unsigned char trailer[kTrailerSize];
    PutU32(trailer, FloatBits(m_fConfidenceThreshold));
    trailer[4] = m_bConfidenceGate ? 1 : 0;
    PutU32(trailer + 5, static_cast<uint32_t>(m_nOrientation));
    PutU32(trailer + 9, static_cast<uint32_t>(m_nWidth));
    PutU32(trailer + 13, static_cast<uint32_t>(m_nHeight));
    ok = std::fwrite(trailer, 1, kTrailerSize, file.get()) == kTrailerSize;
  }
  // Buffered bytes reach the disk only here, so a full disk shows at the close.
  const bool closed = std::fclose(file.release()) == 0;
  if (!ok || !closed) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] writing %s failed (%s)", __FUNCTION__, __LINE__, path,
            ok ? "close" : "write");
    return -1;
  }
  return 0;
}

int FaceFeaturesImpl::Deserialize(const char* path) {
  if (path == nullptr || !m_pInternal || !m_pUpright) return -1;
  FileHandle file(std::fopen(path, "rb"));
  if (!file) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] cannot open %s", __FUNCTION__, __LINE__, path);
    return -2;
  }
  // Read into copies, so a file that turns out short or damaged leaves the record as it was.
  // The reader fills existing faces in place, so the copies start as the current lists.
  auto internal = std::make_unique<LVAI::FaceFeaturesInternal>(LVAI::cloneFaceList(*m_pInternal));
  auto upright = std::make_unique<LVAI::FaceFeaturesInternal>(LVAI::cloneFaceList(*m_pUpright));
  if (LVAI::ReadFaceList(internal.get(), file.get()) != 0 ||
      LVAI::ReadFaceList(upright.get(), file.get()) != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] %s holds no valid face lists", __FUNCTION__, __LINE__, path);
    return -1;
  }
  unsigned char trailer[kTrailerSize];
  const std::size_t got = std::fread(trailer, 1, kTrailerSize, file.get());
  if (got != kTrailerSize) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] %s: record fields need %zu bytes, %zu left", __FUNCTION__,
            __LINE__, path, kTrailerSize, got);
    return -1;
  }
  file.reset();

  int32_t orientation = static_cast<int32_t>(GetU32(trailer + 5));
  int32_t width = static_cast<int32_t>(GetU32(trailer + 9));
  int32_t height = static_cast<int32_t>(GetU32(trailer + 13));
  if (!IsUsableShape(width, height, orientation)) {
    width = 0;
    height = 0;
    orientation = 1;
  }
  m_pInternal = std::move(internal);
  m_pUpright = std::move(upright);
  m_fConfidenceThreshold = BitsFloat(GetU32(trailer));
  m_bConfidenceGate = trailer[4] != 0;
  m_nOrientation = orientation;
  m_nWidth = width;
  m_nHeight = height;
  InvalidateAll();
  return 0;
}

}  // namespace LVCore
