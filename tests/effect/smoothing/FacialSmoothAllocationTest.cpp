// Heap allocations of the facial smoothing cells per frame, once a first frame has sized what
// they keep: a frame with more faces must not cost more allocations. The binary replaces every
// operator new form to count calls while counting is on, so it builds on its own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "effect/smoothing/EffectFacialSmoothCell.h"
#include "effect/smoothing/EffectFacialSmoothSimpleCell.h"
#include "effect/smoothing/EffectFacialSmoothV2Cell.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "tests/effect/retouch/FaceCellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {
std::atomic<bool> g_countAllocations{false};
std::atomic<long> g_allocations{0};

void* CountedAllocation(size_t size) {
  if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(size_t size) {
  void* p = CountedAllocation(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocation(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using lvtest::FloatImage;

constexpr int kW = 256;
constexpr int kH = 192;
constexpr float kScale = 0.1f;
// Each face's horizontal offset in the frame.
constexpr float kShifts[3] = {0.0f, 80.0f, 160.0f};
// What a frame may cost whatever its number of faces: the frame's own bookkeeping.
constexpr long kMostPerFrame = 20;

// Counts the allocations made while it lives.
class AllocationCount {
 public:
  AllocationCount() {
    g_allocations = 0;
    g_countAllocations = true;
  }
  ~AllocationCount() { g_countAllocations = false; }
  long Stop() {
    g_countAllocations = false;
    return g_allocations.load();
  }
};

template <class Cell>
LVCore::lv_json CellConfig(const std::string& material);

template <>
LVCore::lv_json CellConfig<EffectEngine::EffectFacialSmoothCell>(const std::string& material) {
  return {{"EffectName", "FacialSmooth"},
          {"Path", material},
          {"RoiSize", 64},
          {"LegalDegreeParam", {{"Default", 0.8}}},
          {"DarkCircleDegreeParam", {{"Default", 0.8}}}};
}

template <>
LVCore::lv_json CellConfig<EffectEngine::EffectFacialSmoothV2Cell>(const std::string& material) {
  return {{"EffectName", "FacialSmoothV2"},
          {"Paths", {material, material, material}},
          {"RoiSize", 64},
          {"LegalDegreeParam", {{"Default", 0.8}}},
          {"DarkCircleDegreeParam", {{"Default", 0.8}}}};
}

template <>
LVCore::lv_json CellConfig<EffectEngine::EffectFacialSmoothSimpleCell>(
    const std::string& material) {
  return {{"EffectName", "FacialSmoothSimple"},
          {"Path", material},
          {"RoiSize", 64},
          {"DegreeParam", {{"Default", 0.8}}}};
}

template <class Cell>
const char* CellName();
template <>
const char* CellName<EffectEngine::EffectFacialSmoothCell>() {
  return "FacialSmooth";
}
template <>
const char* CellName<EffectEngine::EffectFacialSmoothV2Cell>() {
  return "FacialSmoothV2";
}
template <>
const char* CellName<EffectEngine::EffectFacialSmoothSimpleCell>() {
  return "FacialSmoothSimple";
}

template <class Cell>
class FacialSmoothAllocationTest : public lvtest::FaceCellTest<Cell> {
 protected:
  FacialSmoothAllocationTest() : lvtest::FaceCellTest<Cell>(CellName<Cell>()) {}

  void SetUp() override {
    lvtest::FaceCellTest<Cell>::SetUp();
    // The face infos of up to three faces are kept between frames, as a global configuration
    // keeps them.
    this->m_context->GetGlobalStateService()->m_nMaxStashFaceCount = 3;
    for (int i = 0; i < 3; ++i) {
      this->ScaleFace(kScale, kShifts[i]);
      m_facePoints[i] = this->m_points;
      m_items[i].m_bHasLandmarks = 1;
      m_items[i].m_bHasForeheadLandmarks = 1;
      m_items[i].m_nLandmarkCount = 194;
      m_items[i].m_pLandmarks = m_facePoints[i].data();
    }
    const std::vector<uint8_t> skin(static_cast<std::size_t>(kW) * kH, 255);
    ASSERT_TRUE(this->m_context->GetSegmentMaskService()->SetTextureData(0, skin.data(), kW, kH));
  }

  // One frame as the engine runs it: the face service's reset and update with the first
  // `count` faces, then the cell.
  void Frame(int count, ServiceEngine::GLDoubleBuffer& frame) {
    ServiceEngine::Face2DService* faces = this->m_context->GetFace2DService();
    faces->Reset();
    EXPECT_TRUE(faces->Update(m_items, count, kW, kH, kW, kH));
    this->m_cell->Render(&frame);
  }

  // The allocations of a frame with `faces` faces, after a first frame with the most faces
  // has sized what the cell and the face service keep.
  long CountFrame(int faces) {
    const FloatImage input = lvtest::RandomByteImage(kW, kH, 7);
    lvtest::TestFrame frame(this->m_context.get(), input, input);
    Frame(3, frame.Pair());
    lvtest::TestFrame counted(this->m_context.get(), input, input);
    long n = 0;
    {
      AllocationCount count;
      Frame(faces, counted.Pair());
      n = count.Stop();
    }
    EXPECT_EQ(this->m_context->GetFace2DService()->m_nFaceCount, faces);
    if (faces > 0) {
      EXPECT_GT(lvtest::MaxDifference(counted.ReadFront(), input, 0, 2), 0.0f);
    }
    return n;
  }

  lvtest::FaceLandmarks m_facePoints[3]{};
  std::vector<ServiceEngine::FaceDataItem> m_items = std::vector<ServiceEngine::FaceDataItem>(3);
};

using FacialSmoothCells =
    testing::Types<EffectEngine::EffectFacialSmoothCell, EffectEngine::EffectFacialSmoothV2Cell,
                   EffectEngine::EffectFacialSmoothSimpleCell>;
TYPED_TEST_SUITE(FacialSmoothAllocationTest, FacialSmoothCells);

TYPED_TEST(FacialSmoothAllocationTest, FacesCostNoAllocationOnceSized) {
  this->MakeCell(CellConfig<TypeParam>(this->Material("m.png")));
  ASSERT_TRUE(this->m_cell->Initialize());
  // Infos kept between frames, and none kept (the shipped global configuration): the infos a
  // frame start lets go are taken again by the next frame.
  for (const int stash : {3, 0}) {
    SCOPED_TRACE(stash);
    this->m_context->GetGlobalStateService()->m_nMaxStashFaceCount = stash;
    const long none = this->CountFrame(0);
    const long one = this->CountFrame(1);
    const long three = this->CountFrame(3);
    testing::Test::RecordProperty(
        "AllocationsWith0And1And3FacesKeeping" + std::to_string(stash),
        std::to_string(none) + " " + std::to_string(one) + " " + std::to_string(three));
    EXPECT_EQ(one, none);
    EXPECT_EQ(three, none);
    EXPECT_LE(three, kMostPerFrame);
  }
}

}  // namespace
