// The blemish front end behind the capture renderer: which frames and strengths it takes, what
// it hands to the eliminator (seen through the driver hook), how the chroma comes back, and the
// capture step's skin mask and 10-bit frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Lucernova/ImageUtils.h"
#include "Lucernova/PrismoraImage.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/blemish/SpotFrontEnd.h"
#include "render/capture/CaptureTestSupport.h"
#include "render/capture/ManualSpotless.h"
#include "service/face/SyntheticFace.h"
#include "support/DetectedFace.h"
#include "support/LogCapture.h"
#include "support/NeutralResources.h"

namespace Lucernova {
namespace {

using ::ManualSpotless::SpotFace;
using ::ManualSpotless::SpotPass;
using ::ManualSpotless::SpotPlanes;

// What the front end handed to the driver, with the planes' bytes as they arrived.
struct Handover {
  SpotPass pass = SpotPass::kSpots;
  // The flags start at -1, so one that was never recorded differs from both 0 and 1.
  int spot = -1;
  int blackHead = -1;
  int type = 0;
  int limitWidth = 0;
  int limitHeight = 0;
  SpotPlanes planes;
  std::vector<uint8_t> mask;
  std::vector<SpotFace> faces;
  SpotlessDegree settings;
  float degree = 0;
};

// A frame of the format with every byte of its planes set by position.
LVAI::Image PatternFrame(int format, int width, int height, int stride0 = 0, int stride1 = 0,
                         int stride2 = 0) {
  LVAI::Image image;
  EXPECT_TRUE(image.create(width, height, format, 1, stride0, stride1, stride2));
  // Writes through plane0 over the whole buffer, so chroma and row padding get the pattern too.
  // The values wrap at 256 (byte 36 is 255, byte 37 is 6) and repeat only after 256 bytes, so a
  // byte moved to a nearby place shows.
  for (int64_t i = 0; i < image.total(); ++i) image.plane0[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}

std::vector<uint8_t> Bytes(const LVAI::Image& image) {
  // Takes the whole buffer with its padding, so a comparison also notices writes outside the
  // visible columns.
  return std::vector<uint8_t>(image.plane0, image.plane0 + image.total());
}

LVAI::Image FlatMask(int width, int height, uint8_t value) {
  LVAI::Image mask;
  EXPECT_TRUE(mask.create(width, height, LVAI::GRAY, 1));
  std::memset(mask.plane0, value, static_cast<size_t>(mask.total()));
  return mask;
}

// The synthetic face scaled by `scale` about its centre and centred on a width x height frame,
// with `count` of its landmarks.
LVAI::FaceListHandle SyntheticFaces(const std::vector<int>& counts, int width, int height,
                                    float scale) {
  // No counts give a list without faces, which is not the same case as a null list. A count must
  // not exceed the landmarks of the synthetic face, as the index is not checked.
  LVAI::FaceListHandle list = LVAI::CreateFaceList();
  LVAI::SetFaceCount(list.get(), counts.size());
  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  for (size_t f = 0; f < counts.size(); ++f) {
    std::vector<float> points;
    for (int i = 0; i < counts[f]; ++i) {
      // The synthetic face is centred at (500, 650). On a 64 x 64 frame at scale 0.08 that point
      // lands on (32, 32).
      points.push_back(width / 2.0f + scale * (face[i].x - 500.0f));
      points.push_back(height / 2.0f + scale * (face[i].y - 650.0f));
    }
    LVAI::SetLandmarks(list.get(), f, points.data(), static_cast<size_t>(counts[f]));
    // The box is 600 x 900 before scaling and is not clipped: at scale 0.08 on a 64 x 64 frame it
    // runs from 8 to 56 across and from -4 to 68 down.
    LVAI::SetBox(list.get(), f, width / 2.0f - 300 * scale, height / 2.0f - 450 * scale,
                 600 * scale, 900 * scale);
  }
  return list;
}

class ManualSpotlessFrontEndTest : public ::testing::Test {
 protected:
  // The hook is global and its lambda holds this fixture's address, so TearDown has to clear it
  // before the fixture goes away.
  void SetUp() override {
    ::ManualSpotless::SetSpotDriverHook(
        [this](SpotPass pass, const ::ManualSpotless::CPimpleEliminator& eliminator,
               const SpotPlanes& planes, const uint8_t* mask, const std::vector<SpotFace>& faces,
               const SpotlessDegree& settings, float degree) {
          Handover h;
          h.pass = pass;
          h.spot = eliminator.m_bSpot;
          h.blackHead = eliminator.m_bBlackHead;
          h.type = eliminator.m_nType;
          h.limitWidth = eliminator.m_nLimitWidth;
          h.limitHeight = eliminator.m_nLimitHeight;
          h.planes = planes;
          // The mask arrives as a bare pointer and is copied while the call lasts. It has the
          // frame's size and no row padding, whatever size or stride the caller's mask had.
          h.mask.assign(mask, mask + static_cast<size_t>(planes.width) * planes.height);
          h.faces = faces;
          h.settings = settings;
          h.degree = degree;
          m_handovers.push_back(h);
          // Runs after the recording, so the handover shows the state before the change. What it
          // writes through the planes stands in for the result of the removal.
          if (m_change) m_change(planes);
        });
  }
  void TearDown() override { ::ManualSpotless::SetSpotDriverHook(nullptr); }

  // One entry for both passes, so a test can loop over blackHead. The strength comes before the
  // type here, the reverse of the calls below.
  static bool Run(bool blackHead, LVAI::Image& frame, LVAI::Image& mask,
                  LVAI::FaceFeaturesInternal* faces, float degree, int type = 2,
                  const SpotlessDegree& settings = SpotlessDegree{}, bool bigLayout = false) {
    return blackHead
               ? ManualSpotless::ProcessBlackHead(frame, mask, faces, bigLayout, settings, type,
                                                  degree)
               : ManualSpotless::Process(frame, mask, faces, bigLayout, settings, type, degree);
  }

  std::vector<Handover> m_handovers;
  std::function<void(const SpotPlanes&)> m_change;
};

TEST_F(ManualSpotlessFrontEndTest, FormatsOutside420AreRefusedBeforeTheStrength) {
  struct Case {
    int format;
    float degree;
  };
  // The rows at 0.005 fix the order of the checks: a strength below 0.01 alone would log fDegree
  // and succeed, so a refusal without that line shows that the format is looked at first.
  const Case cases[] = {{LVAI::I444, 0.5f},
                        {LVAI::RGBA, 0.5f},
                        {LVAI::I444, 0.005f},
                        {LVAI::BGR, 0.005f},
                        {LVAI::GRAY, 1.0f}};
  LVAI::FaceListHandle faces = SyntheticFaces({194}, 64, 64, 0.08f);
  for (bool blackHead : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << ", black head " << blackHead);
      lvtest::LogCapture log;
      LVAI::Image frame = PatternFrame(c.format, 64, 64);
      const std::vector<uint8_t> before = Bytes(frame);
      LVAI::Image mask = FlatMask(64, 64, 255);
      EXPECT_FALSE(Run(blackHead, frame, mask, faces.get(), c.degree));
      const std::string function = blackHead ? "[ProcessBlackHead][" : "[Process][";
      EXPECT_TRUE(log.Contains(function));
      EXPECT_TRUE(
          log.Contains("], Image Format " + std::to_string(c.format) + " is not supported"));
      EXPECT_FALSE(log.Contains("fDegree"));
      EXPECT_EQ(Bytes(frame), before);
    }
  }
  EXPECT_TRUE(m_handovers.empty());
}

TEST_F(ManualSpotlessFrontEndTest, NothingToRemoveSucceedsWithTheFrameUntouched) {
  struct Case {
    const char* name;
    std::vector<int> counts;
    float degree;
    bool nullFaces;
    const char* line;
  };
  // The five cases succeed for different reasons. Only a low strength is logged, with five
  // decimals, so 0.005 reads 0.00500; a null line marks the cases that must log no fDegree. Faces
  // of 118 and 130 landmarks are in the list but are not taken, which leaves nothing to work on.
  const Case cases[] = {
      {"degree below 0.01", {194}, 0.005f, false, "fDegree = 0.00500"},
      {"no degree", {194}, 0.0f, false, "fDegree = 0.00000"},
      {"no face list", {}, 0.5f, true, nullptr},
      {"no face", {}, 0.5f, false, nullptr},
      {"only faces of 118 and 130 landmarks", {118, 130}, 0.5f, false, nullptr},
  };
  for (bool blackHead : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", black head " << blackHead);
      lvtest::LogCapture log;
      LVAI::FaceListHandle faces = SyntheticFaces(c.counts, 64, 64, 0.08f);
      LVAI::Image frame = PatternFrame(LVAI::NV21, 64, 64);
      const std::vector<uint8_t> before = Bytes(frame);
      LVAI::Image mask = FlatMask(64, 64, 255);
      EXPECT_TRUE(Run(blackHead, frame, mask, c.nullFaces ? nullptr : faces.get(), c.degree));
      EXPECT_EQ(Bytes(frame), before);
      if (c.line != nullptr) {
        EXPECT_TRUE(log.Contains(std::string(blackHead ? "[ProcessBlackHead][" : "[Process][")));
        EXPECT_TRUE(log.Contains(c.line));
      } else {
        EXPECT_FALSE(log.Contains("fDegree"));
      }
    }
  }
  // None of the ten runs, five cases for each pass, may have reached the driver.
  EXPECT_TRUE(m_handovers.empty());
  // At 0.01 removal runs.
  LVAI::FaceListHandle faces = SyntheticFaces({194}, 64, 64, 0.08f);
  // The limit itself counts as enough: 0.01 is handed over where 0.005 was not.
  LVAI::Image frame = PatternFrame(LVAI::NV21, 64, 64);
  LVAI::Image mask = FlatMask(64, 64, 255);
  EXPECT_TRUE(Run(false, frame, mask, faces.get(), 0.01f));
  EXPECT_EQ(m_handovers.size(), 1u);
}

