/*
 * Checks a float tensor whose shape and count sit on top of reference-counted storage. The tests
 * go from shape checking and the error it logs, through alignment and spare bytes, to how copies,
 * moves, allocate and wrapped caller memory treat ownership. Storage is described by three
 * pointers: data, end for the floats in use and capacityEnd for those allocated. Several tests
 * also rely on a memory sanitizer, as a double free or an overrun need not fail an expectation.
 */
#include "core/LvaiTensor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/LogCapture.h"

namespace {

using LVAI::Tensor;

// Counted in floats, not bytes, and without the spare bytes behind the storage. A tensor without
// storage gives 0, since both pointers are null.
std::size_t Capacity(const Tensor& t) { return static_cast<std::size_t>(t.capacityEnd - t.data); }

// Checks priority and tag while collecting, so callers need only compare texts. It uses EXPECT
// because the ASSERT macros cannot be used in a function that returns a value.
std::vector<std::string> ShapeReports(const lvtest::LogCapture& log) {
  std::vector<std::string> texts;
  for (const lvtest::LogEntry& e : log.Entries()) {
    EXPECT_EQ(e.priority, 6);
    EXPECT_EQ(e.tag, "KelAI");
    texts.push_back(e.text);
  }
  return texts;
}

TEST(LvaiTensor, ShapesGiveTheirCountOrAreRefusedWithoutStorage) {
  struct Case {
    std::vector<int> shape;
    int count;
    bool valid;
  };
  // An empty shape is valid with count 0 and logs nothing, whereas a zero or negative dimension is
  // an error. 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits, and 46341 * 46341 =
  // 2147488281 just passes 2147483647. In the last row only the final factor crosses the limit, so
  // the check has to cover each step.
  const std::vector<Case> cases = {
      {{3, 2, 2}, 12, true},
      {{1}, 1, true},
      {{}, 0, true},
      {{3, 0, 5}, 0, false},
      {{2, -4}, 0, false},
      // Products beyond the 32-bit count would make storage smaller than the writes.
      {{65536, 65536}, 0, false},
      {{46341, 46341}, 0, false},
      {{1, 3, 46340, 15448}, 0, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    // Created anew for each case and before the tensor, so that it holds this case's reports
    // alone.
    lvtest::LogCapture log;
    const Tensor t(c.shape);
    // The shape is kept as given even when it is refused; only the count and the storage show the
    // refusal.
    EXPECT_EQ(t.shape, c.shape);
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.end - t.data, c.count);
    EXPECT_EQ(t.data == nullptr, c.count == 0);
    EXPECT_EQ(LVAI::checkShape(c.shape), c.valid);
    const std::vector<std::string> reports = ShapeReports(log);
    // Once from the constructor, once from the direct check.
    EXPECT_EQ(reports, c.valid ? std::vector<std::string>{}
                               : std::vector<std::string>(2, "Invalid Shape"));
  }
}

TEST(LvaiTensor, StorageIsAlignedWith64SpareBytes) {
  for (int count : {1, 3, 12, 1000}) {
    SCOPED_TRACE(count);
    Tensor t({count});
    ASSERT_NE(t.data, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.data) % 16, 0u);
    EXPECT_EQ(Capacity(t), static_cast<std::size_t>(count));
    // The vector kernels may touch up to 64 bytes past the end; the sanitizer checks it.
    for (int k = 0; k < count + 16; ++k) t.data[k] = static_cast<float>(k);
    EXPECT_EQ(t.data[count + 15], static_cast<float>(count + 15));
  }
}

TEST(LvaiTensor, CopiesShareTheFloatsButNotTheShape) {
  Tensor a({2, 3});
  {
    Tensor b(a);
    Tensor c;
    c = b;
    EXPECT_EQ(a.refCount(), 3);
    EXPECT_EQ(b.data, a.data);
    EXPECT_EQ(c.data, a.data);
    c.data[4] = 7.5f;
    EXPECT_EQ(a.data[4], 7.5f);
    // Shape and count belong to each tensor, so reshaping one sharer leaves the others as they
    // were.
    c.shape = {6};
    c.count = 6;
    EXPECT_EQ(a.shape, (std::vector<int>{2, 3}));
    c = c;  // self-assignment keeps the share
    EXPECT_EQ(a.refCount(), 3);
  }
  EXPECT_EQ(a.refCount(), 1);
  EXPECT_EQ(a.data[4], 7.5f);  // freed once, and only by the last sharer

  // The last of three sharers frees, whichever it is; the sanitizer reports a double free.
  auto first = std::make_unique<Tensor>(std::vector<int>{4});
  // Each copy is made from the one before, and the middle one is left to the end. The write after
  // the other two are gone would touch freed memory if either had released the block early.
  auto second = std::make_unique<Tensor>(*first);
  auto third = std::make_unique<Tensor>(*second);
  first.reset();
  third.reset();
  EXPECT_EQ(second->refCount(), 1);
  second->data[3] = 1.0f;
  second.reset();
}

