#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lucernova/IVector.h"
#include "Lucernova/Image.h"
#include "core/ContainerTestHooks.h"

namespace {

using Lucernova::Image;
using Lucernova::IPoint_;
using Lucernova::IVector;

// Makes the next `count` inner-object allocations fail; disarmed when the test ends.
struct InnerFailureGuard {
  explicit InnerFailureGuard(int count) { LVCore::TestHooks::FailNextInnerAllocations(count); }
  ~InnerFailureGuard() { LVCore::TestHooks::FailNextInnerAllocations(0); }
};

std::vector<int> Contents(const IVector<int>& v) {
  std::vector<int> out;
  for (size_t i = 0; i < v.size(); ++i) out.push_back(v[i]);
  return out;
}

IVector<int> Make(std::initializer_list<int> values) {
  IVector<int> v;
  for (int x : values) v.push_back(x);
  return v;
}

// ---------------------------------------------------------------------------------------
// Construction and element values

TEST(IVectorTest, CountConstructorsValueInitialiseWithExactCapacity) {
  IVector<float> floats(3);
  EXPECT_EQ(floats.size(), 3u);
  EXPECT_EQ(floats.capacity(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(floats[i], 0.0f);

  IVector<unsigned char> bytes(4);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], 0);

  IVector<IPoint_<float>> points(3);  // coordinates unspecified until written
  EXPECT_EQ(points.size(), 3u);
  EXPECT_EQ(points.capacity(), 3u);
  points[2] = IPoint_<float>(1.5f, -2.0f);
  EXPECT_EQ(points.back().x, 1.5f);
  EXPECT_EQ(points.back().y, -2.0f);

  IVector<Image> images(2);
  EXPECT_EQ(images[1].format, Image::kImageFormat_None);
  EXPECT_EQ(images[1].orientation, 1);

  IVector<int> sevens(5, 7);
  EXPECT_EQ(Contents(sevens), std::vector<int>(5, 7));
  EXPECT_EQ(sevens.capacity(), 5u);

  IVector<int> none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.capacity(), 0u);
  EXPECT_EQ(none.data(), nullptr);  // never had a buffer
}

TEST(IVectorTest, PushBackDoublesTheCapacity) {
  IVector<int> v;
  std::vector<size_t> capacities;
  for (int i = 1; i <= 5; ++i) {
    v.push_back(i);
    capacities.push_back(v.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8}));
  EXPECT_EQ(Contents(v), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(v.front(), 1);
  EXPECT_EQ(v.back(), 5);
  EXPECT_EQ(v.data()[2], 3);
}

TEST(IVectorTest, PushBackOfItsOwnElementWhileFullKeepsTheValue) {
  IVector<int> v = Make({11, 22});
  ASSERT_EQ(v.size(), v.capacity());
  v.push_back(v[0]);
  EXPECT_EQ(Contents(v), (std::vector<int>{11, 22, 11}));

  unsigned char pixel = 0;
  IVector<Image> images;
  images.push_back(Image::create_gray(1, 1, &pixel));
  images.push_back(images[0]);
  EXPECT_EQ(images[1].plane0, &pixel);
}

TEST(IVectorTest, ImagePushBackCopiesOrMoves) {
  Image image(4, 4, Image::kImageFormat_GRAY, 1);
  unsigned char* pixels = image.plane0;
  IVector<Image> images;
  images.push_back(image);
  EXPECT_EQ(image.plane0, pixels);
  images.push_back(std::move(image));
  EXPECT_EQ(image.plane0, nullptr);  // NOLINT: moved-from state is the point
  EXPECT_EQ(image.format, Image::kImageFormat_None);
  EXPECT_EQ(images[0].plane0, pixels);
  EXPECT_EQ(images[1].plane0, pixels);
}

TEST(IVectorTest, AtChecksTheIndexAndOperatorIndexDoesNot) {
  IVector<int> v = Make({1, 2, 3});
  EXPECT_EQ(v.at(2), 3);
  EXPECT_THROW(v.at(3), std::out_of_range);
  EXPECT_THROW(static_cast<const IVector<int>&>(v).at(100), std::out_of_range);
  v[1] = 20;
  EXPECT_EQ(static_cast<const IVector<int>&>(v)[1], 20);
  EXPECT_EQ(Contents(v), (std::vector<int>{1, 20, 3}));
}

