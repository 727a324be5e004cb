/*
 * Checks that two ids are joined in decimal by an underscore, up to the largest 32-bit value.
 */
#include <gtest/gtest.h>

#include "service/core/MakeIdPairKey.h"

namespace {

TEST(MakeIdPairKeyTest, JoinsBothIdsInDecimal) {
  EXPECT_EQ(ServiceEngine::MakeIdPairKey(0, 0), "0_0");
  EXPECT_EQ(ServiceEngine::MakeIdPairKey(12, 7), "12_7");
  EXPECT_EQ(ServiceEngine::MakeIdPairKey(4294967295u, 1), "4294967295_1");
}

}  // namespace