// Every case asks for 10 floats. Capacities 10 and 16 are kept, 8 is too small, and 20 is
// replaced, so a capacity of exactly twice the request already counts as too large. Sharing or a
// false reuse flag forces new storage even at 16.
TEST(LvaiTensor, AllocateKeepsStorageOnlyWithinTwiceTheCountForASoleOwner) {
  struct Case {
    int capacity;
    bool shared;
    bool reuse;
    bool kept;
  };
  const std::vector<Case> cases = {
      {16, false, true, true},   {10, false, true, true},  {20, false, true, false},
      {8, false, true, false},   {16, true, true, false},  {16, false, false, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.capacity << (c.shared ? " shared" : "")
                                      << (c.reuse ? " reuse" : ""));
    Tensor t({c.capacity});
    t.data[0] = 3.0f;
    Tensor other;
    if (c.shared) other = t;
    float* const before = t.data;
    t.allocate(10, c.reuse, 16);
    ASSERT_NE(t.data, nullptr);
    EXPECT_EQ(t.end - t.data, 10);
    EXPECT_EQ(Capacity(t), c.kept ? static_cast<std::size_t>(c.capacity) : 10u);
    // The address is compared only for kept storage, because new storage may happen to get the
    // address just freed.
    if (c.kept) {
      EXPECT_EQ(t.data, before);
    }
    // allocate leaves the shape and the count to its caller.
    EXPECT_EQ(t.count, c.capacity);
    // The other sharer must keep its floats and become their sole owner.
    if (c.shared) {
      EXPECT_NE(t.data, other.data);
      EXPECT_EQ(other.data[0], 3.0f);
      EXPECT_EQ(other.refCount(), 1);
    }
  }
  Tensor t({4});
  // A request for nothing drops the storage even though reuse is allowed.
  t.allocate(0, true, 16);
  EXPECT_EQ(t.data, nullptr);
  EXPECT_EQ(t.end, nullptr);
  EXPECT_EQ(t.capacityEnd, nullptr);
}

TEST(LvaiTensor, WrapPointsAtCallerFloatsWithoutOwningThem) {
  std::vector<float> floats(12, 2.0f);
  {
    lvtest::LogCapture log;
    Tensor t = Tensor::wrap({3, 4}, floats.data());
    EXPECT_EQ(t.data, floats.data());
    EXPECT_EQ(t.count, 12);
    EXPECT_EQ(t.end, floats.data() + 12);
    // A count of 0 marks memory the tensor does not own, in contrast to 1 for a sole owner.
    EXPECT_EQ(t.refCount(), 0);
    Tensor copy = t;
    copy.data[11] = 9.0f;
    // Reuse never applies to caller memory.
    copy.allocate(12, true, 16);
    // 12 floats would fit exactly, so it is the missing ownership that forces new storage here.
    EXPECT_NE(copy.data, floats.data());
    const Tensor refused = Tensor::wrap({3, 0}, floats.data());
    EXPECT_EQ(refused.data, nullptr);
    EXPECT_EQ(refused.count, 0);
    // The single report comes from the refused shape; wrapping and copying a valid one log
    // nothing.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Invalid Shape"});
  }
  EXPECT_EQ(floats[11], 9.0f);  // still the caller's, not freed by the tensors
}

TEST(LvaiTensor, MovesTakeTheStorageAndLeaveTheSourceEmpty) {
  Tensor a({5});
  float* const floats = a.data;
  Tensor b(std::move(a));
  EXPECT_EQ(b.data, floats);
  EXPECT_EQ(b.count, 5);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.end, nullptr);
  EXPECT_EQ(a.count, 0);

  // Moving only the storage keeps both shapes and counts.
  Tensor c({2, 2});
  // The casts select the assignment of the storage base alone. Afterwards c holds 5 floats under a
  // shape of {2, 2}, so code that moves storage this way has to bring shape and count into line
  // itself.
  static_cast<LVAI::Buffer&>(c) = std::move(static_cast<LVAI::Buffer&>(b));
  EXPECT_EQ(c.data, floats);
  EXPECT_EQ(c.end - c.data, 5);
  EXPECT_EQ(c.shape, (std::vector<int>{2, 2}));
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacityEnd, nullptr);
  EXPECT_EQ(b.shape, (std::vector<int>{5}));
  EXPECT_EQ(c.refCount(), 1);
}

}  // namespace
