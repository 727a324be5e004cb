// The output of whole frames held against stored pictures, so that work on the frame path
// (kept buffers, fewer copies, shared downscales, reused face meshes) cannot change what a
// frame looks like. A skin-toned noisy frame of a fixed seed with 0, 1 or 3 template faces
// goes through the preview's texture and NV21 image forms and the capture's RGBA and NV21
// image forms, with no effect and with the foggy and moisturising cells at 0.6 and the
// facial smoothing cell; every output byte must lie within 1 level of its fixture.
//
// The renderers read a copy of the shipped resources whose default effect files hold no
// cell, so a change of the shipped defaults does not move the fixtures.
//
// LV_WRITE_FRAME_FIXTURES=1 writes the fixtures instead of comparing (run it on a tree whose
// output is the reference, then commit tests/render/fixtures/frame_output/).

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"
#include "Lucernova/ImageCodecs.h"
#include "Lucernova/PrismoraImage.h"
#include "Lucernova/PrismoraPreview.h"
#include <nlohmann/json.hpp>
#include "config/DebugConfig.h"
#include "core/FaceFeaturesImpl.h"
#include "service/face/ModelFace2D.h"
#include "support/DetectedFace.h"
#include "support/GLTestEnvironment.h"
#include "support/GLTextures.h"
#include "support/SmoothingMaterial.h"
#include "support/TemplateFace.h"

namespace Lucernova {
namespace {

const std::string kResources = LV_RESOURCES_DIR;
const std::string kFixtures = kResources + "/../tests/render/fixtures/frame_output/";

constexpr int kWidth = 160;
constexpr int kHeight = 112;

using lvtest::TemplateFacePoints;

bool WritingFixtures() {
  const char* value = std::getenv("LV_WRITE_FRAME_FIXTURES");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// The faces as a detector gives them for an upright frame: the 142 landmarks in the
// exported order, the forehead points after them.
FaceFeatures Faces(const std::vector<std::vector<IPoint_<float>>>& faces) {
  FaceFeatures record;
  record.setFaceCount(faces.size());
  for (size_t f = 0; f < faces.size(); ++f) lvtest::SetDetectedFace(record, f, faces[f]);
  record.setDetectionShape(kWidth, kHeight, 1);
  return record;
}

// Skin tones (red over green over blue, so the skin mask holds) on a horizontal ramp with a
// darker block, so that a shifted or mis-scaled reduced copy shows, plus noise of a fixed
// seed for the smoothing to remove.
Image SkinFrame() {
  Image image(kWidth, kHeight, Image::kImageFormat_RGBA, 1, kWidth * 4, 0, 0);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-20, 20);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      float g = 0.35f + 0.2f * x / kWidth;
      if (x >= 100 && x < 140 && y >= 20 && y < 60) g -= 0.08f;
      g += noise(random) / 255.0f;
      uint8_t* p = image.plane0 + y * image.stride0 + 4 * x;
      p[0] = static_cast<uint8_t>(std::lround((g + 0.25f) * 255.0f));
      p[1] = static_cast<uint8_t>(std::lround(g * 255.0f));
      p[2] = static_cast<uint8_t>(std::lround(g * 0.6f * 255.0f));
      p[3] = 255;
    }
  }
  return image;
}

// Full-range BT.601 NV21 of an RGBA frame, chroma from the 2 x 2 block's first pixel.
Image ToNV21(const Image& rgba) {
  Image nv21(kWidth, kHeight, Image::kImageFormat_NV21, 1);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = rgba.plane0 + y * rgba.stride0 + 4 * x;
      const float r = p[0], g = p[1], b = p[2];
      nv21.plane0[y * nv21.stride0 + x] =
          static_cast<uint8_t>(std::clamp(std::lround(0.299f * r + 0.587f * g + 0.114f * b), 0L, 255L));
      if (x % 2 == 0 && y % 2 == 0) {
        uint8_t* vu = nv21.plane1 + (y / 2) * nv21.stride1 + x;
        vu[0] = static_cast<uint8_t>(
            std::clamp(std::lround(0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f), 0L, 255L));
        vu[1] = static_cast<uint8_t>(
            std::clamp(std::lround(-0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f), 0L, 255L));
      }
    }
  }
  return nv21;
}