TEST_F(ManualSpotlessFrontEndTest, AMaskWithoutPixelsIsRefused) {
  LVAI::FaceListHandle faces = SyntheticFaces({142}, 64, 64, 0.08f);
  for (bool blackHead : {false, true}) {
    lvtest::LogCapture log;
    LVAI::Image frame = PatternFrame(LVAI::NV12, 64, 64);
    const std::vector<uint8_t> before = Bytes(frame);
    // A default image has no pixels. Format, strength and face would all pass here, so the refusal
    // can come only from the mask.
    LVAI::Image mask;
    EXPECT_FALSE(Run(blackHead, frame, mask, faces.get(), 0.5f));
    EXPECT_TRUE(log.Contains("mask 0 x 0 has no pixels"));
    EXPECT_EQ(Bytes(frame), before);
  }
  EXPECT_TRUE(m_handovers.empty());
}

TEST_F(ManualSpotlessFrontEndTest, PlanarFrameIsHandedOverInPlaceWithThePassSettings) {
  struct Case {
    bool blackHead;
    int type;
    int limitWidth, limitHeight;
  };
  // Type 1 works to a limit of 480 x 640 and types 0 and 2 to 600 x 800. Type 1 appears in both
  // passes to show that the limit follows the type and not the pass.
  const Case cases[] = {
      {false, 1, 480, 640}, {false, 0, 600, 800}, {true, 2, 600, 800}, {true, 1, 480, 640}};
  SpotlessDegree settings;
  settings.MaleFactor = 0.25f;
  settings.NonlinearUIData = {0.0f, 0.5f, 1.0f};
  // The face of 130 landmarks comes first, so taking the first entry of the list unseen would give
  // the wrong record.
  LVAI::FaceListHandle faces = SyntheticFaces({130, 194}, 96, 80, 0.1f);
  std::vector<SpotFace> records;
  // Builds the expected record with the front end's own collector and the same layout flag that
  // Run gets below; the points are then compared byte for byte.
  ASSERT_TRUE(::ManualSpotless::CollectFaces(faces.get(), true, 96, 80, records));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", black head " << c.blackHead);
    // Handovers pile up over the cases, and the checks below read the first one.
    m_handovers.clear();
    // Padded rows: the steps are the frame's own.
    LVAI::Image frame = PatternFrame(LVAI::I420, 96, 80, 112, 64, 56);
    LVAI::Image mask = FlatMask(96, 80, 200);
    // The three writes touch the first luma sample, a chroma sample near the start and the last V
    // sample: the chroma planes are 48 x 40, so column 47 of row 39 is the corner. A wrong step
    // would put the last two elsewhere.
    m_change = [](const SpotPlanes& p) {
      p.y[0] = 1;
      p.u[p.uStep * 3 + 2] = 2;
      p.v[p.vStep * 39 + 47] = 3;
    };
    EXPECT_TRUE(Run(c.blackHead, frame, mask, faces.get(), 0.75f, c.type, settings, true));
    ASSERT_EQ(m_handovers.size(), 1u);
    const Handover& h = m_handovers[0];
    EXPECT_EQ(h.pass, c.blackHead ? SpotPass::kBlackHeads : SpotPass::kSpots);
    EXPECT_EQ(h.spot, c.blackHead ? 0 : 1);
    EXPECT_EQ(h.blackHead, c.blackHead ? 1 : 0);
    EXPECT_EQ(h.type, c.type);
    EXPECT_EQ(h.limitWidth, c.limitWidth);
    EXPECT_EQ(h.limitHeight, c.limitHeight);
    // Equal pointers show that a planar frame is not copied, which is what borrowed reports. The
    // three steps differ (112, 64, 56), so swapped ones would be noticed.
    EXPECT_EQ(h.planes.y, frame.plane0);
    EXPECT_EQ(h.planes.u, frame.plane1);
    EXPECT_EQ(h.planes.v, frame.plane2);
    EXPECT_EQ(h.planes.yStep, 112);
    EXPECT_EQ(h.planes.uStep, 64);
    EXPECT_EQ(h.planes.vStep, 56);
    EXPECT_EQ(h.planes.width, 96);
    EXPECT_EQ(h.planes.height, 80);
    EXPECT_TRUE(h.planes.borrowed);
    EXPECT_EQ(h.mask, std::vector<uint8_t>(96 * 80, 200));
    EXPECT_FLOAT_EQ(h.degree, 0.75f);
    EXPECT_FLOAT_EQ(h.settings.MaleFactor, 0.25f);
    EXPECT_EQ(h.settings.NonlinearUIData, settings.NonlinearUIData);
    // The face of 194 landmarks only, as its record.
    ASSERT_EQ(h.faces.size(), 1u);
    EXPECT_EQ(std::memcmp(h.faces[0].points, records[0].points, sizeof(records[0].points)), 0);
    // The hook's writes are already in the frame, at offsets reckoned with the frame's own
    // strides.
    EXPECT_EQ(frame.plane0[0], 1);
    EXPECT_EQ(frame.plane1[64 * 3 + 2], 2);
    EXPECT_EQ(frame.plane2[56 * 39 + 47], 3);
  }
}

