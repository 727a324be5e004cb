// The radial dispersion cell: its keys and the factor the filter receives, frames it leaves
// (degree, distance factor, the central disc), the corner fringe it gives a checkerboard, the
// direction combo that rebuilds the filter, and Write.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/finishing/EffectDispersionV2Cell.h"
#include "effect/finishing/GLDispersionV2Filter.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/ReshapeCellTestSupport.h"

namespace {

using EffectEngine::EffectDispersionV2Cell;
using LVCore::lv_json;
using lvtest::FloatFrame;
using lvtest::FloatImage;

constexpr int kSide = lvtest::kSyntheticFrameSide;

// Every channel has the same value and the squares are 8 pixels wide, so an edge is close to any
// pixel and even a small shift of one channel shows up. Pixel (8, 0) gives 1 + 0, odd, so 0.9;
// pixel (8, 8) gives 1 + 1, even, so 0.1.
FloatImage Checkerboard() {
  FloatImage image(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float v = ((x / 8 + y / 8) % 2) != 0 ? 0.9f : 0.1f;
      for (int c = 0; c < 3; ++c) image.At(x, y, c) = v;
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

class DispersionV2CellTest : public lvtest::SyntheticFaceTest {
 protected:
  // RangeRadius and DirType are left out on purpose, so the cells built from this entry show the
  // defaults 0.037 and 2.
  lv_json Entry(float degree) {
    return {{"EffectName", "DispersionV2"},
            {"DistFactor", 20},
            {"DegreeParam", {{"ParamFlag", 3017}, {"Default", degree}}}};
  }
  std::unique_ptr<EffectDispersionV2Cell> MakeCell(const lv_json& entry, bool controls = false) {
    auto cell = ReadCell<EffectDispersionV2Cell>("DispersionV2", entry, controls);
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
    // failed Initialize the caller still gets the cell.
    EXPECT_TRUE(cell->Initialize());
    return cell;
  }
  FloatImage Render(EffectDispersionV2Cell& cell, const FloatImage& input) {
    FloatFrame frame(m_context.get(), input);
    cell.Render(&frame.Pair());
    return frame.ReadFront();
  }
  // The largest change within `radius` of the frame centre and in the four corner boxes.
  static void Changes(const FloatImage& out, const FloatImage& in, float radius, float& centre,
                      float& corners) {
    // Both outputs are running maxima, so what the caller passed in is discarded here.
    centre = corners = 0.0f;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        float d = 0.0f;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(out.At(x, y, c) - in.At(x, y, c)));
        // The distance is taken from the pixel centre in texture units, the unit of the cell's
        // radius: 0.037 on a 256 pixel side is about 9.5 pixels.
        const float r = std::hypot((x + 0.5f) / kSide - 0.5f, (y + 0.5f) / kSide - 0.5f);
        if (r < radius) centre = std::max(centre, d);
        const bool corner = (x < 32 || x >= kSide - 32) && (y < 32 || y >= kSide - 32);
        if (corner) corners = std::max(corners, d);
      }
  }
};

TEST_F(DispersionV2CellTest, KeysReachTheFilterAndTheCornersFringeOutsideTheDisc) {
  auto cell = MakeCell(Entry(1.0f));
  EXPECT_FLOAT_EQ(cell->m_fDistFactor, 20.0f);
  EXPECT_FLOAT_EQ(cell->m_fRangeRadius, 0.037f);
  EXPECT_EQ(cell->m_nDirType, 2);
  ASSERT_NE(cell->m_pFilter, nullptr);
  // The filter takes a thousandth of the key: 20 becomes 0.02 here, as 50 becomes 0.05 in the
  // slider test below.
  EXPECT_FLOAT_EQ(cell->m_pFilter->m_fDistFactor, 0.02f);
  EXPECT_EQ(cell->m_pFilter->GetDefines(), "DIR_TYPE_INV_HOR");
  const FloatImage input = Checkerboard();
  float centre = 0.0f, corners = 0.0f;
  Changes(Render(*cell, input), input, 0.037f, centre, corners);
  EXPECT_LE(centre, 1e-3f);
  // The squares differ by 0.8, so a channel sampled across an edge passes 0.1 easily, while the
  // disc above may change only by rounding.
  EXPECT_GT(corners, 0.1f);
}

TEST_F(DispersionV2CellTest, FramesLeftAloneByDegreeAndFactor) {
  const FloatImage input = Checkerboard();
  {
    auto cell = MakeCell(Entry(0.005f));
    // Exact equality, because at this degree the frame must be left as it was; the zero factor
    // below gets a small tolerance instead.
    EXPECT_EQ(Render(*cell, input).pixels, input.pixels);
  }
  {
    lv_json entry = Entry(1.0f);
    entry["DistFactor"] = 0;
    auto cell = MakeCell(entry);
    EXPECT_LE(lvtest::MaxDifference(Render(*cell, input), input), 1e-3f);
  }
  {
    lv_json entry = Entry(1.0f);
    entry.erase("DegreeParam");
    // ReadCell is called directly, since MakeCell would report the expected failure of Initialize
    // as a test error.
    auto cell = ReadCell<EffectDispersionV2Cell>("DispersionV2", entry);
    EXPECT_FALSE(cell->Initialize());
    EXPECT_EQ(Render(*cell, input).pixels, input.pixels);
  }
}

TEST_F(DispersionV2CellTest, DirectionComboRebuildsTheFilterAndAFailedRebuildStopsTheCell) {
  lv_json entry = Entry(1.0f);
  // 3 lies outside the combo's values 0 to 2, so this type can come only from the JSON.
  entry["DirType"] = 3;
  auto cell = MakeCell(entry, true);
  EXPECT_EQ(cell->m_pFilter->GetDefines(), "");
  const FloatImage input = Checkerboard();
  const FloatImage three = Render(*cell, input);
  auto* combo = static_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "方向类型"));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->GetItems().size(), 3u);
  EXPECT_EQ(combo->GetItems()[2].strLabel, "水平反向");
  EXPECT_EQ(combo->GetItems()[2].strExtraText, "水平反向");
  combo->SelectIndex(0);
  Dispatch(combo);
  EXPECT_EQ(cell->m_nDirType, 0);
  EXPECT_TRUE(cell->m_bIsInit);
  // Type 3 acts as type 0.
  EXPECT_LE(lvtest::MaxDifference(Render(*cell, input), three), 1e-6f);
  // This address is only compared after the rebuild and not followed, as the old filter may be
  // gone by then.
  const EffectEngine::GLDispersionV2Filter* before = cell->m_pFilter.get();
  combo->SelectIndex(1);
  Dispatch(combo);
  EXPECT_NE(cell->m_pFilter.get(), before);
  EXPECT_EQ(cell->m_pFilter->GetDefines(), "DIR_TYPE_VER");
  EXPECT_GT(lvtest::MaxDifference(Render(*cell, input), three), 0.05f);
  // The sliders reach the cell and the filter.
  auto* factor = static_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "距离系数"));
  factor->SetValue(50.0f);
  Dispatch(factor);
  EXPECT_FLOAT_EQ(cell->m_fDistFactor, 50.0f);
  EXPECT_FLOAT_EQ(cell->m_pFilter->m_fDistFactor, 0.05f);
  auto* radius = static_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "作用半径"));
  radius->SetValue(0.2f);
  Dispatch(radius);
  EXPECT_FLOAT_EQ(cell->m_pFilter->m_fRangeRadius, 0.2f);
  // Without a context the rebuild fails: logged, the cell stops drawing.
  cell->m_pServiceContextRef = nullptr;
  lvtest::LogCapture log;
  combo->SelectIndex(2);
  Dispatch(combo);
  EXPECT_TRUE(log.Contains("EffectDispersionV2Cell::InitFilter:: return false."));
  EXPECT_FALSE(cell->m_bIsInit);
  EXPECT_EQ(cell->m_pFilter, nullptr);
  // With the context back in place, an unchanged frame can be put down to the cleared init flag
  // and the missing filter, not to the missing context.
  cell->m_pServiceContextRef = m_context.get();
  EXPECT_EQ(Render(*cell, input).pixels, input.pixels);
}

TEST_F(DispersionV2CellTest, WriteGivesTheThreeKeysThenTheBase) {
  auto cell = MakeCell(Entry(1.0f));
  lv_json json = lv_json::object();
  cell->Write(json, "");
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  // The names are not in alphabetical order, so this also relies on lv_json iterating in the order
  // of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"EffectName", "RangeRadius", "DistFactor", "DirType",
                                            "ForceDisableFBOFetch", "DegreeParam"}));
  // The type is checked apart from the value because a JSON 2.0 would compare equal to 2.
  EXPECT_TRUE(json.at("DirType").is_number_integer());
  EXPECT_EQ(json.at("DirType"), 2);
}

}  // namespace