// The bytes of an output as one picture: RGBA as it is, NV21 as a grey picture of its
// luma rows followed by its chroma rows.
Image AsPicture(const Image& image) {
  if (image.format == Image::kImageFormat_RGBA) return image.clone();
  Image grey(kWidth, kHeight * 3 / 2, Image::kImageFormat_GRAY, 1, kWidth, 0, 0);
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(grey.plane0 + y * grey.stride0, image.plane0 + y * image.stride0, kWidth);
  }
  for (int y = 0; y < kHeight / 2; ++y) {
    std::memcpy(grey.plane0 + (kHeight + y) * grey.stride0, image.plane1 + y * image.stride1,
                kWidth);
  }
  return grey;
}

GLuint MakeRGBATexture(const uint8_t* pixels) {
  return lvtest::MakeRgbaTexture(kWidth, kHeight, pixels);
}

Image ReadRGBATexture(GLuint texture) {
  Image image(kWidth, kHeight, Image::kImageFormat_RGBA, 1, kWidth * 4, 0, 0);
  lvtest::ReadRgbaInto(texture, kWidth, kHeight, image.plane0);
  return image;
}

enum class Form { kPreviewTexture, kPreviewNV21, kCaptureRGBA, kCaptureNV21 };
enum class Effects { kNeutral, kSmoothing };

struct Case {
  Form form;
  Effects effects;
  int faces;  // 0, 1 or 3
};

std::string CaseName(const Case& c) {
  static const char* const forms[] = {"preview_texture", "preview_nv21", "capture_rgba",
                                      "capture_nv21"};
  return std::string(forms[static_cast<int>(c.form)]) +
         (c.effects == Effects::kNeutral ? "_neutral" : "_smoothing") + "_" +
         std::to_string(c.faces) + "faces";
}

// Where two pictures of the same size differ by more than `tolerance`, in words; empty
// when they agree.
std::string Differences(const Image& expected, const Image& actual, int tolerance) {
  if (expected.width != actual.width || expected.height != actual.height ||
      expected.format != actual.format) {
    return "the fixture is " + std::to_string(expected.width) + " x " +
           std::to_string(expected.height) + " of format " + std::to_string(expected.format) +
           ", the output " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
           " of format " + std::to_string(actual.format);
  }
  const int channels = expected.format == Image::kImageFormat_RGBA ? 4 : 1;
  long beyond = 0;
  int worst = 0, worstX = 0, worstY = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width * channels; ++x) {
      const int d = std::abs(expected.plane0[y * expected.stride0 + x] -
                             actual.plane0[y * actual.stride0 + x]);
      if (d <= tolerance) continue;
      ++beyond;
      if (d > worst) worst = d, worstX = x / channels, worstY = y;
    }
  }
  if (beyond == 0) return "";
  std::ostringstream text;
  text << beyond << " samples differ by more than " << tolerance << "; the largest, " << worst
       << ", at (" << worstX << ", " << worstY << ")";
  return text.str();
}

class FrameOutputFixtureTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_fixture_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    ASSERT_NO_FATAL_FAILURE(CopyResources());
    ASSERT_TRUE(lvtest::WriteSmoothingMaterial(m_strRoot + "face.png"));
    ASSERT_TRUE(WriteBeautyMap(m_strRoot + "beauty.png"));
    std::ofstream(m_strRoot + "cells.json")
        << R"({"Effects": [)"
        << R"({"EffectName": "RetouchFoggy", "Type": "Simple", "SampleInterval": 1.0,)"
        << R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}},)"
        << R"({"EffectName": "RetouchMoisturizing", "Type": "Simple", "BeautyMap": "beauty.png",)"
        << R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}},)"
        << R"({"EffectName": "FacialSmoothSimple", "Path": "face.png", "HighFreqFactor": 0.2,)"
        << R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}}]})";
    std::ofstream(m_strRoot + "packet.json")
        << R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "cells.json"}]})";
  }
  void TearDown() override {
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // The shipped resources under m_strResources, their default effects replaced by packets
  // of one cell that draws nothing.
  void CopyResources() {
    m_strResources = m_strRoot + "resources";
    std::filesystem::copy(kResources, m_strResources, std::filesystem::copy_options::recursive);
    std::ifstream in(m_strResources + "/lucernova_param.json");
    nlohmann::json param = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(param.is_object());
    param["PreviewDefaultEffectPath"] = "fixture_preview.json";
    param["CaptureDefaultEffectPath"] = "fixture_capture.json";
    std::ofstream(m_strResources + "/lucernova_param.json") << param.dump(2);
    for (const char* mode : {"Preview", "Capture"}) {
      const std::string name = std::string("fixture_") + (mode[0] == 'P' ? "preview" : "capture");
      std::ofstream(m_strResources + "/" + name + ".json")
          << R"({"Type": "Effect", "Lucernova": [{"Index": 0, "Mode": ")" << mode
          << R"(", "ConfigurePath": ")" << name << R"(_effects.json"}]})";
      std::ofstream(m_strResources + "/" + name + "_effects.json")
          << R"({"Effects": [{"EffectName": "NONE"}]})";
    }
  }

  // The moisturising cell's tone curve, 256 x 2: a lift of the mid tones by up to 20 levels.
  static bool WriteBeautyMap(const std::string& path) {
    Image map(256, 2, Image::kImageFormat_RGBA, 1, 256 * 4, 0, 0);
    for (int y = 0; y < 2; ++y) {
      for (int i = 0; i < 256; ++i) {
        const long v = std::clamp(std::lround(i + 20.0f * std::sin(3.14159265f * i / 255.0f)), 0L,
                                  255L);
        uint8_t* p = map.plane0 + y * map.stride0 + 4 * i;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
        p[3] = 255;
      }
    }
    return ImageCodecs::EncodeToFile(path.c_str(), map, ImageCodecs::kType_PNG, 0) == 1;
  }

  // The output of one frame of `c`.
  void Draw(const Case& c, Image& output) {
    const std::vector<std::vector<IPoint_<float>>> one = {TemplateFacePoints(56.0f, 36.0f, 48.0f)};
    const std::vector<std::vector<IPoint_<float>>> three = {
        TemplateFacePoints(8.0f, 34.0f, 40.0f), TemplateFacePoints(60.0f, 30.0f, 40.0f),
        TemplateFacePoints(112.0f, 38.0f, 40.0f)};
    const std::vector<std::vector<IPoint_<float>>> none;
    FaceFeatures faces = Faces(c.faces == 0 ? none : c.faces == 1 ? one : three);
    const Image rgba = SkinFrame();
    const bool nv21 = c.form == Form::kPreviewNV21 || c.form == Form::kCaptureNV21;
    Image input = nv21 ? ToNV21(rgba) : rgba.clone();
    output = nv21 ? Image(kWidth, kHeight, Image::kImageFormat_NV21, 1)
                  : Image(kWidth, kHeight, Image::kImageFormat_RGBA, 1, kWidth * 4, 0, 0);
    const std::string packet = m_strRoot + "packet.json";
    if (c.form == Form::kCaptureRGBA || c.form == Form::kCaptureNV21) {
      PrismoraImage capture;
      capture.SetResourcesPath(m_strResources.c_str());
      ASSERT_EQ(capture.Initialize(), 0);
      if (c.effects == Effects::kSmoothing) {
        ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_FaceRetouch, packet.c_str()), 0);
        capture.RefreshEffectConfig();
        ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.6f), 0);
      }
      ASSERT_EQ(capture.RunCaptureImage(&input, &output, &faces, nullptr), 0);
      capture.Release();
      return;
    }
    PrismoraPreview preview;
    preview.SetResourcesPath(m_strResources.c_str()).SetEnableStandaloneThread(false);
    ASSERT_EQ(preview.Initialize(), 0);
    if (c.effects == Effects::kSmoothing) {
      ASSERT_EQ(preview.LoadEffectConfig(kEffectIndex_FaceRetouch, packet.c_str()), 0);
      preview.RefreshEffectConfig();
      ASSERT_EQ(preview.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.6f), 0);
    }
    if (nv21) {
      ASSERT_EQ(preview.DrawTexture(&input, &output, &faces), 0);
    } else {
      const GLuint in = MakeRGBATexture(input.plane0);
      const GLuint out = MakeRGBATexture(nullptr);
      const int result = preview.DrawTexture(static_cast<int>(in), kTextureType_RGBA,
                                             static_cast<int>(out), kTextureType_RGBA, kWidth,
                                             kHeight, 1, &faces, nullptr);
      output = ReadRGBATexture(out);
      glDeleteTextures(1, &in);
      glDeleteTextures(1, &out);
      ASSERT_EQ(result, 0);
    }
    preview.Release();
  }

  std::string m_strRoot;
  std::string m_strResources;
};