// Chroma of a frame as (first, second) byte pairs of `pairs` columns.
std::vector<uint8_t> PairBytes(const LVAI::Image& frame, int pairs) {
  // Chroma rows are rounded up for an odd height, and stride1 steps over padding. A row must hold
  // at least 2 * pairs bytes: 17 pairs read 34.
  std::vector<uint8_t> bytes;
  for (int y = 0; y < (frame.height + 1) / 2; ++y) {
    const uint8_t* row = frame.plane1 + static_cast<size_t>(y) * frame.stride1;
    bytes.insert(bytes.end(), row, row + 2 * pairs);
  }
  return bytes;
}

TEST_F(ManualSpotlessFrontEndTest, Nv21ComesBackAsNv12WouldWithItsPairsInOrder) {
  // An odd width: W / 2 = 16 chroma columns are handed over, the 17th pair stays.
  constexpr int kWidth = 33;
  constexpr int kHeight = 20;
  // The first byte of a pair arrives in u and the second in v, for both formats, so for NV21 u
  // carries the V samples. The two planes are changed in different ways to expose a swap: a pair
  // (200, 100) must come back as (55, 50).
  m_change = [](const SpotPlanes& p) {
    for (int y = 0; y < p.height / 2; ++y) {
      for (int x = 0; x < p.width / 2; ++x) {
        p.u[y * p.uStep + x] = static_cast<uint8_t>(255 - p.u[y * p.uStep + x]);
        p.v[y * p.vStep + x] = static_cast<uint8_t>(p.v[y * p.vStep + x] / 2);
      }
    }
  };
  LVAI::FaceListHandle faces = SyntheticFaces({142}, kWidth, kHeight, 0.02f);
  std::vector<std::vector<uint8_t>> results;
  for (int format : {LVAI::NV12, LVAI::NV21}) {
    m_handovers.clear();
    LVAI::Image frame = PatternFrame(format, kWidth, kHeight);
    const std::vector<uint8_t> before = PairBytes(frame, 17);
    LVAI::Image mask = FlatMask(kWidth, kHeight, 255);
    ASSERT_TRUE(Run(false, frame, mask, faces.get(), 0.5f));
    ASSERT_EQ(m_handovers.size(), 1u);
    // The split planes are packed: the step is 33 / 2 = 16, not the frame's chroma stride.
    EXPECT_EQ(m_handovers[0].planes.uStep, 16);
    EXPECT_EQ(m_handovers[0].planes.vStep, 16);
    const std::vector<uint8_t> after = PairBytes(frame, 17);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i += 2) {
      // i / 2 is the pair's number and % 17 its column. Bytes 32 and 33 are pair 16, the one left
      // alone; byte 34 starts the next row at column 0.
      const bool handed = (i / 2) % 17 < 16;
      EXPECT_EQ(after[i], handed ? 255 - before[i] : before[i]) << i;
      EXPECT_EQ(after[i + 1], handed ? before[i + 1] / 2 : before[i + 1]) << i;
    }
    results.push_back(Bytes(frame));
  }
  // PatternFrame fills by position and not by format, so both frames started with equal bytes and
  // must end equal.
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(ManualSpotlessFrontEndTest, AMaskOfAnotherSizeIsScaledBilinearly) {
  // Two columns, 0 and 255, in rows padded with a value that must not be read.
  LVAI::Image mask;
  ASSERT_TRUE(mask.create(2, 3, LVAI::GRAY, 1, 8));
  for (int y = 0; y < 3; ++y) {
    uint8_t* row = mask.plane0 + y * mask.stride0;
    // Sets the whole row of 8 bytes to 77 first; the two real pixels are then written over its
    // start.
    std::memset(row, 77, 8);
    row[0] = 0;
    row[1] = 255;
  }
  LVAI::FaceListHandle faces = SyntheticFaces({142}, 128, 48, 0.05f);
  LVAI::Image frame = PatternFrame(LVAI::NV21, 128, 48);
  ASSERT_TRUE(Run(true, frame, mask, faces.get(), 1.0f));
  ASSERT_EQ(m_handovers.size(), 1u);
  const std::vector<uint8_t>& scaled = m_handovers[0].mask;
  ASSERT_EQ(scaled.size(), 128u * 48u);
  std::set<int> levels;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 128; ++x) {
      const int v = scaled[y * 128 + x];
      EXPECT_EQ(v, scaled[x]) << x << "," << y;  // every row alike
      // The ramp may not fall from left to right. Blending 77 from the padding into the right edge
      // would pull it down from 255 and break this or the bound on the last column.
      if (x > 0) {
        EXPECT_GE(v, scaled[y * 128 + x - 1]) << x << "," << y;
      }
      levels.insert(v);
    }
  }
  // The ends get a slack of 8 levels, so the test does not depend on exactly where the scaling
  // places pixel centres.
  EXPECT_LE(scaled[0], 8);
  EXPECT_GE(scaled[127], 247);
  // A ramp, not the two levels of a nearest-pixel scale.
  EXPECT_GT(levels.size(), 40u);
}

