/*
 * Checks the two halves of dehazing: reading its settings from a JSON file and building a
 * 256-entry tone table from a luma histogram. The settings tests write small documents into a
 * temporary directory, load them over a config whose fields were all changed beforehand, and
 * compare values, exceptions and log lines. The table tests feed hand-made histograms to the
 * generator and compare the result with a curve computed here in double precision from a black
 * point, a white point and a gamma.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/params/Dehaze.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::DehazeConfig;
using Lucernova::GenerateDehazeLut;
using Lucernova::LoadDehazeConfig;
using Lucernova::LumaBins;

// Owns one temporary directory for the length of a test. Files are numbered, so several documents
// written by the same test keep separate paths.
class DehazeFiles {
 public:
  DehazeFiles() {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char pattern[] = "/tmp/lv_dehaze_XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_dir = pattern;
  }
  ~DehazeFiles() {
    // The error_code overload reports a failed removal through ec, where the other overload would
    // throw a filesystem error out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string Write(const std::string& text) {
    const std::filesystem::path path = m_dir / ("dehaze" + std::to_string(m_nFiles++) + ".json");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // Write only makes names of the form dehazeN.json, so this path never exists.
  std::string Missing() const { return (m_dir / "absent.json").string(); }

 private:
  std::filesystem::path m_dir;
  int m_nFiles = 0;
};

// The encoded form of resource text: the marker, then two hexadecimal digits a byte.
std::string Encoded(const std::string& plain) {
  std::string text = "#LVRES1\n";
  // Room for two digits and the terminator.
  char digits[3];
  // Read as unsigned, since a negative char would be sign-extended and print as ffffff.. instead
  // of two digits. The character { becomes 7b.
  for (unsigned char c : plain) {
    std::snprintf(digits, sizeof(digits), "%02x", c);
    text += digits;
  }
  return text;
}

void ExpectDefaults(const DehazeConfig& c) {
  EXPECT_EQ(c.ShadowRatio, 0.0f);
  EXPECT_EQ(c.HighlightRatio, 0.0f);
  EXPECT_EQ(c.ShadowOffset, 0);
  EXPECT_EQ(c.HighlightOffset, 0);
  EXPECT_EQ(c.DefaultMidtone, 1.0f);
  EXPECT_TRUE(c.FixedMidtone);
}

// Differs from the defaults in every field, so a field that the loader forgets to reset is caught
// by ExpectDefaults.
DehazeConfig Dirty() {
  DehazeConfig c;
  c.ShadowRatio = 0.3f;
  c.HighlightRatio = 0.4f;
  c.ShadowOffset = 9;
  c.HighlightOffset = 8;
  c.DefaultMidtone = 2.0f;
  c.FixedMidtone = false;
  return c;
}

// Ratios are written in percent: 5 is read as 0.05. The FaceRetouch object is passed over, the
// unnamed one replaces HighlightOffset 4 with 7, and the last replaces the midtone 1.2 with 0.8.
// FixedMidtone stays false because no later object names it.
TEST(DehazeConfigTest, ReadsDehazeObjectsAndUnnamedOnesLaterOverriding) {
  DehazeFiles files;
  const std::string path = files.Write(R"({"Lucernova": [
      {"EffectName": "DeHaze", "ShadowRatio": 5, "HighlightRatio": 2.5, "ShadowOffset": 3,
       "HighlightOffset": 4, "DefaultMidtone": 1.2, "FixedMidtone": false},
      {"EffectName": "FaceRetouch", "ShadowRatio": 50, "ShadowOffset": 30},
      {"HighlightOffset": 7},
      {"EffectName": "DeHaze", "DefaultMidtone": 0.8}]})");
  DehazeConfig c = Dirty();
  ASSERT_TRUE(LoadDehazeConfig(path, c));
  EXPECT_FLOAT_EQ(c.ShadowRatio, 0.05f);
  EXPECT_FLOAT_EQ(c.HighlightRatio, 0.025f);
  EXPECT_EQ(c.ShadowOffset, 3);
  EXPECT_EQ(c.HighlightOffset, 7);
  EXPECT_FLOAT_EQ(c.DefaultMidtone, 0.8f);
  EXPECT_FALSE(c.FixedMidtone);
}

TEST(DehazeConfigTest, OmittedKeysKeepTheDefaults) {
  DehazeFiles files;
  // An empty section, a section with only another effect's object, and a DeHaze object with no
  // settings all count as success.
  const std::vector<std::string> documents = {
      R"({"Lucernova": []})",
      R"({"Lucernova": [{"EffectName": "Sharpen", "ShadowRatio": 5}]})",
      R"({"Lucernova": [{"EffectName": "DeHaze"}], "Other": 1})",
  };
  ASSERT_FALSE(documents.empty());
  for (const std::string& text : documents) {
    DehazeConfig c = Dirty();
    EXPECT_TRUE(LoadDehazeConfig(files.Write(text), c)) << text;
    ExpectDefaults(c);
  }
}

TEST(DehazeConfigTest, EncodedFileIsDecoded) {
  DehazeFiles files;
  const std::string path =
      files.Write(Encoded(R"({"Lucernova": [{"EffectName": "DeHaze", "ShadowOffset": 12}]})"));
  DehazeConfig c;
  ASSERT_TRUE(LoadDehazeConfig(path, c));
  EXPECT_EQ(c.ShadowOffset, 12);
}

TEST(DehazeConfigTest, MissingFileOrSectionGivesFalseWithDefaults) {
  DehazeFiles files;
  {
    // Each capture lives in its own block, so it ends before the next case logs anything.
    lvtest::LogCapture log;
    DehazeConfig c = Dirty();
    // An absent file is an ordinary case, logged once at debug level, while a readable file that
    // lacks the section below is an error.
    EXPECT_FALSE(LoadDehazeConfig(files.Missing(), c));
    ExpectDefaults(c);
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Currently, defogging is not supported. " + files.Missing() + ".");
    EXPECT_EQ(entries[0].priority, 3);  // Debug
  }
  {
    lvtest::LogCapture log;
    const std::string path = files.Write(R"({"DeHaze": {"ShadowRatio": 5}})");
    DehazeConfig c = Dirty();
    EXPECT_FALSE(LoadDehazeConfig(path, c));
    ExpectDefaults(c);
    EXPECT_TRUE(log.Contains("could not find Lucernova, filePath: " + path + "."));
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_EQ(log.Entries().back().priority, 6);  // Error
  }
  DehazeConfig c = Dirty();
  EXPECT_FALSE(LoadDehazeConfig("", c));
  ExpectDefaults(c);
}

// The unfinished document fails in the parser and the others on a value's type; the common base
// class covers both. Numbers in quotes and 1 for a boolean are not converted.
TEST(DehazeConfigTest, MalformedTextOrWrongTypesThrow) {
  DehazeFiles files;
  const std::vector<std::string> documents = {
      R"({"Lucernova": [)",
      R"({"Lucernova": [{"EffectName": "DeHaze", "ShadowRatio": "5"}]})",
      R"({"Lucernova": [{"FixedMidtone": 1}]})",
      R"({"Lucernova": [{"EffectName": 3}]})",
  };
  ASSERT_FALSE(documents.empty());
  for (const std::string& text : documents) {
    DehazeConfig c;
    EXPECT_THROW(LoadDehazeConfig(files.Write(text), c), nlohmann::json::exception) << text;
  }
}

LumaBins Bins(const std::vector<std::pair<int, int>>& levels) {
  // Starts from zero counts, and a level listed twice adds up.
  LumaBins bins{};
  for (const auto& level : levels) bins[level.first] += level.second;
  return bins;
}

// round(255 x^(1 / gamma)) for x = (j - black) / (white - black), clamped to 0..1 from below.
std::array<uint8_t, 256> Curve(int black, int white, double gamma) {
  std::array<uint8_t, 256> table{};
  for (int j = 0; j < 256; ++j) {
    // Levels under black become 0 here. With black 20 and white 235, level 127 gives 107 / 215 =
    // 0.498, which rounds to 127 at gamma 1.
    const double x = std::max(j - black, 0) / static_cast<double>(white - black);
    // Levels above white give more than 255 and are cut before the narrowing cast; 250 in the same
    // example would be 273.
    table[j] = static_cast<uint8_t>(std::min(std::lround(255.0 * std::pow(x, 1.0 / gamma)), 255L));
  }
  return table;
}

TEST(DehazeLutTest, EvenHistogramWithoutRatiosIsTheIdentity) {
  LumaBins even;
  even.fill(10);
  std::array<uint8_t, 256> table;
  // A nonzero fill shows that the zeros found afterwards were written by the call, even though it
  // returns false.
  table.fill(9);
  EXPECT_FALSE(GenerateDehazeLut(even, 2560, DehazeConfig(), table.data(), 256));
  for (uint8_t v : table) EXPECT_EQ(v, 0);
}

TEST(DehazeLutTest, LevelsFromTheRatiosStretchTheRange) {
  // The darkest 5 % at 20, the brightest 5 % at 235.
  const LumaBins bins = Bins({{20, 5}, {127, 90}, {235, 5}});
  // Of 100 pixels, 5 lie at each end, so a ratio of 0.05 is used up exactly by the bins at 20 and
  // 235.
  DehazeConfig c;
  c.ShadowRatio = 0.05f;
  c.HighlightRatio = 0.05f;
  std::array<uint8_t, 256> table;
  ASSERT_TRUE(GenerateDehazeLut(bins, 100, c, table.data(), 256));
  EXPECT_EQ(table[20], 0);
  EXPECT_EQ(table[235], 255);
  EXPECT_EQ(table[127], 127);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[250], 255);
  EXPECT_EQ(table, Curve(20, 235, 1.0));
}

TEST(DehazeLutTest, FreeMidtoneFollowsTheBlackPoint) {
  const LumaBins bins = Bins({{51, 1}, {100, 98}, {255, 1}});
  DehazeConfig c;
  c.FixedMidtone = false;
  c.DefaultMidtone = 3.0f;  // not used
  std::array<uint8_t, 256> table;
  ASSERT_TRUE(GenerateDehazeLut(bins, 100, c, table.data(), 256));
  // With zero ratios the outermost filled bins, 51 and 255, are the end points. The expected gamma
  // 1.25 equals 255 / (255 - 51).
  EXPECT_EQ(table, Curve(51, 255, 1.25));
}

TEST(DehazeLutTest, OffsetsMoveThePointsUnlessTheyWouldCross) {
  const LumaBins bins = Bins({{40, 10}, {128, 80}, {200, 10}});
  struct Case {
    int32_t shadowOffset;
    int32_t highlightOffset;
    int black;
    int white;
  };
  // The unmoved points are 40 and 200. The shadow offset is subtracted and the highlight offset
  // added, then both are held to 0..255: offsets of 100 give -60 and 300, hence 0 and 255. Meeting
  // counts as crossing, as 200 - 160 = 40 shows. In the INT32 rows 40 - INT32_MIN and 200 +
  // INT32_MAX do not fit in 32 bits, so the sums need a wider type.
  const std::vector<Case> cases = {
      {10, 20, 30, 220},
      {0, 30, 40, 230},
      {100, 100, 0, 255},
      {-80, 0, 120, 200},  // a negative offset moves the point inward
      {-100, -100, 40, 200},
      {0, -160, 40, 200},  // crossing: both offsets ignored
      {INT32_MIN, INT32_MAX, 40, 200},
      {INT32_MAX, INT32_MIN, 40, 200},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& k : cases) {
    DehazeConfig c;
    c.ShadowRatio = 0.1f;
    c.HighlightRatio = 0.1f;
    c.ShadowOffset = k.shadowOffset;
    c.HighlightOffset = k.highlightOffset;
    c.DefaultMidtone = 0.9f;
    std::array<uint8_t, 256> table;
    ASSERT_TRUE(GenerateDehazeLut(bins, 100, c, table.data(), 256)) << k.shadowOffset;
    EXPECT_EQ(table, Curve(k.black, k.white, 0.9)) << k.shadowOffset << " " << k.highlightOffset;
  }
}

TEST(DehazeLutTest, NoTableWhenTheCurveCannotBeMade) {
  const LumaBins spread = Bins({{40, 10}, {128, 80}, {200, 10}});
  // With all pixels in one bin, the black and white points coincide at 90.
  const LumaBins single = Bins({{90, 100}});
  // One entry more than a table needs, so the size 257 case describes memory that really exists.
  std::array<uint8_t, 257> table;
  struct Case {
    const char* what;
    const LumaBins* bins;
    float midtone;
    int32_t size;
    bool withTable;
  };
  const std::vector<Case> cases = {
      {"size 255", &spread, 0.9f, 255, true},  {"size 257", &spread, 0.9f, 257, true},
      {"no table", &spread, 0.9f, 256, false}, {"black not below white", &single, 0.9f, 256, true},
      {"gamma 0", &spread, 0.0f, 256, true},   {"negative gamma", &spread, -1.0f, 256, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& k : cases) {
    DehazeConfig c;
    c.ShadowRatio = 0.1f;
    c.HighlightRatio = 0.1f;
    c.DefaultMidtone = k.midtone;
    // Refilled for each case. These refusals leave the table untouched, unlike the even histogram,
    // which also returns false but zeroes it.
    table.fill(7);
    EXPECT_FALSE(GenerateDehazeLut(*k.bins, 100, c, k.withTable ? table.data() : nullptr, k.size))
        << k.what;
    EXPECT_EQ(table[0], 7) << k.what;  // left as it was
  }
}

}  // namespace
