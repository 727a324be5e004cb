// Where the facial smoothing of the exported renderers lands. Faces of the built-in face
// template are passed as a camera app passes a detector's result: in pixels of the frame as
// it is stored (EXIF orientation 1, 6 or 8), rows top down, the 142 landmarks in the
// record's exported order with the 52 forehead points after them. The effect file holds
// one "FacialSmoothSimple" cell whose material covers part of the template's face; every
// change must lie on the faces as the viewer sees them and where the material lands on
// them, and every face's cheeks and nose must be smoothed, in the preview's texture and
// image forms and the capture's image and texture forms.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"
#include "Lucernova/ImageCodecs.h"
#include "Lucernova/PrismoraImage.h"
#include "Lucernova/PrismoraPreview.h"
#include "config/DebugConfig.h"
#include "core/FaceFeaturesImpl.h"
#include "service/face/ModelFace2D.h"
#include "support/DetectedFace.h"
#include "support/GLTestEnvironment.h"
#include "support/GLTextures.h"
#include "support/NeutralResources.h"
#include "support/TemplateFace.h"

namespace Lucernova {
namespace {

// Neutral defaults: only the cell of this test draws on the faces.
const std::string& kResources = lvtest::NeutralResources();

struct Box {
  float x0, y0, x1, y1;
  bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  float Width() const { return x1 - x0; }
  float Height() const { return y1 - y0; }
};

// The bounding box of the template's 142 face points on its canvas.
Box TemplateFaceBox(const LVCore::Vector2* points) {
  Box box{1e9f, 1e9f, -1e9f, -1e9f};
  for (int i = 0; i < 142; ++i) {
    box.x0 = std::min(box.x0, points[i].x), box.x1 = std::max(box.x1, points[i].x);
    box.y0 = std::min(box.y0, points[i].y), box.y1 = std::max(box.y1, points[i].y);
  }
  return box;
}

// The template canvas region the test material paints white: the ellipse inscribed in the
// face points' box, below the brows and without the image-left fifth, so that a face drawn
// upside down or mirrored puts its changes outside it.
bool InMaterial(float x, float y) {
  static const Box face = TemplateFaceBox(lvtest::FaceTemplate().GetLandmarksPixels());
  static const float browBottom = [] {
    const LVCore::Vector2* points = lvtest::FaceTemplate().GetLandmarksPixels();
    float bottom = -1e9f;
    for (int i = 0; i < 18; ++i) bottom = std::max(bottom, points[i].y);
    return bottom;
  }();
  const float dx = (x - (face.x0 + face.x1) * 0.5f) / (face.Width() * 0.5f);
  const float dy = (y - (face.y0 + face.y1) * 0.5f) / (face.Height() * 0.5f);
  return dx * dx + dy * dy <= 1.0f && y >= browBottom && x >= face.x0 + 0.2f * face.Width();
}

// One face as the viewer sees it, in upright frame pixels.
struct UprightFace {
  std::vector<IPoint_<float>> points;  // the template's 194 points, in the template's order
  Box box;                             // of the 142 face points
  float scale = 1.0f;                  // frame pixels per template canvas pixel
  Box cheeks;  // below the eyes, above the upper lip, between the eyes' outer corners
};

// The template's face scaled so that its face points span `width` pixels, their box's top
// left corner at (left, top).
UprightFace TemplateFace(float left, float top, float width) {
  const LVCore::Vector2* pixels = lvtest::FaceTemplate().GetLandmarksPixels();
  const Box canvas = TemplateFaceBox(pixels);
  const float s = width / canvas.Width();
  UprightFace face;
  face.points = lvtest::TemplateFacePoints(left, top, width);
  face.box = {left, top, left + canvas.Width() * s, top + canvas.Height() * s};
  face.scale = s;
  // Eye contours 18-25 and 36-43, upper lip 73-83.
  float eyeBottom = -1e9f, eyeLeft = 1e9f, eyeRight = -1e9f, lipTop = 1e9f;
  for (int i : {18, 19, 20, 21, 22, 23, 24, 25, 36, 37, 38, 39, 40, 41, 42, 43}) {
    const IPoint_<float>& p = face.points[static_cast<size_t>(i)];
    eyeBottom = std::max(eyeBottom, p.y);
    eyeLeft = std::min(eyeLeft, p.x);
    eyeRight = std::max(eyeRight, p.x);
  }
  for (int i = 73; i <= 83; ++i) lipTop = std::min(lipTop, face.points[static_cast<size_t>(i)].y);
  const float margin = 0.15f * (lipTop - eyeBottom);
  face.cheeks = {eyeLeft, eyeBottom + margin, eyeRight, lipTop - margin};
  return face;
}

// Where upright pixel (x, y) of an upright width x height frame lies in the frame as stored
// with EXIF orientation 1, 6 (shown turned clockwise) or 8 (shown turned anticlockwise),
// and back.
IPoint_<float> ToStored(float x, float y, int width, int height, int orientation) {
  if (orientation == 6) return IPoint_<float>(y, width - 1 - x);
  if (orientation == 8) return IPoint_<float>(height - 1 - y, x);
  return IPoint_<float>(x, y);
}
IPoint_<float> ToUpright(float x, float y, int width, int height, int orientation) {
  if (orientation == 6) return IPoint_<float>(width - 1 - y, x);
  if (orientation == 8) return IPoint_<float>(y, height - 1 - x);
  return IPoint_<float>(x, y);
}

// The faces in the stored frame's pixels, as a detector that ran on the stored frame gives
// them.
FaceFeatures StoredFaces(const std::vector<UprightFace>& faces, int width, int height,
                         int orientation) {
  FaceFeatures record;
  record.setFaceCount(faces.size());
  for (size_t f = 0; f < faces.size(); ++f) {
    std::vector<IPoint_<float>> stored;
    for (const IPoint_<float>& p : faces[f].points) {
      stored.push_back(ToStored(p.x, p.y, width, height, orientation));
    }
    lvtest::SetDetectedFace(record, f, stored);
  }
  const bool swaps = orientation > 4;
  record.setDetectionShape(swaps ? height : width, swaps ? width : height, orientation);
  return record;
}

// Skin-coloured noise (red over green over blue, so the skin mask holds everywhere) of an
// upright width x height frame, stored with `orientation`.
Image StoredSkinNoise(int width, int height, int orientation, uint32_t seed) {
  const bool swaps = orientation > 4;
  const int sw = swaps ? height : width;
  const int sh = swaps ? width : height;
  Image image(sw, sh, Image::kImageFormat_RGBA, orientation, sw * 4, 0, 0);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const IPoint_<float> s = ToStored(static_cast<float>(x), static_cast<float>(y), width,
                                        height, orientation);
      uint8_t* p = image.plane0 + static_cast<int>(s.y) * image.stride0 + 4 * static_cast<int>(s.x);
      const float g = value(random) / 255.0f * 0.3f + 0.3f;
      p[0] = static_cast<uint8_t>(std::lround((g + 0.25f) * 255.0f));
      p[1] = static_cast<uint8_t>(std::lround(g * 255.0f));
      p[2] = static_cast<uint8_t>(std::lround(g * 0.6f * 255.0f));
      p[3] = 255;
    }
  }
  return image;
}