TEST_F(ManualSpotlessFrontEndTest, AnExhaustedHeapReachesTheCaller) {
  // Thrown from inside the driver call, this has to pass through the front end as it is and not
  // become a false return.
  m_change = [](const SpotPlanes&) { throw std::bad_alloc(); };
  LVAI::FaceListHandle faces = SyntheticFaces({142}, 64, 64, 0.08f);
  LVAI::Image frame = PatternFrame(LVAI::NV12, 64, 64);
  LVAI::Image mask = FlatMask(64, 64, 255);
  EXPECT_THROW(Run(false, frame, mask, faces.get(), 0.5f), std::bad_alloc);
}

// ---- The capture renderer's blemish step.

class CaptureSpotlessStepTest : public CaptureTest {
 protected:
  // The hook is set after the base SetUp and cleared before the base TearDown, so it never
  // outlives the fixture it points to. Each call of the driver adds one mask, which makes the size
  // of m_masks the number of passes run.
  void SetUp() override {
    CaptureTest::SetUp();
    ::ManualSpotless::SetSpotDriverHook(
        [this](SpotPass, const ::ManualSpotless::CPimpleEliminator&, const SpotPlanes& planes,
               const uint8_t* mask, const std::vector<SpotFace>&, const SpotlessDegree&, float) {
          m_masks.emplace_back(mask, mask + static_cast<size_t>(planes.width) * planes.height);
          if (m_change) m_change(planes);
        });
  }
  void TearDown() override {
    ::ManualSpotless::SetSpotDriverHook(nullptr);
    CaptureTest::TearDown();
  }
  // One face of 194 landmarks over most of the frame, upright.
  static FaceFeatures OneFace(int width, int height) {
    FaceFeatures faces;
    faces.setFaceCount(1);
    // The scale follows the height: at 128 rows it is 0.1024, which makes the face box about 61 x
    // 92 pixels.
    LVAI::FaceListHandle list = SyntheticFaces({194}, width, height, 0.8f * height / 1000.0f);
    size_t count = 0;
    // The points belong to the temporary list, so the list must stay alive until SetLandmarks has
    // used them. The target needs its face count set before that.
    const float* points = LVAI::GetLandmarks(list.get(), 0, count);
    LVAI::FaceFeaturesInternal* target = LVCore::FaceFeaturesImpl::Of(faces)->m_pInternal.get();
    LVAI::SetLandmarks(target, 0, points, count);
    LVAI::SetPoseAngles(target, 0, 0.0f, 0.0f, 0.0f);
    return faces;
  }

