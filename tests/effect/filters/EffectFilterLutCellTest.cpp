// The colour-lookup cells against a CPU model of the look-up (bilinear texel reads of the two
// blue slices around a colour, mixed by blue) on random frames: the layout follows the image
// size, the frame becomes mix(d, lut(d), opacity x degree x mask) for the whole frame, a
// segmentation mask, its inverse, a reference mask and a face-aligned material mask, with and
// without framebuffer fetch; keys, written files, controls and the logged failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/filters/EffectFilterLutDLMaskCell.h"
#include "effect/filters/EffectFilterLutMaterialMaskCell.h"
#include "effect/filters/EffectFilterLutNormalCell.h"
#include "effect/filters/EffectFilterLutRefMaskCell.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/SegmentMaskService.h"
#include "service/filter/GLImageInvertFilter.h"
#include "service/filter/GLNormalLutFilter.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/MakeupFaceTestSupport.h"
#include "tests/service/filter/LutFilterTestSupport.h"

namespace {

using EffectEngine::EffectBaseCell;
using EffectEngine::EffectFilterLutDLMaskCell;
using EffectEngine::EffectFilterLutMaterialMaskCell;
using EffectEngine::EffectFilterLutNormalCell;
using EffectEngine::EffectFilterLutRefMaskCell;
using LVCore::lv_json;
using lvtest::FloatImage;
using lvtest::LutLayout;
using lvtest::LutRgb;

constexpr float kLevel = 1.0f / 255.0f;
constexpr int kSide = 64;

// TintCell with a fixed ripple per cell, so that a read between the wrong texels or slices
// gives another colour than the model.
LutRgb RippledCell(float r, float g, float b) {
  LutRgb c = lvtest::TintCell(r, g, b);
  const int hash = static_cast<int>(r * 97.0f + g * 61.0f * 3.0f + b * 37.0f * 7.0f);
  for (int k = 0; k < 3; ++k) {
    c[k] = std::clamp(c[k] + 0.06f * static_cast<float>((hash + 5 * k) % 5 - 2) / 2.0f, 0.0f,
                      1.0f);
  }
  return c;
}

const LutLayout& LayoutOfSide(int width, int height) {
  for (const LutLayout& layout : lvtest::LutLayouts()) {
    if (layout.width == width && layout.height == height) return layout;
  }
  return lvtest::LutLayouts()[0];
}

// The per-pixel weight of the mask a cell draws through (1 where it has none).
using MaskWeight = std::function<float(int x, int y)>;

class LutCellTest : public lvtest::MakeupFaceTest {
 protected:
  // A look-up image of `layout` of RippledCell, saved as 8-bit PNG `name` in the test folder
  // (below `sub` when given); the image as the file holds it.
  FloatImage WriteLut(const std::string& name, const LutLayout& layout,
                      const std::string& sub = std::string()) {
    FloatImage lut = lvtest::MakeLutImage(layout, RippledCell);
    ServiceEngine::Image image(layout.width, layout.height, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < layout.height; ++y)
      for (int x = 0; x < layout.width; ++x)
        for (int c = 0; c < 4; ++c) {
          const long level = std::lround(lut.At(x, y, c) * 255.0f);
          image.m_pPlane[0][y * image.m_nStride[0] + 4 * x + c] = static_cast<uint8_t>(level);
          lut.At(x, y, c) = static_cast<float>(level) / 255.0f;
        }
    const std::string folder = sub.empty() ? m_dir.Path() : m_dir.Path() + "/" + sub;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(image.Save((folder + "/" + name).c_str()));
    return lut;
  }
  FloatImage WriteLut512(const std::string& name = "lut.png") {
    return WriteLut(name, LayoutOfSide(512, 512));
  }

  // An entry of `effectName` on "lut.png", opacity and degree as given (no degree parameter
  // for a negative degree).
  static lv_json Entry(const char* effectName, double opacity, double degree) {
    lv_json entry = {{"EffectName", effectName}, {"Path", "lut.png"}, {"Opacity", opacity}};
    if (degree >= 0.0) entry["DegreeParam"] = {{"ParamFlag", 300}, {"Default", degree}};
    return entry;
  }