// Row 0 of the texture is row 0 of the image, as the upload put it.
Image ReadRGBATexture(GLuint texture, int width, int height, int orientation) {
  Image image(width, height, Image::kImageFormat_RGBA, orientation, width * 4, 0, 0);
  lvtest::ReadRgbaInto(texture, width, height, image.plane0);
  return image;
}

// Whether upright pixel (x, y) lies on the material as the face maps it, within the
// material's filtered edge (one texel, 10 canvas pixels) and a pixel and a half of the frame.
bool NearMaterial(const UprightFace& face, float x, float y) {
  static const Box canvas = TemplateFaceBox(lvtest::FaceTemplate().GetLandmarksPixels());
  const float cx = canvas.x0 + (x - face.box.x0) / face.scale;
  const float cy = canvas.y0 + (y - face.box.y0) / face.scale;
  const float tolerance = 15.0f + 1.5f / face.scale;
  for (float dy : {-tolerance, 0.0f, tolerance}) {
    for (float dx : {-tolerance, 0.0f, tolerance}) {
      if (InMaterial(cx + dx, cy + dy)) return true;
    }
  }
  return false;
}

// The changes between two stored frames, seen upright.
struct Placement {
  int changed = 0;
  int onFaces = 0;                // inside a face's grown box
  int onMaterial = 0;             // where the material lands on a face, give or take its edge
  std::vector<float> cheekShare;  // per face: the share of its cheek box that changed
};