  std::vector<std::vector<uint8_t>> m_masks;
  std::function<void(const SpotPlanes&)> m_change;
};

TEST_F(CaptureSpotlessStepTest, WithoutASkinMaskTheWholeFrameIsSkinButTheEyeLine) {
  // The step is called directly on a renderer that was never initialised: it needs only these
  // members, the frame, the mask and the faces.
  PrismoraImageImpl impl;
  impl.m_bManualSpotlessEnable = true;
  impl.m_nManualSpotlessType = 1;
  impl.m_mapParameter[0] = 0.5f;
  FaceFeatures faces = OneFace(96, 128);
  Image frame(96, 128, Image::kImageFormat_NV21, 1);
  // An empty mask stands for a capture without skin detection.
  Image mask;
  ASSERT_EQ(
      impl.RunManualSpotless(frame, mask, LVCore::FaceFeaturesImpl::Of(faces)->m_pInternal.get()),
      0);
  // Only the spot pass is enabled, so there is one handover.
  ASSERT_EQ(m_masks.size(), 1u);
  const std::vector<uint8_t>& skin = m_masks[0];
  ASSERT_EQ(skin.size(), 96u * 128u);
  const size_t open = static_cast<size_t>(std::count(skin.begin(), skin.end(), 255));
  const size_t cut = static_cast<size_t>(std::count(skin.begin(), skin.end(), 0));
  // Every pixel is either 0 or 255, with nothing in between.
  EXPECT_EQ(open + cut, skin.size());
  EXPECT_GT(cut, 20u);               // the ellipse about the eye line
  EXPECT_GT(open, skin.size() / 2);  // everything else
}

