// Heap allocations of a preview texture frame with the facial smoothing cell, once a first
// frame has sized what the preview, the face service and the cell keep: the library asks for
// no storage per face (the face list's upright copy, the face infos and their vertex buffers
// are kept), so a frame with three faces costs what a frame with one costs. The binary
// replaces every operator new form to count the library's own requests, and the C library's
// allocator to count those of the whole process (the GL driver's included), so it builds on
// its own.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"
#include "Lucernova/ImageCodecs.h"
#include "Lucernova/PrismoraPreview.h"
#include "config/DebugConfig.h"
#include "core/FaceFeaturesImpl.h"
#include "service/face/ModelFace2D.h"
#include "support/DetectedFace.h"
#include "support/GLTestEnvironment.h"
#include "support/GLTextures.h"
#include "support/MallocCounting.h"
#include "support/SmoothingMaterial.h"
#include "support/TemplateFace.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_newRequests{0};
std::atomic<long> g_heapRequests{0};

void* CountedNew(size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_newRequests.fetch_add(1);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void lvtest::NoteAllocation(size_t) {
  if (g_counting.load(std::memory_order_relaxed)) g_heapRequests.fetch_add(1);
}

void* operator new(size_t size) {
  void* p = CountedNew(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedNew(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedNew(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace Lucernova {
namespace {

const std::string kResources = LV_RESOURCES_DIR;
constexpr int kWidth = 160;
constexpr int kHeight = 112;
// What a frame may ask of the library's heap whatever its number of faces: the frame's own
// bookkeeping.
constexpr long kMostLibraryRequestsPerFrame = 20;

// The template faces as a detector gives them, in the exported landmark order with the
// forehead points after them.
void SetFaces(FaceFeatures& record, int count) {
  const std::vector<std::vector<IPoint_<float>>> placed = {
      lvtest::TemplateFacePoints(8.0f, 34.0f, 40.0f),
      lvtest::TemplateFacePoints(60.0f, 30.0f, 40.0f),
      lvtest::TemplateFacePoints(112.0f, 38.0f, 40.0f)};
  record.setFaceCount(static_cast<size_t>(count));
  for (size_t f = 0; f < static_cast<size_t>(count); ++f) {
    lvtest::SetDetectedFace(record, f, placed[f]);
  }
  record.setDetectionShape(kWidth, kHeight, 1);
}

class FacialSmoothPreviewAllocationTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_alloc_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    std::filesystem::copy(kResources, m_strRoot + "resources",
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(lvtest::WriteSmoothingMaterial(m_strRoot + "face.png"));
    std::ofstream(m_strRoot + "cells.json")
        << R"({"Effects": [{"EffectName": "FacialSmoothSimple", "Path": "face.png",)"
        << R"( "HighFreqFactor": 0.2, "DegreeParam": {"ParamFlag": 1, "Default": 0}}]})";
    std::ofstream(m_strRoot + "packet.json")
        << R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "cells.json"}]})";
  }
  void TearDown() override {
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  std::string m_strRoot;
};

// Skin tones with noise of a fixed seed, so that the skin mask holds and the cell smooths.
std::vector<uint8_t> SkinPixels() {
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  uint32_t state = 12345u;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      const float g = 0.35f + 0.2f * x / kWidth + (static_cast<int>(state >> 26) - 32) / 255.0f;
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
      p[0] = static_cast<uint8_t>(std::clamp(std::lround((g + 0.25f) * 255.0f), 0L, 255L));
      p[1] = static_cast<uint8_t>(std::clamp(std::lround(g * 255.0f), 0L, 255L));
      p[2] = static_cast<uint8_t>(std::clamp(std::lround(g * 0.6f * 255.0f), 0L, 255L));
      p[3] = 255;
    }
  }
  return pixels;
}

TEST_F(FacialSmoothPreviewAllocationTest, FacesAskTheLibraryForNoStorageOnceSized) {
  ASSERT_TRUE(lvtest::kAllocationsSeen);
  PrismoraPreview preview;
  preview.SetResourcesPath((m_strRoot + "resources").c_str()).SetEnableStandaloneThread(false);
  ASSERT_EQ(preview.Initialize(), 0);
  ASSERT_EQ(preview.LoadEffectConfig(kEffectIndex_FaceRetouch, (m_strRoot + "packet.json").c_str()),
            0);
  preview.RefreshEffectConfig();
  ASSERT_EQ(preview.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.6f), 0);

  const std::vector<uint8_t> pixels = SkinPixels();
  const GLuint input = lvtest::MakeRgbaTexture(kWidth, kHeight, pixels.data());
  const GLuint output = lvtest::MakeRgbaTexture(kWidth, kHeight, nullptr);
  FaceFeatures faces;
  // One frame as a camera app draws it, the same face record set again for each frame.
  auto frame = [&](int count) {
    SetFaces(faces, count);
    g_newRequests = 0;
    g_heapRequests = 0;
    g_counting = true;
    const int result = preview.DrawTexture(static_cast<int>(input), kTextureType_RGBA,
                                           static_cast<int>(output), kTextureType_RGBA, kWidth,
                                           kHeight, 1, &faces, nullptr);
    glFinish();
    g_counting = false;
    EXPECT_EQ(result, 0);
  };

  // The first frames size what is kept, the output side of the frame settles too.
  for (int i = 0; i < 3; ++i) frame(3);
  long library[2] = {0, 0};
  long heap[2] = {0, 0};
  const int counts[2] = {1, 3};
  for (int k = 0; k < 2; ++k) {
    frame(3);  // back to the most faces, as a face coming and going does
    frame(counts[k]);
    library[k] = g_newRequests.load();
    heap[k] = g_heapRequests.load();
  }
  // The cell ran: the faces' skin is smoothed.
  std::vector<uint8_t> read(pixels.size());
  lvtest::ReadRgbaInto(output, kWidth, kHeight, read.data());
  int largest = 0;
  for (size_t i = 0; i < read.size(); ++i) largest = std::max(largest, std::abs(read[i] - pixels[i]));
  EXPECT_GT(largest, 2);
  glDeleteTextures(1, &input);
  glDeleteTextures(1, &output);
  preview.Release();

  testing::Test::RecordProperty("LibraryRequestsWith1And3Faces",
                                std::to_string(library[0]) + " " + std::to_string(library[1]));
  testing::Test::RecordProperty("HeapRequestsWith1And3Faces",
                                std::to_string(heap[0]) + " " + std::to_string(heap[1]));
  EXPECT_EQ(library[1], library[0]) << "a face costs the library an allocation a frame";
  EXPECT_LE(library[1], kMostLibraryRequestsPerFrame);
  // Every library request is a heap request too, so the process-wide count saw the frame.
  EXPECT_GE(heap[1], library[1]);
  EXPECT_GT(heap[1], 0);
}

}  // namespace
}  // namespace Lucernova