// ---------------------------------------------------------------------------------------
// Capacity management

TEST(IVectorTest, ReserveAndShrinkToFitGiveExactCapacities) {
  IVector<int> v = Make({1, 2, 3});
  ASSERT_EQ(v.capacity(), 4u);
  v.reserve(10);
  EXPECT_EQ(v.capacity(), 10u);
  v.reserve(5);  // never shrinks
  EXPECT_EQ(v.capacity(), 10u);
  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), 3u);
  EXPECT_EQ(Contents(v), (std::vector<int>{1, 2, 3}));
  v.clear();
  EXPECT_EQ(v.capacity(), 3u);
  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(v.data(), nullptr);
}

TEST(IVectorTest, ResizeBeyondCapacityGrowsFromTheCapacity) {
  struct Case {
    const char* name;
    size_t reserve;
    size_t size;
    size_t resizeTo;
    size_t capacity;
  };
  const Case cases[] = {
      // 2 x capacity beats the new size, whatever the current size is.
      {"doubles a half-full buffer", 4, 1, 5, 8},
      {"doubles a full buffer", 4, 4, 6, 8},
      {"new size beats doubling", 4, 2, 20, 20},
      {"from nothing", 0, 0, 3, 3},
      {"within capacity", 8, 2, 7, 8},
      {"shrinking keeps capacity", 8, 6, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IVector<int> v;
    v.reserve(c.reserve);
    for (size_t i = 0; i < c.size; ++i) v.push_back(static_cast<int>(i + 1));
    v.resize(c.resizeTo);
    EXPECT_EQ(v.size(), c.resizeTo);
    EXPECT_EQ(v.capacity(), c.capacity);
    for (size_t i = 0; i < c.resizeTo; ++i)
      EXPECT_EQ(v[i], i < c.size ? static_cast<int>(i + 1) : 0);

    IVector<int> filled;
    filled.reserve(c.reserve);
    for (size_t i = 0; i < c.size; ++i) filled.push_back(static_cast<int>(i + 1));
    filled.resize(c.resizeTo, -9);
    EXPECT_EQ(filled.capacity(), c.capacity);
    for (size_t i = c.size; i < c.resizeTo; ++i) EXPECT_EQ(filled[i], -9);
  }
}

TEST(IVectorTest, ResizeWithItsOwnElementWhileGrowingKeepsTheValue) {
  IVector<int> v = Make({5, 6, 7, 8});
  v.resize(9, v[3]);
  EXPECT_EQ(Contents(v), (std::vector<int>{5, 6, 7, 8, 8, 8, 8, 8, 8}));

  unsigned char pixel = 0;
  IVector<Image> images;
  images.push_back(Image::create_gray(1, 1, &pixel));
  images.resize(3, images[0]);
  EXPECT_EQ(images[2].plane0, &pixel);
  images.resize(5);
  EXPECT_EQ(images[4].format, Image::kImageFormat_None);
}

TEST(IVectorTest, AssignAllocatesExactlyWhenItOutgrowsTheBuffer) {
  IVector<int> v;
  v.reserve(8);
  v.push_back(1);
  v.assign(3, 4);
  EXPECT_EQ(Contents(v), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(v.capacity(), 8u);
  v.assign(20, 2);
  EXPECT_EQ(v.capacity(), 20u);
  EXPECT_EQ(Contents(v), std::vector<int>(20, 2));
  v.assign(1, 0);
  EXPECT_EQ(Contents(v), std::vector<int>(1, 0));
  EXPECT_EQ(v.capacity(), 20u);
}

TEST(IVectorTest, PopBackRemovesTheLastAndIgnoresAnEmptyVector) {
  IVector<int> v = Make({1, 2});
  v.pop_back();
  EXPECT_EQ(Contents(v), std::vector<int>{1});
  v.pop_back();
  v.pop_back();  // would corrupt the vector if it were not checked
  EXPECT_TRUE(v.empty());
  v.push_back(3);
  EXPECT_EQ(Contents(v), std::vector<int>{3});
}

// ---------------------------------------------------------------------------------------
// Copies, moves and swap

TEST(IVectorTest, CopiesAreIndependentWithExactCapacity) {
  IVector<int> source = Make({1, 2, 3, 4, 5});
  ASSERT_EQ(source.capacity(), 8u);
  IVector<int> copy(source);
  EXPECT_EQ(copy.capacity(), 5u);
  copy[0] = 100;
  EXPECT_EQ(source[0], 1);

  // Standard assignment: in place while it fits, an exact new buffer when it does not.
  IVector<int> roomy;
  roomy.reserve(16);
  roomy = source;
  EXPECT_EQ(roomy.capacity(), 16u);
  EXPECT_EQ(Contents(roomy), Contents(source));
  IVector<int> tight = Make({9});
  tight = source;
  EXPECT_EQ(tight.capacity(), 5u);
  EXPECT_EQ(Contents(tight), Contents(source));
  IVector<int>& alias = tight;
  tight = alias;
  EXPECT_EQ(Contents(tight), Contents(source));
}

TEST(IVectorTest, MovesLeaveTheSourceEmptyButUsable) {
  IVector<int> source = Make({1, 2, 3});
  IVector<int> moved(std::move(source));
  EXPECT_EQ(Contents(moved), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(source.empty());  // NOLINT: moved-from state is the point
  EXPECT_EQ(source.capacity(), 0u);
  source.push_back(7);
  EXPECT_EQ(Contents(source), std::vector<int>{7});

  IVector<int> target = Make({9, 9, 9, 9, 9});
  target = std::move(moved);
  EXPECT_EQ(Contents(target), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(target.capacity(), 4u);  // took over the source's buffer
  EXPECT_TRUE(moved.empty());        // NOLINT
  moved.push_back(8);
  EXPECT_EQ(Contents(moved), std::vector<int>{8});

  IVector<int>& alias = target;
  target = std::move(alias);
  EXPECT_TRUE(target.empty());
  target.push_back(1);
  EXPECT_EQ(Contents(target), std::vector<int>{1});
}

TEST(IVectorTest, SwapExchangesContentsAndCapacities) {
  IVector<int> a = Make({1, 2, 3});
  IVector<int> b;
  b.reserve(10);
  b.push_back(4);
  a.swap(b);
  EXPECT_EQ(Contents(a), std::vector<int>{4});
  EXPECT_EQ(a.capacity(), 10u);
  EXPECT_EQ(Contents(b), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(b.capacity(), 4u);
}

TEST(IVectorTest, ImagesAreDestroyedLastToFirst) {
  std::vector<int> order;
  unsigned char pixel = 0;
  auto fill = [&](IVector<Image>& images) {
    for (int i = 0; i < 3; ++i) {
      images.push_back(Image::create_any(
          1, 1, Image::kImageFormat_GRAY, 1, [&order, i] { order.push_back(i); }, &pixel, 0));
    }
  };
  {
    IVector<Image> images;
    fill(images);
  }
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));

  order.clear();
  IVector<Image> images;
  fill(images);
  images.clear();
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(images.capacity(), 4u);

  // Move assignment frees the target's own images first.
  order.clear();
  fill(images);
  images = IVector<Image>(1);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

// ---------------------------------------------------------------------------------------
// Limits

template <typename T>
class IVectorLimits : public ::testing::Test {};

template <typename T>
struct Limit;
template <>
struct Limit<float> {
  static constexpr uint64_t kMax = (uint64_t{1} << 62) - 1;
};
template <>
struct Limit<int> {
  static constexpr uint64_t kMax = (uint64_t{1} << 62) - 1;
};
template <>
struct Limit<IPoint_<float>> {
  static constexpr uint64_t kMax = (uint64_t{1} << 61) - 1;
};
template <>
struct Limit<unsigned char> {
  static constexpr uint64_t kMax = (uint64_t{1} << 63) - 1;
};
template <>
struct Limit<Image> {
  static constexpr uint64_t kMax = UINT64_MAX / sizeof(Image);
};

using ElementTypes = ::testing::Types<float, int, IPoint_<float>, unsigned char, Image>;
TYPED_TEST_SUITE(IVectorLimits, ElementTypes);

TYPED_TEST(IVectorLimits, MaxSizeFollowsTheElementSize) {
  IVector<TypeParam> v;
  EXPECT_EQ(v.max_size(), Limit<TypeParam>::kMax);
}

TYPED_TEST(IVectorLimits, CountsAboveMaxSizeThrowBeforeAnythingChanges) {
  IVector<TypeParam> v(2);
  const size_t tooMany = v.max_size() + 1;
  const TypeParam value{};
  EXPECT_THROW(v.reserve(tooMany), std::length_error);
  EXPECT_THROW(v.resize(tooMany), std::length_error);
  EXPECT_THROW(v.resize(tooMany, value), std::length_error);
  EXPECT_THROW(v.assign(tooMany, value), std::length_error);
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v.capacity(), 2u);
  EXPECT_THROW(IVector<TypeParam>{tooMany}, std::length_error);
  EXPECT_THROW((IVector<TypeParam>(tooMany, value)), std::length_error);
}

// ---------------------------------------------------------------------------------------
// No storage

TEST(IVectorTest, ConstructorsWithoutInnerObjectLeaveNoStorage) {
  IVector<int> source = Make({1, 2, 3});
  using Maker = std::function<IVector<int>()>;
  const std::pair<const char*, Maker> cases[] = {
      {"default", [] { return IVector<int>(); }},
      {"count", [] { return IVector<int>(4); }},
      {"count and value", [] { return IVector<int>(4, 1); }},
      {"copy", [&] { return IVector<int>(source); }},
      {"move", [&] { return IVector<int>(std::move(source)); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    InnerFailureGuard fail(1);
    IVector<int> v = make();
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.max_size(), 0u);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.data(), nullptr);
  }
  // The failed move took nothing from its source.
  EXPECT_EQ(Contents(source), (std::vector<int>{1, 2, 3}));
  // A copy or move of a vector without storage has none either.
  IVector<int> none = [] {
    InnerFailureGuard fail(1);
    return IVector<int>();
  }();
  EXPECT_EQ(IVector<int>(none).max_size(), 0u);
  EXPECT_EQ(IVector<int>(std::move(none)).max_size(), 0u);
}

TEST(IVectorTest, OperationsWithoutStorageChangeNothing) {
  IVector<int> none = [] {
    InnerFailureGuard fail(1);
    return IVector<int>();
  }();
  const std::pair<const char*, std::function<void(IVector<int>&)>> mutators[] = {
      {"assign", [](IVector<int>& v) { v.assign(3, 1); }},
      {"reserve", [](IVector<int>& v) { v.reserve(8); }},
      {"shrink_to_fit", [](IVector<int>& v) { v.shrink_to_fit(); }},
      {"pop_back", [](IVector<int>& v) { v.pop_back(); }},
      {"push_back copy",
       [](IVector<int>& v) {
         const int x = 1;
         v.push_back(x);
       }},
      {"push_back move", [](IVector<int>& v) { v.push_back(1); }},
      {"clear", [](IVector<int>& v) { v.clear(); }},
      {"resize", [](IVector<int>& v) { v.resize(4); }},
      {"resize with value", [](IVector<int>& v) { v.resize(4, 2); }},
  };
  for (const auto& [name, mutate] : mutators) {
    SCOPED_TRACE(name);
    mutate(none);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.capacity(), 0u);
    EXPECT_EQ(none.data(), nullptr);
  }

  // Element access has nothing to refer to.
  EXPECT_THROW(none[0], std::out_of_range);
  EXPECT_THROW(none.at(0), std::out_of_range);
  EXPECT_THROW(none.front(), std::out_of_range);
  EXPECT_THROW(none.back(), std::out_of_range);

  // Assignments and swap leave both sides as they were.
  IVector<int> full = Make({1, 2});
  none = full;
  full = none;
  none = std::move(full);
  full = std::move(none);
  none.swap(full);
  full.swap(none);
  EXPECT_EQ(none.max_size(), 0u);
  EXPECT_EQ(Contents(full), (std::vector<int>{1, 2}));
  EXPECT_EQ(full.capacity(), 2u);
}

}  // namespace