TEST_F(CaptureSpotlessStepTest, TenBitFrameGetsBackTheSamplesRemovalChanged) {
  PrismoraImageImpl impl;
  impl.m_bBlackHeadEnable = true;
  impl.m_fBlackHeadDegree = 1.0f;
  constexpr int kWidth = 64;
  constexpr int kHeight = 80;
  FaceFeatures faces = OneFace(kWidth, kHeight);
  Image frame(kWidth, kHeight, Image::kImageFormat_P010, 1);
  ASSERT_FALSE(frame.empty());
  // 10-bit samples whose low bits differ from what an 8-bit value shifted up gives.
  auto fill = [](uint8_t* row, int samples, int seed) {
    for (int x = 0; x < samples; ++x) {
      // The values run from 64 to 959. P010 keeps ten bits at the top of a little-endian 16-bit
      // word: 101 becomes 0x1940, with 0x40 in the low byte and 0x19, which is 101 >> 2, in the
      // high one.
      const int value = 64 + (x * 37 + seed * 11) % 896;
      row[2 * x] = static_cast<uint8_t>((value << 6) & 0xff);
      row[2 * x + 1] = static_cast<uint8_t>(value >> 2);
    }
  };
  for (int y = 0; y < kHeight; ++y) fill(frame.plane0 + y * frame.stride0, kWidth, y);
  // A chroma row of 32 pairs has kWidth samples as well, so the same fill serves; the other seed
  // makes the rows differ from luma.
  for (int y = 0; y < kHeight / 2; ++y) fill(frame.plane1 + y * frame.stride1, kWidth, 3 * y);
  // The step works in place, so the samples from before it are kept for comparison.
  const Image before = frame.clone();
  m_change = [](const SpotPlanes& p) {
    p.y[10 * p.yStep + 20] = static_cast<uint8_t>(p.y[10 * p.yStep + 20] + 30);
    p.y[50 * p.yStep + 33] = 7;
    p.u[5 * p.uStep + 6] = 200;
    p.v[30 * p.vStep + 31] = 9;
  };
  Image mask;
  ASSERT_EQ(
      impl.RunManualSpotless(frame, mask, LVCore::FaceFeaturesImpl::Of(faces)->m_pInternal.get()),
      0);
  ASSERT_EQ(m_masks.size(), 1u);
  // Reads the full 16-bit word, low byte first, so the two lowest bits of the ten take part in the
  // comparison.
  auto sample = [](const Image& image, int plane, int x, int y) {
    const uint8_t* base =
        plane == 0 ? image.plane0 + y * image.stride0 : image.plane1 + y * image.stride1;
    return base[2 * x] | base[2 * x + 1] << 8;
  };
  struct Changed {
    int plane, x, y;
  };
  // The change is made in 8 bits and wraps there. The sample at (20, 10) is 914, or 228 in 8 bits;
  // 228 + 30 = 258 wraps to 2, so 512 is expected in the frame.
  const int lifted = (sample(before, 0, 20, 10) >> 8) + 30;
  // A changed sample comes back as the 8-bit value in the high byte with a zero low byte. Chroma
  // columns count single samples: column 6 of u is sample 12, and column 31 of v is sample 2 * 31
  // + 1 = 63.
  const std::vector<std::pair<Changed, int>> changed = {{{0, 20, 10}, (lifted & 0xff) << 8},
                                                        {{0, 33, 50}, 7 << 8},
                                                        {{1, 12, 5}, 200 << 8},
                                                        {{1, 63, 30}, 9 << 8}};
  for (int plane = 0; plane < 2; ++plane) {
    for (int y = 0; y < (plane == 0 ? kHeight : kHeight / 2); ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // All other samples must keep their exact word; writing the whole frame back from 8 bits
        // would lose their low bits.
        int expected = sample(before, plane, x, y);
        for (const auto& [at, value] : changed) {
          if (at.plane == plane && at.x == x && at.y == y) expected = value;
        }
        // An ASSERT stops at the first mismatch, where an EXPECT could print up to 7680 of them.
        ASSERT_EQ(sample(frame, plane, x, y), expected) << plane << ": " << x << "," << y;
      }
    }
  }
}