  // The expected frame: each pixel mixed towards the model's colour by strength x weight,
  // alpha kept.
  static FloatImage Expected(const FloatImage& frame, const FloatImage& lut, const LutLayout& layout,
                             float strength, const MaskWeight& weight) {
    FloatImage out = frame;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        const LutRgb looked = lvtest::LutReference(lut, layout, lvtest::ColourAt(frame, x, y));
        const float w = strength * (weight ? weight(x, y) : 1.0f);
        for (int c = 0; c < 3; ++c) {
          out.At(x, y, c) = frame.At(x, y, c) + (looked[c] - frame.At(x, y, c)) * w;
        }
      }
    return out;
  }

  // A `width` x `height` one-channel mask set as segmentation output `index` for this frame:
  // a diagonal ramp with a dark block, so that sampling in the wrong place or orientation
  // shows. Its weight at frame pixel (x, y) of a kSide frame, read bilinearly.
  MaskWeight SetSegmentMask(int index, int width, int height) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height);
    FloatImage asImage(width, height);
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        uint8_t v = static_cast<uint8_t>((255 * (i + 2 * j)) / (width + 2 * height - 3));
        if (i < width / 4 && j < height / 3) v = 20;
        bytes[static_cast<std::size_t>(j) * width + i] = v;
        asImage.At(i, j, 0) = v / 255.0f;
      }
    EXPECT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(index, bytes.data(), width,
                                                                   height));
    return [asImage](int x, int y) {
      return lvtest::SampleBilinear(asImage, (x + 0.5f) / kSide, (y + 0.5f) / kSide, 0);
    };
  }

  template <class Cell>
  std::unique_ptr<Cell> Read(const lv_json& entry, bool controls = false) {
    return ReadCell<Cell>(entry.at("EffectName").get<std::string>().c_str(), entry, controls);
  }

  // One frame of `frame` through `cell`; the front afterwards.
  FloatImage Draw(EffectBaseCell& cell, const FloatImage& frame, bool* swapped = nullptr) {
    lvtest::TestFrame pair(m_context.get(), frame, frame);
    cell.Render(&pair.Pair());
    if (swapped != nullptr) *swapped = pair.Swapped();
    return pair.ReadFront();
  }

  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  FloatImage m_frame = lvtest::RandomByteImage(kSide, kSide, 84);
};

// Every labelled control of a cell, in order, as (label, key).
std::vector<std::pair<std::string, std::string>> Controls(const EffectBaseCell& cell) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& control : cell.m_vecParamControls) {
    out.emplace_back(control->GetLabel(), control->GetKeyName());
  }
  return out;
}

TEST_F(LutCellTest, TheLayoutFollowsTheLookUpImageSize) {
  struct Case {
    int width, height;
    int32_t layout;
  };
  const Case cases[] = {{512, 512, 1}, {64, 64, 0}, {256, 16, 2}, {1024, 32, 3}, {100, 100, 0}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // The material pool keeps a texture per path: one name per size.
    const std::string name = "lut" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
    if (c.width == 100) {
      WriteMaterial(name, 100, 100, lvtest::kWhiteMaterial);
    } else {
      WriteLut(name, LayoutOfSide(c.width, c.height));
    }
    lv_json normalEntry = Entry("FilterLutNormal", 100, 1);
    normalEntry["Path"] = name;
    auto normal = Read<EffectFilterLutNormalCell>(normalEntry);
    ASSERT_TRUE(normal->Initialize());
    EXPECT_EQ(normal->m_pLutFilter->m_nLutType, c.layout);
    lv_json masked = Entry("FilterLutDLMask", 100, 1);
    masked["Path"] = name;
    masked["MaskType"] = 1;
    auto dl = Read<EffectFilterLutDLMaskCell>(masked);
    ASSERT_TRUE(dl->Initialize());
    EXPECT_EQ(dl->m_pLutFilter->m_nLutType, c.layout);
  }
}

