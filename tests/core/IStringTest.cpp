#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Lucernova/IString.h"
#include "core/ContainerTestHooks.h"

namespace {

using Lucernova::IString;

// Makes the next `count` inner-object allocations fail; disarmed when the test ends.
struct InnerFailureGuard {
  explicit InnerFailureGuard(int count) { LVCore::TestHooks::FailNextInnerAllocations(count); }
  ~InnerFailureGuard() { LVCore::TestHooks::FailNextInnerAllocations(0); }
};

void ExpectNoStorage(const IString& s) {
  EXPECT_EQ(s.c_str(), nullptr);
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_EQ(s.size(), 0u);
  EXPECT_TRUE(s.empty());
}

void ExpectText(const IString& s, const char* text) {
  ASSERT_NE(s.c_str(), nullptr);
  EXPECT_STREQ(s.c_str(), text);
  EXPECT_EQ(s.data(), s.c_str());
  EXPECT_EQ(s.size(), std::strlen(text));
  EXPECT_EQ(s.empty(), *text == '\0');
}

TEST(IStringTest, ConstructorsHoldTextOrNoStorage) {
  ExpectText(IString(), "");
  ExpectText(IString(""), "");
  ExpectText(IString("lucernova"), "lucernova");
  ExpectNoStorage(IString(nullptr));

  IString source("copy me");
  IString copy(source);
  ExpectText(copy, "copy me");
  EXPECT_NE(copy.c_str(), source.c_str());  // its own text
  ExpectNoStorage(IString(IString(nullptr)));
}

TEST(IStringTest, AssignmentReplacesTextExceptFromNullOrNoStorage) {
  IString s("first");
  s = static_cast<const char*>(nullptr);
  ExpectText(s, "first");
  s = IString(nullptr);
  ExpectText(s, "first");
  s = "second";
  ExpectText(s, "second");
  s = IString("third");
  ExpectText(s, "third");
  IString& alias = s;
  s = alias;
  ExpectText(s, "third");

  // A handle without storage gets storage back from a text.
  IString none(nullptr);
  none = "back";
  ExpectText(none, "back");
  IString other(nullptr);
  other = none;
  ExpectText(other, "back");
}

TEST(IStringTest, AssigningItsOwnTextIsSafe) {
  IString s("a text long enough to live on the heap, not in the small buffer");
  s = s.c_str();
  ExpectText(s, "a text long enough to live on the heap, not in the small buffer");
  s = s.c_str() + 2;
  ExpectText(s, "text long enough to live on the heap, not in the small buffer");
}

TEST(IStringTest, FailedInnerAllocationLeavesNoStorage) {
  struct Case {
    const char* name;
    IString (*make)();
  };
  const Case cases[] = {
      {"default", [] { return IString(); }},
      {"from text", [] { return IString("text"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IString made = [&] {
      InnerFailureGuard fail(1);
      return c.make();
    }();
    ExpectNoStorage(made);
  }

  IString source("source");
  {
    InnerFailureGuard fail(1);
    IString copy(source);
    ExpectNoStorage(copy);
  }
  ExpectText(source, "source");

  // Assignment frees the old text and ends without storage when the new object fails.
  IString target("old");
  {
    InnerFailureGuard fail(2);
    target = "new";
    ExpectNoStorage(target);
    target = "new";  // from no storage, still without
    ExpectNoStorage(target);
  }
  target = source;
  ExpectText(target, "source");
}

}  // namespace
