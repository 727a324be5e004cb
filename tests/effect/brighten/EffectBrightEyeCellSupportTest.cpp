// What the two bright-eye cells share, run on each: a face under a hundredth of degree is not
// drawn, a mask buffer the pool cannot give ends the frame and goes back, and face parsing
// without its data skips the frame with a message.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/brighten/EffectBrightEyeCell.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/brighten/EffectBrightEyeV2Cell.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace {

using EffectEngine::EffectBrightEyeCell;
using EffectEngine::EffectBrightEyeV2Cell;
using lvtest::FloatImage;

// Same value as ANDROID_LOG_ERROR in the NDK's android/log.h, which is not included here.
constexpr int kAndroidLogError = 6;

// Each cell's effect name, the class its messages name, the mask buffers a frame takes and
// whether it holds none.
template <class Cell>
struct CellKind;

// The primary template is only declared, so a cell type added to BrightEyeCells without its own
// specialisation fails to compile.
template <>
struct CellKind<EffectBrightEyeCell> {
  static constexpr const char* kEffectName = "BrightEye";
  static constexpr const char* kLogName = "EffectBrightEyeCell";
  // Passed to SharedBuffersComeBack as the number of buffers one frame of this cell takes; it has
  // to change together with the pointers HoldsNoBuffer looks at.
  static constexpr int kMaskBuffers = 1;
  static bool HoldsNoBuffer(const EffectBrightEyeCell& cell) {
    return cell.m_pSharedFbo == nullptr;
  }
};

template <>
struct CellKind<EffectBrightEyeV2Cell> {
  static constexpr const char* kEffectName = "BrightEyeV2";
  static constexpr const char* kLogName = "EffectBrightEyeV2Cell";
  static constexpr int kMaskBuffers = 2;
  // Both pointers have to be null: a frame that gives back the eye mask but keeps the pupil mask
  // fails.
  static bool HoldsNoBuffer(const EffectBrightEyeV2Cell& cell) {
    return cell.m_pEyeMaskFbo == nullptr && cell.m_pPupilMaskFbo == nullptr;
  }
};

template <class Cell>
class BrightEyeCellsTest : public lvtest::SyntheticFaceTest {
 protected:
  using Kind = CellKind<Cell>;
  // The file names are the ones Make lists in "Paths", so the two have to be changed together.
  void SetUp() override {
    lvtest::SyntheticFaceTest::SetUp();
    WriteMaterial("left.png", 16, 16, lvtest::kWhiteMaterial);
    WriteMaterial("right.png", 12, 20, lvtest::kWhiteMaterial);
  }
  // Both arguments are pasted into the JSON as text. `extra` lands after the closed DegreeParam
  // object and so has to begin with a comma: ", \"RoiSize\": 70000" gives {"Paths": [...],
  // "DegreeParam": {"Default": 1.0}, "RoiSize": 70000}. The cell comes back read but not
  // initialised.
  std::unique_ptr<Cell> Make(const std::string& extra = std::string(),
                             const char* degree = "1.0") {
    return this->template ReadCell<Cell>(
        Kind::kEffectName,
        LVCore::lv_json::parse(std::string(R"({"Paths": ["left.png", "right.png"],
            "DegreeParam": {"Default": )") + degree + "}" + extra + "}"));
  }
};

using BrightEyeCells = ::testing::Types<EffectBrightEyeCell, EffectBrightEyeV2Cell>;
TYPED_TEST_SUITE(BrightEyeCellsTest, BrightEyeCells);

TYPED_TEST(BrightEyeCellsTest, ADegreeBelowOneHundredthIsNotDrawn) {
  struct Case {
    const char* degree;
    bool drawn;
  };
  // The limit itself is drawn: 0.01 has to copy pixels, while 0.009 just below it and 0 copy none.
  const std::vector<Case> cases = {{"0.009", false}, {"0.01", true}, {"0", false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degree);
    auto cell = this->Make("", c.degree);
    ASSERT_TRUE(cell->Initialize());
    this->UpdateFace();
    EXPECT_EQ(this->CopiedPixels(this->BackAfterRender(*cell)) > 0, c.drawn);
  }
}

TYPED_TEST(BrightEyeCellsTest, AMissingMaskBufferEndsRenderBeforeAnyFaceAndIsGivenBack) {
  using Kind = CellKind<TypeParam>;
  // Two sizes for which no mask buffer can be had: an empty one and one of 70000. Both have to end
  // in the same message and the same untouched frame.
  for (int roiSize : {0, 70000}) {
    SCOPED_TRACE(roiSize);
    auto cell = this->Make(", \"RoiSize\": " + std::to_string(roiSize));
    ASSERT_TRUE(cell->Initialize());
    this->UpdateFace();
    lvtest::LogCapture log;
    FloatImage front;
    FloatImage back;
    // The pool's balance is checked only for the real size; with 0 the frame is rendered directly
    // and only its results are checked.
    if (roiSize > 0) {
      EXPECT_TRUE(this->SharedBuffersComeBack(roiSize, Kind::kMaskBuffers, [&]() {
        back = this->BackAfterRender(*cell, &front);
      }));
    } else {
      back = this->BackAfterRender(*cell, &front);
    }
    EXPECT_EQ(this->CopiedPixels(back), 0);
    // Ending early must not damage the picture: the front image is still the painted frame, pixel
    // for pixel.
    EXPECT_EQ(front.pixels, this->PaintFrame().pixels);
    const std::string message =
        std::string(Kind::kLogName) + "::Render::AllocSharedBuffer return false.";
    // Other lines may be logged in the same frame, so entries with another text are passed over.
    // Tag and priority are checked on the matching ones, and the flag catches the case where none
    // matches.
    bool logged = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text != message) continue;
      logged = true;
      EXPECT_EQ(e.tag, "ServiceEngine");
      EXPECT_EQ(e.priority, kAndroidLogError);
    }
    EXPECT_TRUE(logged);
    EXPECT_TRUE(Kind::HoldsNoBuffer(*cell));
  }
}

TYPED_TEST(BrightEyeCellsTest, FaceParsingWithoutItsDataSkipsTheFrameWithAMessage) {
  using Kind = CellKind<TypeParam>;
  for (int maskType : {0, 1}) {
    SCOPED_TRACE(maskType);
    auto cell = this->Make(R"(, "FaceParsingOpt": {"Enable": true, "FaceParsingMaskType": )" +
                           std::to_string(maskType) + "}");
    ASSERT_TRUE(cell->Initialize());
    this->UpdateFace();
    // Capturing starts after Initialize and UpdateFace, so the message has to come from rendering
    // the frame.
    lvtest::LogCapture log;
    EXPECT_EQ(this->CopiedPixels(this->BackAfterRender(*cell)), 0);
    EXPECT_TRUE(log.Contains(std::string(Kind::kLogName) +
                             "::CheckData::FaceParsing Data is invalid."));
  }
  // Without a face there is nothing to say.
  auto cell = this->Make(R"(, "FaceParsingOpt": {"Enable": true})");
  ASSERT_TRUE(cell->Initialize());
  // The face is dropped after Initialize, so CheckData fails for want of a face and not for want
  // of a ready cell. It has to return false before it reaches the message about face parsing.
  this->m_context->GetFace2DService()->Reset();
  lvtest::LogCapture log;
  EXPECT_FALSE(cell->CheckData());
  EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