// The normal cell over the whole frame, each layout, with the copy and the fetch path.
TEST_F(LutCellTest, TheWholeFrameTakesTheLookUpColourAtOpacityTimesDegree) {
  const int sides[][2] = {{512, 512}, {64, 64}, {1024, 32}};
  for (bool fetch : {false, true}) {
    if (fetch) UseFetchContext();
    for (const auto& side : sides) {
      SCOPED_TRACE(std::to_string(side[0]) + (fetch ? " fetch" : " copy"));
      const LutLayout& layout = LayoutOfSide(side[0], side[1]);
      const FloatImage lut = WriteLut("lut" + std::to_string(side[0]) + ".png", layout);
      lv_json entry = Entry("FilterLutNormal", 80, 0.5);
      entry["Path"] = "lut" + std::to_string(side[0]) + ".png";
      auto cell = Read<EffectFilterLutNormalCell>(entry);
      ASSERT_TRUE(cell->Initialize());
      EXPECT_EQ(cell->m_pLutFilter->m_bUseFBOFetch, fetch);
      bool swapped = false;
      const FloatImage out = Draw(*cell, m_frame, &swapped);
      EXPECT_EQ(swapped, !fetch);
      const FloatImage expected = Expected(m_frame, lut, layout, 0.4f, nullptr);
      EXPECT_LE(lvtest::MaxDifference(out, expected, 0, 3), 2.0f * kLevel);
      // The look-up moves the frame: the test sees the mix, not the frame.
      EXPECT_GT(lvtest::MaxDifference(out, m_frame, 0, 2), 20.0f * kLevel);
    }
  }
}

TEST_F(LutCellTest, OpacityReadsAsAFractionWritesBackAsPercentAndNoneLeavesTheFrame) {
  WriteLut512();
  struct Case {
    double percent;
    float fraction;
    int written;
  };
  const Case cases[] = {{40, 0.4f, 40}, {12.5, 0.125f, 13}, {150, 1.5f, 150}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    auto cell = Read<EffectFilterLutNormalCell>(Entry("FilterLutNormal", c.percent, 1));
    EXPECT_FLOAT_EQ(cell->m_fOpacity, c.fraction);
    lv_json written;
    cell->Write(written);
    EXPECT_EQ(written.at("Opacity").get<int>(), c.written);
  }
  lv_json entry = Entry("FilterLutNormal", 0, 1);
  entry.erase("Opacity");
  auto cell = Read<EffectFilterLutNormalCell>(entry);
  EXPECT_EQ(cell->m_fOpacity, 0.0f);
  ASSERT_TRUE(cell->Initialize());
  EXPECT_EQ(lvtest::MaxDifference(Draw(*cell, m_frame), m_frame), 0.0f);
}

TEST_F(LutCellTest, AnEmptyPathNeverInitialisesAndOnlyTheNormalCellSaysSo) {
  WriteLut512();
  struct Case {
    const char* effectName;
    const char* line;  // null: no "Material Texture" line
  };
  const Case cases[] = {
      {"FilterLutNormal", "EffectFilterLutNormalCell::InitFilter::Material Texture is nullptr"},
      {"FilterLutDLMask", nullptr},
      {"FilterLutRefMask", nullptr},
      {"FilterLutMTMask", nullptr},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effectName);
    lv_json entry = Entry(c.effectName, 100, 1);
    entry["Path"] = "";
    entry["MaskType"] = 1;
    entry["MaskPath"] = "lut.png";
    std::unique_ptr<EffectBaseCell> cell;
    const std::string name = c.effectName;
    if (name == "FilterLutNormal") cell = Read<EffectFilterLutNormalCell>(entry);
    if (name == "FilterLutDLMask") cell = Read<EffectFilterLutDLMaskCell>(entry);
    if (name == "FilterLutRefMask") cell = Read<EffectFilterLutRefMaskCell>(entry);
    if (name == "FilterLutMTMask") cell = Read<EffectFilterLutMaterialMaskCell>(entry);
    ASSERT_NE(cell, nullptr);
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    EXPECT_FALSE(cell->Initialize());
    int lines = 0;
    for (const std::string& text : log.Texts()) {
      if (text.find("Material Texture is nullptr") != std::string::npos) {
        ++lines;
        if (c.line != nullptr) {
          EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
      }
    }
    EXPECT_EQ(lines, c.line != nullptr ? 2 : 0);
    EXPECT_EQ(lvtest::MaxDifference(Draw(*cell, m_frame), m_frame), 0.0f);
  }
}

