// Numbers in effect files that their settings cannot hold: through the file parser, a cell
// entry with one is refused with the reader's type error (as a value of the wrong kind is),
// and every accepted entry, boundary values and held values included, writes back a file
// that reads to the same settings.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectPhaser.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"

namespace {

using EffectEngine::EffectBaseCell;
using LVCore::lv_json;

// The degree block every entry carries, so that the base keys are written too.
constexpr char kDegree[] = R"("DegreeParam": {"ParamFlag": 1, "Default": 0.5})";
constexpr char kPaths[] = R"("Paths": ["a.png", "b.png", "c.png"])";

// Whether `value` holds a null anywhere: what a non-finite float is written as.
bool HoldsNull(const lv_json& value) {
  if (value.is_null()) return true;
  if (value.is_structured()) {
    for (const lv_json& element : value) {
      if (HoldsNull(element)) return true;
    }
  }
  return false;
}

class EffectFileNumbersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_numbers_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    m_pContext = std::make_unique<ServiceEngine::ServiceContext>();
    m_pContext->GetPathService()->SetPath(m_strRoot, ServiceEngine::kPathTypeBuiltIn);
    m_phaser.SetServiceContext(m_pContext.get());
  }
  void TearDown() override {
    Free();
    m_phaser.m_pServiceContextRef = nullptr;
    m_pContext.reset();
    std::filesystem::remove_all(m_strRoot);
  }
  void Free() {
    for (EffectBaseCell* cell : m_cells) delete cell;
    m_cells.clear();
  }
  // Parses a file of the one entry; the cells it gives stay in m_cells.
  bool Parse(const std::string& entry) {
    Free();
    std::ofstream(m_strRoot + "effect.json") << R"({"Effects": [)" + entry + "]}";
    return m_phaser.FilePhaser("effect.json", m_cells);
  }
  // The written entry of the one cell parsed, or null when there is none.
  lv_json Written() {
    if (m_cells.size() != 1 || m_cells[0] == nullptr) return lv_json();
    lv_json json = lv_json::object();
    m_cells[0]->Write(json, "");
    return json;
  }

  std::string m_strRoot;
  std::unique_ptr<ServiceEngine::ServiceContext> m_pContext;
  EffectEngine::EffectPhaser m_phaser;
  std::vector<EffectBaseCell*> m_cells;
};

TEST_F(EffectFileNumbersTest, AnEntryWithANumberItsSettingCannotHoldIsRefused) {
  const std::string d = kDegree;
  const std::vector<std::string> entries = {
      // Rectangles of whole-face materials, truncated to int.
      R"({"EffectName": "FacialSmoothV2", )" + std::string(kPaths) +
          R"(, "RoiRects": [0, 0, 1e10, 0, 0, 0, 1, 1, 0, 0, 1, 1], )" + d + "}",
      R"({"EffectName": "Spotless", "RoiRect": [0, 0, 1e10, 0], )" + d + "}",
      R"({"EffectName": "RetouchHessian", "RoiRect": [-3e9, 0, 10, 10], )" + d + "}",
      R"({"EffectName": "Spotless", "ModelVersion": 2.5, )" + d + "}",
      // The degree block.
      R"({"EffectName": "NONE", "DegreeParam": {"Default": 1e39}})",
      R"({"EffectName": "NONE", "DegreeParam": {"MaleFactor": -1e39}})",
      R"({"EffectName": "NONE", "DegreeParam": {"NonLinearValueData": [0, 1e39]}})",
      R"({"EffectName": "NONE", "DegreeParam": {"ResDegreeClamp": [0, 1e39]}})",
      R"({"EffectName": "NONE", "DegreeParam": {"Range": [0, 1e39]}})",
      R"({"EffectName": "NONE", "DegreeParam": {"ParamFlag": 1e10}})",
      R"({"EffectName": "NONE", "DegreeParam": {"ParamFlag": 4.5}})",
      R"({"EffectName": "NONE", "DegreeParam": {"DegreeRule": 1e10}})",
      R"({"EffectName": "NONE", "DegreeParam": {"GlobalCoefTypeList": [1, 4294967296]}})",
      // Finite settings whose mapped degree overflows the float range.
      R"({"EffectName": "NONE", "DegreeParam": {"Default": 3e38, "Range": [0, 3e38]}})",
      // Float and integer keys of the cells.
      R"({"EffectName": "RetouchFoggy", "Type": "Simple", "VarDiffFactor": 1e39, )" + d + "}",
      R"({"EffectName": "RetouchSurface", "Type": "Simple", "ScaleOpt": {"Factor": 1e39}, )" + d +
          "}",
      R"({"EffectName": "RetouchSurface", "Type": "Simple",
          "ScaleOpt": {"EnableFixedSize": true, "FixedSize": [1e10, 4]}, )" +
          d + "}",
      R"({"EffectName": "Sharpness", "Threshold": 1e10, )" + d + "}",
      R"({"EffectName": "Sharpness", "Count": 2.5, )" + d + "}",
      R"({"EffectName": "EnhanceDetail", "TileCount": 1e10, )" + d + "}",
      R"({"EffectName": "RetouchHLFreq", "Type": "WithFace", "RoiSize": 1e10, )" + d + "}",
      R"({"EffectName": "Debug", "ShowOpt": -1e10, )" + d + "}",
  };
  ASSERT_FALSE(entries.empty());
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    EXPECT_THROW(Parse(entry), lv_json::type_error);
  }
}

