#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "Lucernova/Version.h"

TEST(Version, IsTheBuildTimeInIso8601Form) {
  const char* v = Lucernova::GetVersion();
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(std::strlen(v), 19u);
  for (int i = 0; i < 19; ++i) {
    char c = v[i];
    switch (i) {
      case 4: case 7: EXPECT_EQ(c, '-') << i; break;
      case 10: EXPECT_EQ(c, 'T') << i; break;
      case 13: case 16: EXPECT_EQ(c, ':') << i; break;
      default: EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << i;
    }
  }
  EXPECT_EQ(v, Lucernova::GetVersion());
}