TEST_F(LutCellTest, WithoutADegreeParameterTheCellInitialisesButNeverDraws) {
  WriteLut512();
  auto cell = Read<EffectFilterLutNormalCell>(Entry("FilterLutNormal", 100, -1));
  ASSERT_TRUE(cell->Initialize());
  bool swapped = true;
  EXPECT_EQ(lvtest::MaxDifference(Draw(*cell, m_frame, &swapped), m_frame), 0.0f);
  EXPECT_FALSE(swapped);
}

// Mask types 0 and 1 weight by the skin and HSV skin masks, 3 and 4 by their inverses made
// by an invert filter; masks of another size than the frame are read at the frame's
// normalised position.
TEST_F(LutCellTest, TheMaskTypeWeightsTheLookUpByItsMaskOrItsInverse) {
  const FloatImage lut = WriteLut512();
  const LutLayout& layout = LayoutOfSide(512, 512);
  struct Case {
    int32_t maskType;
    int segment;
    bool inverted;
  };
  const Case cases[] = {{0, 0, false}, {1, 17, false}, {3, 0, true}, {4, 17, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (bool fetch : {false, true}) {
    if (fetch) UseFetchContext();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.maskType) + (fetch ? " fetch" : " copy"));
      lv_json entry = Entry("FilterLutDLMask", 90, 1);
      entry["MaskType"] = c.maskType;
      auto cell = Read<EffectFilterLutDLMaskCell>(entry);
      ASSERT_TRUE(cell->Initialize());
      EXPECT_EQ(cell->m_pInvertFilter != nullptr, c.inverted);
      const MaskWeight mask = SetSegmentMask(c.segment, 32, 48);
      const MaskWeight weight = c.inverted ? MaskWeight([mask](int x, int y) {
        return 1.0f - mask(x, y);
      })
                                           : mask;
      const FloatImage out = Draw(*cell, m_frame);
      const FloatImage expected = Expected(m_frame, lut, layout, 0.9f, weight);
      EXPECT_LE(lvtest::MaxDifference(out, expected, 0, 3), 2.0f * kLevel);
      EXPECT_GT(lvtest::MaxDifference(out, m_frame, 0, 2), 20.0f * kLevel);
    }
  }
}

TEST_F(LutCellTest, AFrameWithoutItsMaskIsLoggedAndLeftAndTheNextOneIsDrawn) {
  const FloatImage lut = WriteLut512();
  lv_json entry = Entry("FilterLutDLMask", 100, 1);
  entry["MaskType"] = 1;
  auto cell = Read<EffectFilterLutDLMaskCell>(entry);
  ASSERT_TRUE(cell->Initialize());
  {
    lvtest::LogCapture log;
    bool swapped = true;
    EXPECT_EQ(lvtest::MaxDifference(Draw(*cell, m_frame, &swapped), m_frame), 0.0f);
    EXPECT_FALSE(swapped);
    EXPECT_TRUE(
        log.Contains("EffectFilterLutDLMaskCell::GetMaskTexture::hsv skin mask texture is nullptr"));
  }
  const MaskWeight weight = SetSegmentMask(17, kSide, kSide);
  EXPECT_LE(lvtest::MaxDifference(Draw(*cell, m_frame),
                                  Expected(m_frame, lut, LayoutOfSide(512, 512), 1.0f, weight), 0,
                                  3),
            2.0f * kLevel);

  // Without a mask type the cell says so at every InitFilter and never initialises.
  lv_json none = Entry("FilterLutDLMask", 100, 1);
  auto unset = Read<EffectFilterLutDLMaskCell>(none);
  lvtest::LogCapture log;
  EXPECT_FALSE(unset->Initialize());
  EXPECT_TRUE(log.Contains("EffectFilterLutDLMaskCell::InitFilter::m_nMaskType is kMaskType_None"));
  EXPECT_EQ(unset->m_pLutFilter, nullptr);
}