// ---- The blemish packet through the exported capture renderer.

// What each pass of a capture handed over.
struct PassSeen {
  SpotPass pass;
  int type;
  int limitWidth;
  float degree;
  size_t faces;
};

class SpotlessPacketTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ::ManualSpotless::SetSpotDriverHook([this](
                                            SpotPass pass,
                                            const ::ManualSpotless::CPimpleEliminator& eliminator,
                                            const SpotPlanes& planes, const uint8_t*,
                                            const std::vector<SpotFace>& faces,
                                            const SpotlessDegree&, float degree) {
      m_seen.push_back({pass, eliminator.m_nType, eliminator.m_nLimitWidth, degree, faces.size()});
      // The change is limited to the spot pass. With both passes running, an unconditional one
      // would be applied twice.
      if (m_change && pass == SpotPass::kSpots) m_change(planes);
    });
  }
  void TearDown() override {
    ::ManualSpotless::SetSpotDriverHook(nullptr);
    CaptureTest::TearDown();
  }
  static std::string Packet() {
    return lvtest::NeutralResources() + "/render/Effect/blemish/spotless.json";
  }
  // The synthetic face scaled by 0.2 and centred on a size x size frame, as a detector gives it.
  static FaceFeatures PlacedFace(int size) {
    const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
    // Places the landmarks with the centre (500, 650) on the middle of the frame: for size 256
    // that point becomes (128, 128).
    std::vector<IPoint_<float>> points;
    for (const LVCore::Vector2& p : face) {
      points.push_back({size / 2.0f + 0.2f * (p.x - 500.0f), size / 2.0f + 0.2f * (p.y - 650.0f)});
    }
    FaceFeatures faces;
    faces.setFaceCount(1);
    lvtest::SetDetectedFace(faces, 0, points);
    // Gives the size and orientation of the frame the landmarks refer to, here the same as the
    // capture's.
    faces.setDetectionShape(size, size, 1);
    return faces;
  }
  // A renderer on the neutral resources with the packet loaded and both strengths at 1.
  void Start(PrismoraImage& capture, bool loadPacket) {
    capture.SetResourcesPath(lvtest::NeutralResources().c_str()).SetUseInnerSkinDetect(false);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(capture.Initialize(), 0);
    if (loadPacket) {
      ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_BlackHead, Packet().c_str()), 0);
    }
    // Both strengths are set with or without the packet, so a run without it shows that strength
    // alone starts no pass.
    ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_Spotless, 1.0f), 0);
    ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_E2E_BlackHead, 1.0f), 0);
  }
  static Image GreyNV21(int size) {
    Image frame(size, size, Image::kImageFormat_NV21, 1);
    // Flat luma of 150 and neutral chroma of 128, so a change by the removal stands out against a
    // known level.
    std::memset(frame.plane0, 150, static_cast<size_t>(frame.stride0) * size);
    std::memset(frame.plane1, 128, static_cast<size_t>(frame.stride1) * size / 2);
    return frame;
  }

  std::vector<PassSeen> m_seen;
  std::function<void(const SpotPlanes&)> m_change;  // on the spot pass
};

