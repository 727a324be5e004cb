/*
 * Feeds frames, input values, faces and effect parameters to a parameter log, prints it, and
 * compares the captured lines with literal text. A test starts a frame, records into the fixture's
 * log object and calls PrintBlock, which empties the capture, prints and returns the new texts;
 * PrintBody strips the framing lines from that result. Because whole strings are compared, column
 * padding and the comma and space that end each per-face value are part of what is fixed here.
 * Other tests cover what survives from one frame to the next, the cutting of long lines and the
 * log threshold.
 */
#include "config/EffectParamsLog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "config/log/LogFacade.h"
#include "support/LogCapture.h"

namespace {

constexpr int kErrorPriority = 6;

// GoogleTest builds a new fixture object for each test, so parameters recorded in one test cannot
// show up in another. The capture is declared before the log and so is constructed first and
// destroyed last.
class EffectParamsLogTest : public ::testing::Test {
 protected:
  // The texts of the block, after checking that every line went out as an SDK error.
  std::vector<std::string> PrintBlock() {
    // Drops lines left by an earlier print, so a test may call this repeatedly and still get just
    // the latest block.
    m_capture.Clear();
    m_log.Print();
    std::vector<std::string> texts;
    for (const lvtest::LogEntry& e : m_capture.Entries()) {
      // A non-fatal check is needed because the ASSERT macros cannot be used in a function that
      // returns a value. The streamed text tells which line failed.
      EXPECT_EQ(e.priority, kErrorPriority) << e.text;
      EXPECT_EQ(e.tag, "LucernovaSDK") << e.text;
      texts.push_back(e.text);
    }
    return texts;
  }
  // The lines between the start and the end line.
  std::vector<std::string> PrintBody() {
    std::vector<std::string> block = PrintBlock();
    EXPECT_GE(block.size(), 2u);
    // The check above does not stop the function. With fewer than two lines, begin() + 1 would lie
    // beyond end() - 1 and the range would be invalid.
    if (block.size() < 2) return {};
    return std::vector<std::string>(block.begin() + 1, block.end() - 1);
  }