Placement Measure(const Image& base, const Image& out, const std::vector<UprightFace>& faces,
                  int width, int height, int orientation) {
  Placement m;
  std::vector<Box> grown;
  for (const UprightFace& f : faces) {
    const float bw = f.box.Width(), bh = f.box.Height();
    grown.push_back({f.box.x0 - 0.1f * bw, f.box.y0 - 0.1f * bh - 0.35f * bh,
                     f.box.x1 + 0.1f * bw, f.box.y1 + 0.1f * bh});
  }
  std::vector<int> cheekChanged(faces.size(), 0), cheekTotal(faces.size(), 0);
  for (int y = 0; y < base.height; ++y) {
    for (int x = 0; x < base.width; ++x) {
      const uint8_t* a = base.plane0 + y * base.stride0 + 4 * x;
      const uint8_t* b = out.plane0 + y * out.stride0 + 4 * x;
      bool changed = false;
      for (int c = 0; c < 3; ++c) changed = changed || std::abs(a[c] - b[c]) > 2;
      const IPoint_<float> u =
          ToUpright(static_cast<float>(x), static_cast<float>(y), width, height, orientation);
      for (size_t f = 0; f < faces.size(); ++f) {
        if (!faces[f].cheeks.Contains(u.x, u.y)) continue;
        ++cheekTotal[f];
        if (changed) ++cheekChanged[f];
      }
      if (!changed) continue;
      ++m.changed;
      if (std::any_of(grown.begin(), grown.end(),
                      [&](const Box& g) { return g.Contains(u.x, u.y); })) {
        ++m.onFaces;
      }
      if (std::any_of(faces.begin(), faces.end(),
                      [&](const UprightFace& f) { return NearMaterial(f, u.x, u.y); })) {
        ++m.onMaterial;
      }
    }
  }
  for (size_t f = 0; f < faces.size(); ++f) {
    m.cheekShare.push_back(cheekTotal[f] > 0 ? static_cast<float>(cheekChanged[f]) / cheekTotal[f]
                                             : 0.0f);
  }
  return m;
}

enum class Form {
  kPreviewTexture,
  kPreviewImage,
  kPreviewImageToTexture,
  kCaptureImage,
  kCaptureInPlace,
  kCaptureTexture
};

const char* FormName(Form form) {
  switch (form) {
    case Form::kPreviewTexture: return "preview texture";
    case Form::kPreviewImage: return "preview image";
    case Form::kPreviewImageToTexture: return "preview image to texture";
    case Form::kCaptureImage: return "capture image";
    case Form::kCaptureInPlace: return "capture in place";
    case Form::kCaptureTexture: return "capture texture";
  }
  return "";
}

class FacePlacementTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_faces_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    ASSERT_TRUE(WriteFaceMaterial(m_strRoot + "face.png"));
    std::ofstream(m_strRoot + "cells.json")
        << R"({"Effects": [{"EffectName": "FacialSmoothSimple", "Path": "face.png",)"
        << R"( "HighFreqFactor": 0.2, "DegreeParam": {"ParamFlag": 1, "Default": 0}}]})";
    std::ofstream(m_strRoot + "packet.json")
        << R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "cells.json"}]})";
  }
  void TearDown() override {
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // The material: one pixel for 10 x 10 canvas pixels, white where InMaterial holds at
  // its centre, black elsewhere.
  static bool WriteFaceMaterial(const std::string& path) {
    const int w = static_cast<int>(ServiceEngine::ModelFace2D::kCanvasWidth / 10.0f);
    const int h = static_cast<int>(ServiceEngine::ModelFace2D::kCanvasHeight / 10.0f);
    Image material(w, h, Image::kImageFormat_RGBA, 1, w * 4, 0, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t v = InMaterial((x + 0.5f) * 10.0f, (y + 0.5f) * 10.0f) ? 255 : 0;
        uint8_t* p = material.plane0 + y * material.stride0 + 4 * x;
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
    }
    return ImageCodecs::EncodeToFile(path.c_str(), material, ImageCodecs::kType_PNG, 0) == 1;
  }

  // The frame drawn by `form` with the faces, and the same frame drawn without faces.
  void Draw(Form form, const Image& stored, FaceFeatures& faces, Image& withFaces,
            Image& withoutFaces) {
    const int w = stored.width, h = stored.height, o = stored.orientation;
    FaceFeatures none;
    Image input = stored.clone();
    auto packed = [&] { return Image(w, h, Image::kImageFormat_RGBA, o, w * 4, 0, 0); };
    withoutFaces = packed();
    withFaces = packed();
    PrismoraPreview preview;
    PrismoraImage capture;
    if (form == Form::kCaptureImage || form == Form::kCaptureInPlace ||
        form == Form::kCaptureTexture) {
      capture.SetResourcesPath(kResources.c_str());
      ASSERT_EQ(capture.Initialize(), 0);
      ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_FaceRetouch, Packet().c_str()), 0);
      capture.RefreshEffectConfig();
      ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_FaceRetouch, 1.0f), 0);
    } else {
      preview.SetResourcesPath(kResources.c_str()).SetEnableStandaloneThread(false);
      ASSERT_EQ(preview.Initialize(), 0);
      ASSERT_EQ(preview.LoadEffectConfig(kEffectIndex_FaceRetouch, Packet().c_str()), 0);
      preview.RefreshEffectConfig();
      ASSERT_EQ(preview.SetEffectParamsValue(kParameterFlag_FaceRetouch, 1.0f), 0);
    }
    const GLuint in = lvtest::MakeRgbaTexture(w, h, stored.plane0);
    const GLuint out = lvtest::MakeRgbaTexture(w, h, nullptr);
    const int inTexture = static_cast<int>(in), outTexture = static_cast<int>(out);
    // The texture forms read the output texture back into `result`.
    auto readBack = [&](int code, Image& result) {
      result = ReadRGBATexture(out, w, h, o);
      return code;
    };
    std::function<int(FaceFeatures*, Image&)> draw;
    switch (form) {
      case Form::kPreviewTexture:
        draw = [&](FaceFeatures* record, Image& result) {
          return readBack(preview.DrawTexture(inTexture, kTextureType_RGBA, outTexture,
                                              kTextureType_RGBA, w, h, o, record, nullptr),
                          result);
        };
        break;
      case Form::kPreviewImage:
        draw = [&](FaceFeatures* record, Image& result) {
          return preview.DrawTexture(&input, &result, record);
        };
        break;
      case Form::kPreviewImageToTexture:
        draw = [&](FaceFeatures* record, Image& result) {
          return readBack(preview.DrawTexture(&input, outTexture, kTextureType_RGBA, record),
                          result);
        };
        break;
      case Form::kCaptureImage:
        draw = [&](FaceFeatures* record, Image& result) {
          return capture.RunCaptureImage(&input, &result, record, nullptr);
        };
        break;
      case Form::kCaptureInPlace:
        draw = [&](FaceFeatures* record, Image& result) {
          stored.copyTo(result);
          return capture.RunCaptureImage(&result, record, nullptr);
        };
        break;
      case Form::kCaptureTexture:
        draw = [&](FaceFeatures* record, Image& result) {
          return readBack(capture.RunCaptureImage(inTexture, kTextureType_RGBA, outTexture,
                                                  kTextureType_RGBA, w, h, o, record, nullptr),
                          result);
        };
        break;
    }
    const int noFaces = draw(&none, withoutFaces);
    const int drawn = draw(&faces, withFaces);
    glDeleteTextures(1, &in);
    glDeleteTextures(1, &out);
    ASSERT_EQ(noFaces, 0);
    ASSERT_EQ(drawn, 0);
  }

  // Draws the faces on an upright width x height frame stored with `orientation` and checks
  // where the changes lie.
  void ExpectOnFaces(Form form, int width, int height, int orientation,
                     const std::vector<UprightFace>& faces) {
    const Image stored = StoredSkinNoise(width, height, orientation, 5);
    FaceFeatures record = StoredFaces(faces, width, height, orientation);
    Image withFaces, withoutFaces;
    ASSERT_NO_FATAL_FAILURE(Draw(form, stored, record, withFaces, withoutFaces));
    const Placement m = Measure(withoutFaces, withFaces, faces, width, height, orientation);
    ASSERT_GT(m.changed, 0);
    EXPECT_GE(static_cast<double>(m.onFaces) / m.changed, 0.95)
        << m.onFaces << " of " << m.changed << " changed pixels on the faces";
    EXPECT_GE(static_cast<double>(m.onMaterial) / m.changed, 0.95)
        << m.onMaterial << " of " << m.changed << " changed pixels where the material lands";
    for (size_t f = 0; f < faces.size(); ++f) {
      EXPECT_GE(m.cheekShare[f], 0.5f) << "cheeks of face " << f;
    }
  }

  std::string Packet() const { return m_strRoot + "packet.json"; }

  std::string m_strRoot;
};

