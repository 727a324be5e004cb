/*
 * Checks the brightness and contrast lookup curves from two sides: the stored rows, compiled into
 * the test, and the tables that PSContrastBrightness generates from a setting. Brightness and
 * Contrast pick a stored row by curve number, while FromBrightness and FromContrast run the
 * library, so comparing the two shows which row a setting selects. Shape tests cover order and
 * symmetry, fixed rows pin exact numbers, and the last test regenerates the store with the Python
 * script and compares the bytes.
 */
#include "service/image/PSContrastBrightness.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ServiceEngine::PSContrastBrightness;
using Curve = std::array<uint8_t, 256>;

// The committed store, read as the library reads it.
const uint8_t kStored[][256] = {
#include "service/image/PSContrastBrightnessTables.inc"
};
constexpr int kStoredCount = static_cast<int>(sizeof(kStored) / sizeof(kStored[0]));

Curve StoredAt(int index) {
  Curve c{};
  for (int i = 0; i < 256; ++i) c[i] = kStored[index][i];
  return c;
}
// Store order: k = 1 .. 150, k = -1 .. -150, c = 3 .. 100, identity, c = -3 .. -50.
Curve Brightness(int k) { return StoredAt(k > 0 ? k - 1 : 150 + (-k) - 1); }
// No rows exist for c = 1, 2, -1 or -2, hence the offsets of 3: Contrast(3) reads row 300,
// Contrast(100) row 397, Contrast(-3) row 399 and Contrast(-50) row 446. Zero must not reach
// either helper: Brightness(0) would read row 149, the curve of k = 150.
Curve Contrast(int c) { return StoredAt(c > 0 ? 300 + c - 3 : 399 + (-c) - 3); }

Curve Identity() {
  Curve c{};
  for (int i = 0; i < 256; ++i) c[i] = static_cast<uint8_t>(i);
  return c;
}

Curve FromBrightness(int32_t brightness) {
  Curve c{};
  // The fill differs from the identity and from the stored curves, so a call that leaves the table
  // unwritten fails even where the identity is expected.
  c.fill(7);
  PSContrastBrightness().GenerateBrightnessTable(c.data(), brightness);
  return c;
}

Curve FromContrast(int32_t contrast) {
  Curve c{};
  c.fill(7);
  PSContrastBrightness().GenerateContrastTable(c.data(), contrast);
  return c;
}

TEST(PSContrastBrightness, StoredCurvesKeepEndsMonotonyAndTheIdentityRow) {
  // The groups add up to 150 + 150 + 98 + 1 + 48 = 447 rows. The row offsets in the helpers rest
  // on this layout, so a wrong count stops the test.
  ASSERT_EQ(kStoredCount, PSContrastBrightness::kStoredCurveCount);
  for (int n = 0; n < kStoredCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(kStored[n][0], 0);
    EXPECT_EQ(kStored[n][255], 255);
    for (int i = 1; i < 256; ++i) ASSERT_GE(kStored[n][i], kStored[n][i - 1]) << "input " << i;
  }
  EXPECT_EQ(StoredAt(398), Identity());
}

TEST(PSContrastBrightness, BrightnessCurvesRiseWithKAndEveryStepChangesAnEntry) {
  std::vector<Curve> byK;  // k = -150 .. 150, the identity at 0
  for (int k = -150; k <= 150; ++k) byK.push_back(k == 0 ? Identity() : Brightness(k));
  for (int k = -150; k <= 150; ++k) {
    const Curve& c = byK[k + 150];
    for (int i = 0; i < 256; ++i) {
      if (k > 0) {
        ASSERT_GE(c[i], i) << "k " << k << " input " << i;
      } else if (k < 0) {
        ASSERT_LE(c[i], i) << "k " << k << " input " << i;
      }
    }
    // The comparison below is with the curve of k - 1, at byK[k + 149], which k = -150 does not
    // have.
    if (k == -150) continue;
    const Curve& prev = byK[k + 149];
    for (int i = 0; i < 256; ++i) ASSERT_GE(c[i], prev[i]) << "k " << k << " input " << i;
    EXPECT_NE(c, prev) << "k " << k - 1 << " -> " << k;
  }
}

TEST(PSContrastBrightness, ContrastCurvesAreSymmetricOrderedAndLoweringMirrorsRaising) {
  // Starting from the identity makes the first curve, c = 3, prove that it moves inputs away from
  // the middle or leaves them. Later curves are compared with the one before.
  Curve prev = Identity();
  for (int c = 3; c <= 100; ++c) {
    SCOPED_TRACE(c);
    const Curve t = Contrast(c);
    EXPECT_EQ(t[127], 127);
    EXPECT_EQ(t[128], 128);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(t[255 - i], 255 - t[i]) << "input " << i;
      if (i < 128) {
        ASSERT_LE(t[i], prev[i]) << "input " << i;
      } else if (i > 128) {
        ASSERT_GE(t[i], prev[i]) << "input " << i;
      }
    }
    prev = t;
  }
  for (int c = 3; c <= 50; ++c) {
    SCOPED_TRACE(c);
    const Curve raising = Contrast(c);
    const Curve lowering = Contrast(-c);
    for (int i = 0; i < 256; ++i) {
      // Lowering moves an input as far as raising does, the other way: for c = 50 input 64 is
      // raised to 52, so lowering gives 2 * 64 - 52 = 76. The store has no lowering curve past
      // -50, which ends the loop.
      ASSERT_EQ(lowering[i], 2 * i - raising[i]) << "input " << i;
      ASSERT_EQ(lowering[255 - i], 255 - lowering[i]) << "input " << i;
    }
  }
}

