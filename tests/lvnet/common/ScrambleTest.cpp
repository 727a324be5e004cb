// The word-and-tail XOR of the model containers, and the keys generated from the committed
// key file.

#include "lvnet/backends/common/Scramble.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lvnet/backends/common/ContainerKeys.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(LVNetScrambleTest, ZeroBytesShowTheWordAndTailRuleForEverySizeModuloFour) {
  // k0 = 0x44 (least significant) .. k3 = 0x11 (most significant).
  constexpr uint32_t kKey = 0x11223344u;
  struct Case {
    size_t size;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {1, {0x11}},
      {2, {0x44, 0x11}},
      {3, {0x44, 0x11, 0x33}},
      {4, {0x44, 0x33, 0x22, 0x11}},
      {5, {0x44, 0x33, 0x22, 0x11, 0x11}},
      {6, {0x44, 0x33, 0x22, 0x11, 0x44, 0x11}},
      {7, {0x44, 0x33, 0x22, 0x11, 0x44, 0x11, 0x33}},
      {8, {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // One guard byte on each side shows nothing outside the size is touched.
    Bytes buffer(c.size + 2, 0);
    buffer.front() = 0xA5;
    buffer.back() = 0x5A;
    LVNet::scrambleWords(buffer.data() + 1, c.size, kKey);
    EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.end() - 1), c.expected) << "size " << c.size;
    EXPECT_EQ(buffer.front(), 0xA5) << "size " << c.size;
    EXPECT_EQ(buffer.back(), 0x5A) << "size " << c.size;
  }
}

TEST(LVNetScrambleTest, WholeWordsAreLittleEndianWordsXoredWithTheKey) {
  constexpr uint32_t kKey = 0x9E3779B9u;
  std::mt19937 random(7);
  Bytes data(4 * 9 + 3);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  Bytes scrambled = data;
  LVNet::scrambleWords(scrambled.data() + 0, scrambled.size(), kKey);
  for (size_t i = 0; i + 4 <= data.size(); i += 4) {
    const uint32_t word = data[i] | data[i + 1] << 8 | data[i + 2] << 16 |
                          static_cast<uint32_t>(data[i + 3]) << 24;
    const uint32_t got = scrambled[i] | scrambled[i + 1] << 8 | scrambled[i + 2] << 16 |
                         static_cast<uint32_t>(scrambled[i + 3]) << 24;
    EXPECT_EQ(got, word ^ kKey) << "word at " << i;
  }
}

TEST(LVNetScrambleTest, ScramblingTwiceGivesTheInputAtAnySizeAndAlignment) {
  constexpr uint32_t kKey = 0xC0FFEE17u;
  std::mt19937 random(11);
  for (size_t offset = 0; offset < 4; ++offset) {
    for (size_t size = 0; size <= 67; ++size) {
      Bytes data(offset + size);
      for (uint8_t& b : data) b = static_cast<uint8_t>(random());
      Bytes copy = data;
      LVNet::scrambleWords(copy.data() + offset, size, kKey);
      if (size > 0) {
        EXPECT_NE(copy, data) << "offset " << offset << " size " << size;
      }
      LVNet::scrambleWords(copy.data() + offset, size, kKey);
      EXPECT_EQ(copy, data) << "offset " << offset << " size " << size;
    }
  }
  LVNet::scrambleWords(nullptr, 16, kKey);  // nothing to scramble, nothing read
}

TEST(LVNetScrambleTest, GeneratedKeysEqualTheCommittedKeyFile) {
  std::ifstream file(LV_CONTAINER_KEYS_JSON);
  ASSERT_TRUE(file.good()) << LV_CONTAINER_KEYS_JSON;
  const nlohmann::json keys = nlohmann::json::parse(file).at("keys");
  const std::map<std::string, uint32_t> generated = {
      {"snpe", LVNet::kSnpeContainerKey},
      {"qnn", LVNet::kQnnContainerKey},
  };
  ASSERT_EQ(keys.size(), generated.size());
  for (const auto& entry : generated) {
    ASSERT_TRUE(keys.contains(entry.first)) << entry.first;
    const std::string text = keys.at(entry.first).get<std::string>();
    EXPECT_EQ(std::stoul(text, nullptr, 16), entry.second) << entry.first << " " << text;
  }
  EXPECT_NE(LVNet::kSnpeContainerKey, 0u);
  EXPECT_NE(LVNet::kQnnContainerKey, 0u);
}

}  // namespace
