#include "face/net/EmbeddedModels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

// A plain SHA-256, so the blobs are checked against the manifest's digests without a crypto
// library.
std::string sha256Hex(const uint8_t* data, std::size_t size) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<uint8_t> message(data, data + size);
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  const uint64_t bits = static_cast<uint64_t>(size) * 8;
  for (int i = 7; i >= 0; --i) message.push_back(static_cast<uint8_t>(bits >> (i * 8)));
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t block = 0; block < message.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      const uint8_t* p = &message[block + i * 4];
      w[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
      const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
      const uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
      const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const uint32_t t2 = s0 + maj;
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
  std::string hex;
  for (uint32_t word : h) {
    char part[9];
    std::snprintf(part, sizeof(part), "%08x", word);
    hex += part;
  }
  return hex;
}

TEST(EmbeddedModels, DigestMatchesKnownVectors) {
  const std::string abc = "abc";
  EXPECT_EQ(sha256Hex(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two padding blocks.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(sha256Hex(reinterpret_cast<const uint8_t*>(two.data()), two.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(EmbeddedModels, LookupsOutsideTheTableGiveNothing) {
  for (const char* number : {"", "0", "x", "33 ", "-1", "999999999999"}) {
    const LVAI::EmbeddedModel model = LVAI::findEmbeddedModel(number);
    EXPECT_EQ(model.fileNumber, nullptr) << '"' << number << '"';
    EXPECT_EQ(model.data, nullptr) << '"' << number << '"';
    EXPECT_EQ(model.size, 0u) << '"' << number << '"';
  }
  const LVAI::EmbeddedModel past = LVAI::embeddedModel(LVAI::embeddedModelCount());
  EXPECT_EQ(past.fileNumber, nullptr);
  EXPECT_EQ(past.data, nullptr);
  EXPECT_EQ(past.size, 0u);
  EXPECT_EQ(LVAI::embeddedModel(static_cast<std::size_t>(-1)).data, nullptr);
}

#ifndef LV_EMBEDDED_MODEL_MANIFEST

TEST(EmbeddedModels, BuildWithoutTheOptionHasAnEmptyTable) {
  EXPECT_FALSE(LVAI::embeddedModelsBuiltIn());
  EXPECT_EQ(LVAI::embeddedModelCount(), 0u);
  for (const char* number : {"33", "116", "2722133617"}) {
    const LVAI::EmbeddedModel model = LVAI::findEmbeddedModel(number);
    EXPECT_EQ(model.data, nullptr) << number;
    EXPECT_EQ(model.size, 0u) << number;
  }
}

#else

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every model the manifest lists is compiled in, in its order, with the cache file's bytes and
// the manifest's size and SHA-256, and a lookup by its number finds the same blob.
TEST(EmbeddedModels, EveryBlobIsItsCacheFile) {
  const std::string manifestPath = LV_EMBEDDED_MODEL_MANIFEST;
  std::ifstream in(manifestPath);
  ASSERT_TRUE(in) << manifestPath;
  const nlohmann::json manifest = nlohmann::json::parse(in);
  const std::string cache = manifestPath.substr(0, manifestPath.rfind('/'));
  const nlohmann::json& models = manifest.at("models");
  ASSERT_FALSE(models.empty());

  EXPECT_TRUE(LVAI::embeddedModelsBuiltIn());
  ASSERT_EQ(LVAI::embeddedModelCount(), models.size());
  std::set<const uint8_t*> starts;
  for (std::size_t i = 0; i < models.size(); ++i) {
    const std::string number = models[i].at("file_number").get<std::string>();
    SCOPED_TRACE(number);
    const LVAI::EmbeddedModel model = LVAI::embeddedModel(i);
    ASSERT_NE(model.fileNumber, nullptr);
    EXPECT_EQ(number, model.fileNumber);
    ASSERT_NE(model.data, nullptr);
    EXPECT_TRUE(starts.insert(model.data).second);
    EXPECT_EQ(model.size, models[i].at("size").get<std::size_t>());
    EXPECT_EQ(sha256Hex(model.data, model.size), models[i].at("sha256").get<std::string>());
    const std::vector<uint8_t> file = readFile(cache + "/resources/model/" + number);
    ASSERT_EQ(file.size(), model.size);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), model.data));

    const LVAI::EmbeddedModel found = LVAI::findEmbeddedModel(number);
    EXPECT_EQ(found.data, model.data);
    EXPECT_EQ(found.size, model.size);
  }
}

#endif

}  // namespace