TEST_F(SpotlessPacketTest, PacketRunsBothPassesOnTheCapture) {
  PrismoraImage capture;
  Start(capture, true);
  FaceFeatures faces = PlacedFace(256);
  Image in = GreyNV21(256);
  Image out(256, 256, Image::kImageFormat_NV21, 1);
  ASSERT_EQ(capture.RunCaptureImage(&in, &out, &faces, nullptr), 0);
  // The order is part of the check: spots first, black heads second.
  ASSERT_EQ(m_seen.size(), 2u);
  EXPECT_EQ(m_seen[0].pass, SpotPass::kSpots);
  EXPECT_EQ(m_seen[0].type, 2);
  EXPECT_EQ(m_seen[0].limitWidth, 600);
  EXPECT_GT(m_seen[0].degree, 0.0f);
  EXPECT_EQ(m_seen[0].faces, 1u);
  EXPECT_EQ(m_seen[1].pass, SpotPass::kBlackHeads);
  EXPECT_EQ(m_seen[1].type, 2);
  EXPECT_FLOAT_EQ(m_seen[1].degree, 1.0f);
  EXPECT_EQ(m_seen[1].faces, 1u);

  // Without the packet neither pass runs.
  m_seen.clear();
  // A second renderer with the same strengths and faces, so the missing packet is the only
  // difference in its setup.
  PrismoraImage plain;
  Start(plain, false);
  Image again = GreyNV21(256);
  ASSERT_EQ(plain.RunCaptureImage(&again, &out, &faces, nullptr), 0);
  EXPECT_TRUE(m_seen.empty());
}

TEST_F(SpotlessPacketTest, AnExceptionInRemovalGivesMinus1001) {
  // The renderer turns this exception into the return code -1001 and logs its text.
  m_change = [](const SpotPlanes&) { throw std::runtime_error("spot work failed"); };
  PrismoraImage capture;
  Start(capture, true);
  FaceFeatures faces = PlacedFace(256);
  Image in = GreyNV21(256);
  Image out(256, 256, Image::kImageFormat_NV21, 1);
  lvtest::LogCapture log;
  EXPECT_EQ(capture.RunCaptureImage(&in, &out, &faces, nullptr), -1001);
  EXPECT_TRUE(log.Contains("failed with exceptions spot work failed"));
  // The spot pass was recorded before its change threw, and the black head pass was never reached.
  EXPECT_EQ(m_seen.size(), 1u);
}

TEST_F(SpotlessPacketTest, TenBitImageComesBackWithWhatRemovalChanged) {
  // The spot pass lifts a block of luma by 40 levels.
  m_change = [](const SpotPlanes& p) {
    for (int y = 100; y < 116; ++y) {
      for (int x = 120; x < 136; ++x)
        p.y[y * p.yStep + x] = static_cast<uint8_t>(p.y[y * p.yStep + x] + 40);
    }
  };
  PrismoraImage capture;
  Start(capture, true);
  FaceFeatures faces = PlacedFace(256);
  Image in(256, 256, Image::kImageFormat_P010, 1);
  Image out(256, 256, Image::kImageFormat_P010, 1);
  // The input starts as the grey 8-bit frame, so the levels to expect after the way back to NV21
  // are known: 150, and 190 in the lifted block.
  ASSERT_EQ(ImageUtils::convertToP010(GreyNV21(256), in), 0);
  ASSERT_EQ(capture.RunCaptureImage(&in, &out, &faces, nullptr), 0);
  ASSERT_FALSE(m_seen.empty());
  Image result(256, 256, Image::kImageFormat_NV21, 1);
  ASSERT_EQ(ImageUtils::convertToNV21(out, result), 0);
  int worstInside = 0;
  int worstOutside = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int v = result.plane0[y * result.stride0 + x];
      // The same 16 x 16 block the hook lifts: rows 100 to 115 and columns 120 to 135.
      const bool inside = y >= 100 && y < 116 && x >= 120 && x < 136;
      if (inside) {
        worstInside = std::max(worstInside, std::abs(v - 190));
      } else {
        worstOutside = std::max(worstOutside, std::abs(v - 150));
      }
    }
  }
  // Two levels are allowed for the conversions. Inside, a lost change would be off by 40; outside,
  // the limit catches a change that spread.
  EXPECT_LE(worstInside, 2);
  EXPECT_LE(worstOutside, 2);
}

}  // namespace
}  // namespace Lucernova