TEST_F(EffectFileNumbersTest, WriteAfterReadOfAnAcceptedEntryReadsBackTheSameSettings) {
  const std::string d = kDegree;
  const std::vector<std::string> entries = {
      R"({"EffectName": "FacialSmoothV2", )" + std::string(kPaths) +
          R"(, "RoiRects": [10.9, -0.5, 100.2, 50.7, 0, 0, 2147483647, 1, -2e9, 0, 1, 1], )" + d +
          "}",
      R"({"EffectName": "Spotless", "RoiRect": [10.9, -0.5, 100.2, 50.7], "ScaleFactor": 0.5, )" +
          d + "}",
      R"({"EffectName": "NONE", "DegreeParam": {"ParamFlag": -1, "Default": 3.4028234663852886e38,
          "DegreeRule": 0}})",
      R"({"EffectName": "NONE", "DegreeParam": {"ParamFlag": 4.0, "Default": 0.3,
          "DegreeRule": 2.7, "NonLinearUIData": [0, 1], "NonLinearValueData": [-1e38, 1e38],
          "MaleFactor": 3e38, "ResDegreeClamp": [-3e38, 3e38], "GlobalCoefTypeList": [1]}})",
      R"({"EffectName": "RetouchFoggy", "Type": "Simple", "VarDiffFactor": 3e38, )" + d + "}",
      // Held on read: a processing factor outside (0, 1], sharpness levels beyond their range.
      R"({"EffectName": "RetouchSurface", "Type": "Simple", "ScaleOpt": {"Factor": 500}, )" + d +
          "}",
      R"({"EffectName": "RetouchSurface", "Type": "Simple",
          "ScaleOpt": {"EnableFixedSize": true, "FixedSize": [4000, 9000]}, )" +
          d + "}",
      R"({"EffectName": "Sharpness", "Threshold": 2147483647, "Count": -2147483648,
          "ScaleFactor": 1000000, )" +
          d + "}",
      R"({"EffectName": "EnhanceDetail", "ScaleFactor": 500, )" + d + "}",
  };
  ASSERT_FALSE(entries.empty());
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    ASSERT_TRUE(Parse(entry));
    const lv_json first = Written();
    ASSERT_FALSE(first.is_null()) << "no cell";
    EXPECT_FALSE(HoldsNull(first)) << first.dump();
    // A plain cell writes only the base keys; its name goes back for the second read.
    lv_json again = first;
    if (!again.contains("EffectName")) again["EffectName"] = lv_json::parse(entry)["EffectName"];
    ASSERT_TRUE(Parse(again.dump()));
    EXPECT_EQ(Written(), first);
  }
}

}  // namespace