TEST_F(FacePlacementTest, EveryFormSmoothsTheFacesWhereTheyAreInEveryOrientation) {
  constexpr int kWidth = 256;
  constexpr int kHeight = 144;
  const std::vector<UprightFace> one = {TemplateFace(88.0f, 50.0f, 80.0f)};
  const std::vector<UprightFace> three = {TemplateFace(12.0f, 48.0f, 56.0f),
                                          TemplateFace(100.0f, 44.0f, 56.0f),
                                          TemplateFace(188.0f, 52.0f, 56.0f)};
  const Form forms[] = {Form::kPreviewTexture, Form::kPreviewImage,
                        Form::kPreviewImageToTexture, Form::kCaptureImage,
                        Form::kCaptureInPlace, Form::kCaptureTexture};
  const int orientations[] = {1, 6, 8};
  ASSERT_GT(std::size(forms), 0u);
  for (Form form : forms) {
    for (int orientation : orientations) {
      for (const std::vector<UprightFace>* faces : {&one, &three}) {
        SCOPED_TRACE(std::string(FormName(form)) + ", orientation " + std::to_string(orientation) +
                     ", " + std::to_string(faces->size()) + " face(s)");
        ExpectOnFaces(form, kWidth, kHeight, orientation, *faces);
      }
    }
  }
}

// A full-HD camera frame with one face, through the texture form.
TEST_F(FacePlacementTest, AFullHDTextureFrameIsSmoothedOnItsFace) {
  ExpectOnFaces(Form::kPreviewTexture, 1920, 1080, 1, {TemplateFace(800.0f, 363.0f, 368.0f)});
}

}  // namespace
}  // namespace Lucernova