TEST_F(LutCellTest, TheReferenceCellLogsEachFrameUntilAMaskIsSetThenDrawsThroughIt) {
  const FloatImage lut = WriteLut512();
  auto cell = Read<EffectFilterLutRefMaskCell>(Entry("FilterLutRefMask", 100, 0.75));
  ASSERT_TRUE(cell->Initialize());
  {
    lvtest::LogCapture log;
    for (int frame = 0; frame < 2; ++frame) {
      EXPECT_EQ(lvtest::MaxDifference(Draw(*cell, m_frame), m_frame), 0.0f);
    }
    int lines = 0;
    for (const std::string& text : log.Texts()) {
      lines += text.find("EffectFilterLutRefMaskCell::Render::m_pRefMask is nullptr!") !=
                       std::string::npos
                   ? 1
                   : 0;
    }
    EXPECT_EQ(lines, 2);
  }
  // A reference mask of the frame's size: its red channel weights the look-up.
  const FloatImage reference = lvtest::RandomByteImage(kSide, kSide, 7);
  auto texture = lvtest::MakeByteTexture(reference);
  cell->SetRefMask(texture.get());
  const FloatImage out = Draw(*cell, m_frame);
  const FloatImage expected = Expected(m_frame, lut, LayoutOfSide(512, 512), 0.75f,
                                       [&](int x, int y) { return reference.At(x, y, 0); });
  EXPECT_LE(lvtest::MaxDifference(out, expected, 0, 3), 2.0f * kLevel);
  cell->SetRefMask(nullptr);
  EXPECT_EQ(lvtest::MaxDifference(Draw(*cell, m_frame), m_frame), 0.0f);
}

// "Path" in a sub-folder is written as its bare name and the look-up image is saved under it,
// pixel for pixel; the keys come in the cell's order.
TEST_F(LutCellTest, WriteSavesTheLookUpUnderItsBareNameAndWritesTheMaskType) {
  const FloatImage lut = WriteLut("warm.png", LayoutOfSide(512, 512), "luts");
  lv_json entry = Entry("FilterLutDLMask", 40, 1);
  entry["Path"] = "luts/warm.png";
  entry["MaskType"] = 4;
  auto cell = Read<EffectFilterLutDLMaskCell>(entry);
  ASSERT_TRUE(cell->Initialize());
  const std::string out = m_dir.Path() + "/export/";
  std::filesystem::create_directories(out);
  lv_json written;
  cell->Write(written, out);
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"EffectName", "Path",  "Opacity", "MaskType",
                                             "ForceDisableFBOFetch", "DegreeParam"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(written.at("EffectName"), "FilterLutDLMask");
  EXPECT_EQ(written.at("Path"), "warm.png");
  EXPECT_EQ(written.at("Opacity"), 40);
  EXPECT_EQ(written.at("MaskType"), 4);
  const ServiceEngine::Image saved(out + "warm.png", false);
  ASSERT_TRUE(saved.IsValid());
  ASSERT_EQ(saved.m_nWidth, 512);
  ASSERT_EQ(saved.m_nHeight, 512);
  int wrong = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      for (int c = 0; c < 3; ++c) {
        const int level = saved.m_pPlane[0][y * saved.m_nStride[0] + 4 * x + c];
        wrong += std::abs(level - std::lround(lut.At(x, y, c) * 255.0f)) > 0 ? 1 : 0;
      }
  EXPECT_EQ(wrong, 0);

  // A disabled cell writes nothing; without an output folder only the keys.
  lv_json keysOnly;
  cell->Write(keysOnly);
  EXPECT_EQ(keysOnly.at("Path"), "warm.png");
  cell->m_bEnable = false;
  lv_json nothing;
  cell->Write(nothing, out);
  EXPECT_TRUE(nothing.empty());
}