TEST(PSContrastBrightness, FixedRowsAreExact) {
  const int inputs[9] = {16, 32, 64, 96, 128, 160, 192, 224, 240};
  struct Row {
    bool brightness;
    int value;
    int entries[9];
  };
  const std::vector<Row> rows = {
      {true, 1, {16, 32, 64, 97, 129, 161, 194, 225, 241}},
      {true, 15, {18, 35, 70, 106, 141, 176, 209, 236, 247}},
      {true, 75, {26, 51, 103, 152, 191, 219, 238, 249, 253}},
      {true, 150, {41, 82, 162, 214, 239, 249, 253, 254, 255}},
      {true, -1, {16, 32, 64, 95, 127, 159, 190, 223, 239}},
      {true, -15, {15, 29, 58, 87, 116, 145, 175, 209, 229}},
      {true, -75, {10, 20, 40, 60, 80, 102, 129, 168, 197}},
      {true, -150, {6, 12, 25, 37, 50, 63, 79, 106, 131}},
      {false, 3, {16, 31, 63, 95, 128, 161, 193, 225, 240}},
      {false, 10, {15, 30, 62, 94, 128, 162, 194, 226, 241}},
      {false, 25, {13, 27, 58, 91, 128, 165, 198, 228, 243}},
      {false, 50, {11, 23, 52, 87, 128, 169, 204, 233, 245}},
      {false, 100, {5, 14, 40, 78, 128, 178, 216, 242, 250}},
  };
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    const Curve c = row.brightness ? Brightness(row.value) : Contrast(row.value);
    for (int j = 0; j < 9; ++j) {
      EXPECT_EQ(c[inputs[j]], row.entries[j])
          << (row.brightness ? "brightness k " : "contrast c ") << row.value << " input "
          << inputs[j];
    }
  }
  // The strongest darkening curve keeps its steep last step.
  EXPECT_EQ(Brightness(-150)[254], 214);
  EXPECT_EQ(Brightness(150)[192], 253);
}

TEST(PSContrastBrightness, SettingsSelectTheirStoredCurve) {
  struct Case {
    int32_t setting;
    int curveValue;  // k or c; 0: the identity
  };
  // The pairs in range agree with 1.5 * setting + 0.5 cut toward zero: 1 gives 2.0 and so k = 2,
  // -1 gives -1.0, and -100 gives -149.5 and so -149. Settings outside -100 to 100 select the
  // identity.
  const std::vector<Case> brightness = {
      {1, 2},       {2, 3},        {10, 15},  {50, 75}, {100, 150},     {-1, -1},
      {-2, -2},     {-10, -14},    {-100, -149}, {0, 0}, {101, 0},      {-101, 0},
      {INT_MAX, 0}, {INT_MIN, 0},
  };
  // A contrast setting is its own curve number, with uneven limits: 100 is the last raising curve
  // but -50 the last lowering one. The gap from -2 to 2 gives the identity.
  const std::vector<Case> contrast = {
      {3, 3},   {50, 50},   {100, 100}, {-3, -3},  {-49, -49}, {-50, -50},    {0, 0},
      {1, 0},   {2, 0},     {-1, 0},    {-2, 0},   {101, 0},   {-51, 0},      {INT_MAX, 0},
      {INT_MIN, 0},
  };
  ASSERT_FALSE(brightness.empty());
  ASSERT_FALSE(contrast.empty());
  for (const Case& c : brightness) {
    EXPECT_EQ(FromBrightness(c.setting), c.curveValue ? Brightness(c.curveValue) : Identity())
        << "brightness " << c.setting;
  }
  for (const Case& c : contrast) {
    EXPECT_EQ(FromContrast(c.setting), c.curveValue ? Contrast(c.curveValue) : Identity())
        << "contrast " << c.setting;
  }
  // -100 reaches -149, not the strongest curve.
  EXPECT_NE(FromBrightness(-100), Brightness(-150));
}

TEST(PSContrastBrightness, ComposedCurvesAsTheBrightEyeCellBuildsThem) {
  const Curve bright = Brightness(1);
  const Curve contrast = FromContrast(3);
  // Brightness is looked up first: it takes 128 to 129, and the contrast curve then leaves 129 in
  // place.
  EXPECT_EQ(contrast[bright[128]], 129);
  // Calls in any order and repeated give the same tables.
  EXPECT_EQ(FromContrast(3), contrast);
  EXPECT_EQ(FromBrightness(-100), FromBrightness(-100));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string here, not an error.
  s << in.rdbuf();
  return s.str();
}

TEST(PSContrastBrightness, CommittedTableIsWhatTheScriptWrites) {
  const std::string out = ::testing::TempDir() + "lv_contrast_brightness_tables.inc";
  // A file left by an earlier run must not stand in for output that the script failed to write.
  std::remove(out.c_str());
  const std::string command = std::string("'") + LV_SERVICE_PYTHON + "' '" LV_SOURCE_DIR
                              "/tools/gen_contrast_brightness.py' --output '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string written = ReadAll(out);
  const std::string committed =
      ReadAll(std::string(LV_SOURCE_DIR) + "/service/image/PSContrastBrightnessTables.inc");
  // Without this check a missing table and a missing output would both read as empty and compare
  // equal.
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(written == committed) << "run tools/gen_contrast_brightness.py again";
  std::remove(out.c_str());
}

}  // namespace