TEST_F(FrameOutputFixtureTest, EveryFormKeepsItsOutputWithinOneLevelOfItsFixture) {
  std::vector<Case> cases;
  for (Form form : {Form::kPreviewTexture, Form::kPreviewNV21, Form::kCaptureRGBA,
                    Form::kCaptureNV21}) {
    cases.push_back({form, Effects::kNeutral, 0});
    for (int faces : {0, 1, 3}) cases.push_back({form, Effects::kSmoothing, faces});
  }
  ASSERT_FALSE(cases.empty());
  const bool writing = WritingFixtures();
  if (writing) std::filesystem::create_directories(kFixtures);
  for (const Case& c : cases) {
    const std::string name = CaseName(c);
    SCOPED_TRACE(name);
    Image output;
    ASSERT_NO_FATAL_FAILURE(Draw(c, output));
    const Image picture = AsPicture(output);
    const std::string path = kFixtures + name + ".png";
    if (writing) {
      ASSERT_EQ(ImageCodecs::EncodeToFile(path.c_str(), picture, ImageCodecs::kType_PNG, 0), 1)
          << path;
      continue;
    }
    const Image fixture = ImageCodecs::DecodeFromFile(path.c_str());
    ASSERT_GT(fixture.width, 0) << "no fixture at " << path;
    EXPECT_EQ(Differences(fixture, picture, 1), "");
  }
}

// The neutral texture frame is its input, and the smoothing shows against the neutral frame
// of every form, or the fixtures above would hold nothing of the cells.
TEST_F(FrameOutputFixtureTest, TheSmoothingFixturesDifferFromTheNeutralOnes) {
  if (WritingFixtures()) GTEST_SKIP() << "writing the fixtures";
  const Form forms[] = {Form::kPreviewTexture, Form::kPreviewNV21, Form::kCaptureRGBA,
                        Form::kCaptureNV21};
  ASSERT_GT(std::size(forms), 0u);
  const Image identity = ImageCodecs::DecodeFromFile(
      (kFixtures + CaseName({Form::kPreviewTexture, Effects::kNeutral, 0}) + ".png").c_str());
  EXPECT_EQ(Differences(identity, SkinFrame(), 0), "");
  for (Form form : forms) {
    const Image neutral = ImageCodecs::DecodeFromFile(
        (kFixtures + CaseName({form, Effects::kNeutral, 0}) + ".png").c_str());
    ASSERT_GT(neutral.width, 0);
    Image previous;
    for (int faces : {0, 1, 3}) {
      const std::string name = CaseName({form, Effects::kSmoothing, faces});
      SCOPED_TRACE(name);
      const Image smoothed = ImageCodecs::DecodeFromFile((kFixtures + name + ".png").c_str());
      ASSERT_GT(smoothed.width, 0);
      EXPECT_NE(Differences(neutral, smoothed, 2), "");
      // Each face count smooths other pixels than the one before.
      if (previous.width > 0) {
        EXPECT_NE(Differences(previous, smoothed, 2), "");
      }
      previous = smoothed;
    }
  }
}

}  // namespace
}  // namespace Lucernova