TEST_F(LutCellTest, ControlsComeInOrderAndAnEmptyPathKeepsTheLookUp) {
  WriteLut512();
  const std::vector<std::pair<std::string, std::string>> plain = {{"基准图", "LutMaterial"},
                                                                  {"透明度", "Opacity"}};
  for (const char* name : {"FilterLutNormal", "FilterLutRefMask"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<EffectBaseCell> cell;
    if (std::string(name) == "FilterLutNormal") {
      cell = Read<EffectFilterLutNormalCell>(Entry(name, 50, 1), true);
    } else {
      cell = Read<EffectFilterLutRefMaskCell>(Entry(name, 50, 1), true);
    }
    const auto controls = Controls(*cell);
    ASSERT_GE(controls.size(), plain.size());
    EXPECT_EQ(controls[0], plain[0]);
    EXPECT_EQ(controls[1], plain[1]);
  }

  WriteLut("other.png", LayoutOfSide(64, 64));
  lv_json entry = Entry("FilterLutDLMask", 50, 1);
  entry["MaskType"] = 1;
  auto cell = Read<EffectFilterLutDLMaskCell>(entry, true);
  ASSERT_TRUE(cell->Initialize());
  const auto controls = Controls(*cell);
  ASSERT_GE(controls.size(), 3u);
  EXPECT_EQ(controls[0], std::make_pair(std::string("基准图"), std::string("LutMaterial")));
  EXPECT_EQ(controls[1], std::make_pair(std::string("蒙版选项"), std::string("MaskType")));
  EXPECT_EQ(controls[2], std::make_pair(std::string("透明度"), std::string("Opacity")));
  for (const auto& control : cell->m_vecParamControls) EXPECT_EQ(control->GetParamFlag(), -1);
  auto* opacity = dynamic_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "透明度"));
  ASSERT_NE(opacity, nullptr);
  EXPECT_FLOAT_EQ(opacity->GetValue(), 0.5f);
  EXPECT_FLOAT_EQ(opacity->GetLowerBound(), 0.0f);
  EXPECT_FLOAT_EQ(opacity->GetUpperBound(), 1.0f);
  opacity->SetValue(0.25f);
  Dispatch(opacity);
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.25f);

  auto* path = dynamic_cast<EffectEngine::ParamPathControl*>(Control(*cell, "基准图"));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetPath(), m_dir.Path() + "/lut.png");
  ServiceEngine::GLTexture* before = cell->m_pLutTexture.get();
  auto* filter = cell->m_pLutFilter.get();
  path->SetPath("");
  Dispatch(path);
  EXPECT_EQ(cell->m_pLutTexture.get(), before);
  EXPECT_EQ(cell->m_pLutFilter.get(), filter);
  EXPECT_EQ(cell->m_strLutPath, m_dir.Path() + "/lut.png");
  EXPECT_TRUE(cell->m_bIsInit);

  // Another image rebuilds the filter for its layout; a missing one stops the cell, logged.
  path->SetPath(m_dir.Path() + "/other.png");
  Dispatch(path);
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_EQ(cell->m_pLutFilter->m_nLutType, 0);
  lvtest::LogCapture log;
  path->SetPath(m_dir.Path() + "/missing.png");
  Dispatch(path);
  EXPECT_FALSE(cell->m_bIsInit);
  EXPECT_TRUE(log.Contains("EffectFilterLutDLMaskCell::InitFilter::Material Texture is nullptr"));
}

// A change of the mask combo rebuilds the filter for the new channels, then declares the new
// mask's face data in place of the old.
TEST_F(LutCellTest, AMaskTypeChangeRebuildsTheFilterAndRedeclaresTheFaceData) {
  WriteLut512();
  lv_json entry = Entry("FilterLutDLMask", 100, 1);
  entry["MaskType"] = 1;
  auto cell = Read<EffectFilterLutDLMaskCell>(entry, true);
  ASSERT_TRUE(cell->Initialize());
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>{20});
  EXPECT_TRUE(cell->m_bIsRegistered);
  auto* combo = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->GetItems().size(), 22u);
  EXPECT_EQ(combo->GetCurrentValue(), 1);
  const auto* before = cell->m_pLutFilter.get();
  combo->SelectValue(9);
  Dispatch(combo);
  EXPECT_EQ(cell->m_nMaskType, 9);
  EXPECT_TRUE(cell->m_bIsInit);
  ASSERT_NE(cell->m_pLutFilter, nullptr);
  EXPECT_NE(cell->m_pLutFilter.get(), before);
  EXPECT_EQ(cell->m_pLutFilter->m_nMaskChannelType, 4);
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>{9});
  EXPECT_TRUE(cell->m_bIsRegistered);
  EXPECT_EQ(cell->m_pInvertFilter, nullptr);
  combo->SelectValue(3);
  Dispatch(combo);
  EXPECT_NE(cell->m_pInvertFilter, nullptr);
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>{19});
}