  lvtest::LogCapture m_capture;
  LVCore::EffectParamsLog m_log;
};

TEST_F(EffectParamsLogTest, EmptyFramePrintsOnlyStartAndEndLines) {
  m_log.BeginFrame("frame_7");
  EXPECT_EQ(PrintBlock(), (std::vector<std::string>{"[params] start preview frame_7 params",
                                                   "[params] end preview frame_7 params"}));
  // Switching the mode without a new BeginFrame must change the wording of the next print while
  // the frame name stays.
  m_log.SetCaptureMode(true);
  EXPECT_EQ(PrintBlock(), (std::vector<std::string>{"[params] start capture frame_7 params",
                                                   "[params] end capture frame_7 params"}));
}

TEST_F(EffectParamsLogTest, BlockListsInputsThenFacesThenFaceParameters) {
  Lucernova::FaceFeatures faces;
  faces.setFaceCount(2);
  faces.setFaceID(0, 11);
  faces.setGender(0, 0.7f, 0.3f);
  // 24.6 is expected as 25, so cutting off the fraction, which gives 24, would fail.
  faces.setAge(0, 24.6f);
  faces.setFaceID(1, 12);
  faces.setGender(1, 0.1f, 0.9f);
  faces.setAge(1, 40.0f);

  m_log.BeginFrame("f");
  m_log.SetFaceFeatures(faces);
  // The inputs arrive as 10100, 1 and the parameters below as 200, 1, but both groups are expected
  // in ascending code order. Face id -1 means all faces and prints as Degree, while id 3 prints
  // under its own FaceID_ text.
  m_log.SetInputParams({{10100, 1.0f}, {1, 0.5f}});
  m_log.RecordParam(200, 3, 0.25f);
  m_log.RecordParam(1, -1, 0.5f);

  EXPECT_EQ(PrintBlock(), (std::vector<std::string>{
                              "[params] start preview f params",
                              "[params] input ParamFlag:     1, Value: 0.500",
                              "[params] input ParamFlag: 10100, Value: 1.000",
                              "[params] FaceFeature ID: 11, Gender: male, Age: 25",
                              "[params] FaceFeature ID: 12, Gender: female, Age: 40",
                              "[params] FaceRetouch            ParamFlag:     1, Degree: 0.500",
                              "[params] FaceLift               ParamFlag:   200, FaceID_3(0.250), ",
                              "[params] end preview f params",
                          }));
}

TEST_F(EffectParamsLogTest, GenderIsMaleOnlyForAStrictlyGreaterMaleScore) {
  Lucernova::FaceFeatures faces;
  faces.setFaceCount(3);
  faces.setFaceID(0, 1);
  // A tie counts as female; the next face needs just 0.51 against 0.5 to become male.
  faces.setGender(0, 0.5f, 0.5f);
  faces.setAge(0, 30.0f);
  faces.setFaceID(1, 2);
  faces.setGender(1, 0.51f, 0.5f);
  faces.setAge(1, 30.0f);
  faces.setFaceID(2, 3);  // no scores at all: both read back as -1

  m_log.BeginFrame("g");
  m_log.SetFaceFeatures(faces);
  EXPECT_EQ(PrintBody(), (std::vector<std::string>{
                             "[params] FaceFeature ID: 1, Gender: female, Age: 30",
                             "[params] FaceFeature ID: 2, Gender: male, Age: 30",
                             "[params] FaceFeature ID: 3, Gender: female, Age: -1",
                         }));
}

TEST_F(EffectParamsLogTest, FacesAreCopiedWhenSet) {
  Lucernova::FaceFeatures faces;
  faces.setFaceCount(1);
  faces.setFaceID(0, 4);
  faces.setAge(0, 20.0f);
  m_log.BeginFrame("c");
  m_log.SetFaceFeatures(faces);
  // These changes come after the set, so neither id 99 nor the two added faces may appear. Gender
  // was not set at all, which prints as female.
  faces.setFaceID(0, 99);
  faces.setFaceCount(3);
  EXPECT_EQ(PrintBody(),
            (std::vector<std::string>{"[params] FaceFeature ID: 4, Gender: female, Age: 20"}));
}

TEST_F(EffectParamsLogTest, FaceParameterValueTexts) {
  const struct {
    const char* what;
    std::vector<std::pair<int32_t, float>> records;  // (face id, value) under code 200
    const char* line;
  } cases[] = {
      {"all faces only", {{-1, 0.75f}}, "[params] FaceLift               ParamFlag:   200, Degree: 0.750"},
      {"one single face", {{5, 0.5f}}, "[params] FaceLift               ParamFlag:   200, FaceID_5(0.500), "},
      {"two faces in id order",
       {{7, 1.0f}, {3, 0.25f}},
       "[params] FaceLift               ParamFlag:   200, FaceID_3(0.250), FaceID_7(1.000), "},
      {"all faces hidden beside a face",
       {{-1, 0.9f}, {2, 0.1f}},
       "[params] FaceLift               ParamFlag:   200, FaceID_2(0.100), "},
      {"later value overwrites", {{-1, 0.9f}, {-1, 0.2f}}, "[params] FaceLift               ParamFlag:   200, Degree: 0.200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one log object, and BeginFrame alone would carry an all-faces value from one
    // case into the next.
    m_log.ResetFaceParams();
    m_log.BeginFrame("v");
    for (const auto& [face, value] : c.records) m_log.RecordParam(200, face, value);
    EXPECT_EQ(PrintBody(), (std::vector<std::string>{c.line}));
  }
}

TEST_F(EffectParamsLogTest, EffectNamesArePaddedAndMissingNamesLeaveBlanks) {
  m_log.BeginFrame("n");
  // Codes 3 and 229 have no name, and blanks fill the name column so that ParamFlag starts at the
  // same place in each line. Recording order is mixed to show the sorting again.
  for (int32_t code : {20000, 3, 229, 10}) m_log.RecordParam(code, -1, 1.0f);
  EXPECT_EQ(PrintBody(), (std::vector<std::string>{
                             "[params]                        ParamFlag:     3, Degree: 1.000",
                             "[params] SkinToneMapping        ParamFlag:    10, Degree: 1.000",
                             "[params]                        ParamFlag:   229, Degree: 1.000",
                             "[params] UniqueSlider           ParamFlag: 20000, Degree: 1.000",
                         }));
}

TEST_F(EffectParamsLogTest, BeginFrameKeepsOnlyAllFacesValues) {
  m_log.BeginFrame("a");
  m_log.RecordParam(1, -1, 0.5f);
  m_log.RecordParam(1, 5, 0.3f);
  m_log.RecordParam(200, 5, 0.4f);
  m_log.SetInputParams({{7, 2.0f}});
  // Starting the second frame must also drop input 7, which is why the expected block has no input
  // line.
  m_log.BeginFrame("b");
  // The face-5 values are gone; code 200 keeps an empty entry and so prints no value text.
  EXPECT_EQ(PrintBlock(), (std::vector<std::string>{
                              "[params] start preview b params",
                              "[params] FaceRetouch            ParamFlag:     1, Degree: 0.500",
                              "[params] FaceLift               ParamFlag:   200, ",
                              "[params] end preview b params",
                          }));
  // Unlike BeginFrame, this also removes the all-faces value of code 1 and the empty entry of code
  // 200.
  m_log.ResetFaceParams();
  EXPECT_TRUE(PrintBody().empty());
}

TEST_F(EffectParamsLogTest, InputParametersAreReplacedNotMerged) {
  m_log.BeginFrame("r");
  m_log.SetInputParams({{1, 0.5f}, {2, 0.5f}});
  m_log.SetInputParams({{3, 0.125f}});
  EXPECT_EQ(PrintBody(),
            (std::vector<std::string>{"[params] input ParamFlag:     3, Value: 0.125"}));
}

TEST_F(EffectParamsLogTest, LongFaceParameterLineIsCutAt511Characters) {
  m_log.BeginFrame("long");
  std::string full = "[params] FaceLift               ParamFlag:   200, ";
  // Each face adds 19 characters to a 50-character prefix, so 40 faces make 810. The cut at 511
  // leaves 461 characters of values: 24 whole entries, up to face 123, and then "FaceI".
  for (int32_t face = 100; face < 140; ++face) {
    m_log.RecordParam(200, face, 0.5f);
    full += "FaceID_" + std::to_string(face) + "(0.500), ";
  }
  // Without this, a shorter expected line would pass through substr whole and the comparison would
  // no longer prove any cutting.
  ASSERT_GT(full.size(), 511u);
  const std::vector<std::string> body = PrintBody();
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0], full.substr(0, 511));
}

TEST_F(EffectParamsLogTest, ExtremeInputValuesPrintWhole) {
  // The widest code and a 39-digit float stay far under the 255-character cut.
  m_log.BeginFrame("max");
  // 2147483648 does not fit an int, so the lowest value is written as a subtraction. The float is
  // 2 to the power 127, which is exactly representable, so all its printed digits are known.
  m_log.SetInputParams({{-2147483647 - 1, 0x1p127f}});
  EXPECT_EQ(PrintBody(), (std::vector<std::string>{
                             "[params] input ParamFlag: -2147483648, Value: "
                             "170141183460469231731687303715884105728.000"}));
}

TEST_F(EffectParamsLogTest, NothingIsLoggedAboveErrorThreshold) {
  m_log.BeginFrame("quiet");
  m_log.RecordParam(1, -1, 0.5f);
  // The level is global state, raised only after recording, so the silence checked below comes
  // from Print.
  LVCore::g_nLogLevel.store(LVCore::kLogFatal);
  m_capture.Clear();
  m_log.Print();
  EXPECT_TRUE(m_capture.Entries().empty());
}

}  // namespace