// --- the material-mask cell, on the synthetic face --------------------------------------------

class LutMaterialMaskCellTest : public LutCellTest {
 protected:
  void SetUp() override {
    LutCellTest::SetUp();
    WriteLut512();
    WriteMaterial("mask.png", 100, 150, lvtest::kWhiteMaterial);
  }
  static lv_json MaterialEntry() {
    lv_json entry = Entry("FilterLutMTMask", 100, 1);
    entry["MaskPath"] = "mask.png";
    entry["RoiRect"] = {0, 0, 1000, 1500};
    return entry;
  }
  // Two small faces side by side on the 256 x 256 frame (ids 1 and 2).
  void TwoFaces() {
    Place({0.1f, 0.0f, 70.0f, 120.0f});
    UpdateTwoFaces({0.1f, 0.0f, 186.0f, 120.0f});
  }
  ServiceEngine::Face2DInfo* Face(int i) { return m_context->GetFace2DService()->GetFace2DInfo(i); }
  static bool Inside(const LVCore::Rect_<float>& r, int x, int y) {
    return x + 1 > r.x && x < r.x + r.width && y + 1 > r.y && y < r.y + r.height;
  }
};

TEST_F(LutMaterialMaskCellTest, OnlyTheRectangleOfTheFaceWithADegreeChanges) {
  FloatImage results[2];
  const FloatImage frame = lvtest::RandomByteImage(256, 256, 3);
  for (int fetch = 0; fetch < 2; ++fetch) {
    SCOPED_TRACE(fetch);
    if (fetch == 1) UseFetchContext();
    auto cell = Read<EffectFilterLutMaterialMaskCell>(MaterialEntry());
    ASSERT_TRUE(cell->Initialize());
    ASSERT_EQ(cell->m_pLutFilter->m_bUseFBOFetch, fetch == 1);
    TwoFaces();
    cell->m_pDegreeParam->m_mapFaceDegree[2] = 0.0f;
    ASSERT_TRUE(cell->m_pMaterialInfo->CheckData(Face(0)));
    ASSERT_TRUE(cell->m_pMaterialInfo->CheckData(Face(1)));
    const LVCore::Rect_<float> rect = cell->m_pMaterialInfo->GetFaceRoiRect(Face(0));
    ASSERT_GT(rect.width, 10.0f);
    ASSERT_GT(rect.height, 10.0f);
    bool swapped = true;
    EXPECT_TRUE(SharedBuffersComeBack(400, 1, [&]() { results[fetch] = Draw(*cell, frame, &swapped); }));
    EXPECT_FALSE(swapped);
    int changed = 0, outside = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        bool moved = false;
        for (int c = 0; c < 4; ++c) moved = moved || results[fetch].At(x, y, c) != frame.At(x, y, c);
        if (!moved) continue;
        ++changed;
        outside += Inside(rect, x, y) ? 0 : 1;
      }
    EXPECT_GT(changed, 500);
    EXPECT_EQ(outside, 0);
    if (fetch == 1) continue;
    // Without fetch only the drawn face's rectangle, with the pair's copy margin of 2 pixels,
    // is copied from the front to the back.
    const LVCore::Rect_<float> grown{rect.x - 3.0f, rect.y - 3.0f, rect.width + 6.0f,
                                     rect.height + 6.0f};
    FloatImage back;
    RenderCell(*cell, frame, FloatImage(256, 256, 0.0f), nullptr, &back);
    int copiedInside = 0, copiedOutside = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        if (back.At(x, y, 3) == 0.0f) continue;
        copiedInside += Inside(rect, x, y) ? 1 : 0;
        copiedOutside += Inside(grown, x, y) ? 0 : 1;
      }
    EXPECT_GT(copiedInside, static_cast<int>(0.9f * rect.width * rect.height));
    EXPECT_EQ(copiedOutside, 0);
  }
  EXPECT_LE(lvtest::MaxDifference(results[0], results[1]), 1.0f * kLevel);

}

// Inside the warped white mask, away from its edge, the face takes the full look-up colour.
TEST_F(LutMaterialMaskCellTest, InsideTheMaskTheFaceTakesTheLookUpColour) {
  const FloatImage lut = WriteLut512();
  auto cell = Read<EffectFilterLutMaterialMaskCell>(MaterialEntry());
  ASSERT_TRUE(cell->Initialize());
  UpdateFace();
  const FloatImage frame = lvtest::RandomByteImage(256, 256, 5);
  const FloatImage out = Draw(*cell, frame);
  const FloatImage expected = Expected(frame, lut, LayoutOfSide(512, 512), 1.0f, nullptr);
  // The nose tip and the forehead centre lie well inside the face mesh.
  for (int point : {64, 0}) {
    const int x = static_cast<int>(m_points[point].x), y = static_cast<int>(m_points[point].y);
    SCOPED_TRACE(point);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(out.At(x, y, c), expected.At(x, y, c), 2.0f * kLevel) << c;
    }
  }
}

TEST_F(LutMaterialMaskCellTest, KeepSourceWriteCopiesTheMaskAndWritesTheConfiguredRoi) {
  lv_json entry = MaterialEntry();
  entry["RoiRect"] = {-50, 0, 1100, 1500};
  auto cell = Read<EffectFilterLutMaterialMaskCell>(entry, true);
  ASSERT_TRUE(cell->Initialize());
  const auto controls = Controls(*cell);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"基准图", "LutMaterial"}, {"素材路径", ""},     {"素材Roi框", ""},
      {"带脖子网格", "ContainNeck"}, {"保存原始数据", "SaveOrgData"}, {"模特图版本", ""},
      {"透明度", "Opacity"}};
  ASSERT_GE(controls.size(), expected.size());
  const std::vector<std::pair<std::string, std::string>> leading(
      controls.begin(), controls.begin() + static_cast<std::ptrdiff_t>(expected.size()));
  EXPECT_EQ(leading, expected);
  auto* keep = dynamic_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "保存原始数据"));
  ASSERT_NE(keep, nullptr);
  keep->SetValue(true);
  Dispatch(keep);
  const std::string out = m_dir.Path() + "/export/";
  std::filesystem::create_directories(out);
  lv_json written;
  cell->Write(written, out);
  EXPECT_EQ(written.at("Path"), "lut.png");
  EXPECT_EQ(written.at("MaskPath"), "mask.png");
  EXPECT_EQ(written.at("RoiRect"), (lv_json{-50, 0, 1100, 1500}));
  EXPECT_EQ(Bytes(out + "mask.png"), Bytes(m_dir.Path() + "/mask.png"));
  EXPECT_FALSE(Bytes(out + "lut.png").empty());
  EXPECT_EQ(written.at("Opacity"), 100);
  // The cell's keys follow the mask keys.
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> order = {"EffectName", "Path", "MaskPath", "RoiRect",
                                          "ModelVersion", "ContainNeck", "Opacity",
                                          "ForceDisableFBOFetch", "DegreeParam"};
  EXPECT_EQ(keys, order);
}

// Every Read makes a new mask record: mask keys absent from the second read take their
// defaults again, and the face data of the mask are declared.
TEST_F(LutMaterialMaskCellTest, EveryReadStartsANewMaskRecord) {
  lv_json entry = MaterialEntry();
  entry["ModelVersion"] = 2;
  auto cell = Read<EffectFilterLutMaterialMaskCell>(entry);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1}));
  lv_json first;
  cell->Write(first);
  EXPECT_EQ(first.at("ModelVersion"), 2);
  const auto* record = cell->m_pMaterialInfo.get();
  lv_json second = Entry("FilterLutMTMask", 100, 1);
  cell->Read(second, m_dir.Path() + "/");
  EXPECT_NE(cell->m_pMaterialInfo.get(), record);
  lv_json written;
  cell->Write(written);
  EXPECT_EQ(written.at("ModelVersion"), 1);
  EXPECT_EQ(written.at("MaskPath"), "");
  EXPECT_EQ(written.at("ContainNeck"), false);
  EXPECT_EQ(written.at("Path"), "lut.png");
}

}  // namespace
