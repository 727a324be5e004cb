// The mask sources of the filter cells: both mask-type numberings, the mask textures and their
// messages, the kept inverted mask, and the face-by-face material-mask pass (two faces, the
// pool's canvas, the copy and fetch paths, the rectangle without area) with the mask record's
// keys written back.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/filters/EffectFilterBlendColorDLMaskCell.h"
#include "effect/filters/EffectFilterBlendColorMaterialMaskCell.h"
#include "effect/filters/FilterCellMasks.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/filter/GLImageInvertFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "tests/effect/filters/FilterCellTestSupport.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using EffectEngine::EffectFilterBlendColorDLMaskCell;
using EffectEngine::EffectFilterBlendColorMaterialMaskCell;
using EffectEngine::MaskNumbering;
using EffectEngine::MaskSource;
using EffectEngine::MaskTypeInfo;
using LVCore::lv_json;
using lvtest::FloatImage;
using ServiceEngine::SegmentMaskService;

// Adds two helpers to the shared cell fixture: one turns a numeric channel into shader text, so
// that the tables below can hold readable names, and the other compares written files with their
// sources.
class FilterCellMasksTest : public lvtest::FilterCellTest {
 protected:
  // Goes through the shader-text builder with the prefix "MASK_", so an expectation fails both
  // when a row holds the wrong channel and when the builder names that channel differently.
  std::string Define(int32_t channel) {
    return ServiceEngine::GLBlendShaderText::MaskChannelDefine(m_context.get(), "MASK_", channel);
  }
  // Binary mode keeps the bytes as they are on disk, which the copy check needs. A file that
  // cannot be opened reads as an empty string, so a non-empty result also proves that the file
  // exists.
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(FilterCellMasksTest, BothNumberingsGiveSourceChannelAndDeclaredKindPerValue) {
  // One expected row of a numbering. segmentKind is -1 where the source is not a segment mask, and
  // kind is the data the row makes its cell require.
  struct Row {
    int32_t value;
    MaskSource source;
    int32_t segmentKind;
    const char* define;  // empty: the table names no channel
    int32_t kind;
  };
  // Values 3 and 4 are the inverses of 0 and 1, so they repeat the segment kinds 0 and 17 and the
  // required kinds 19 and 20; only the source differs.
  const std::vector<Row> lut = {
      {0, MaskSource::kSegment, 0, "MASK_CHANNEL_TYPE_R", 19},
      {1, MaskSource::kSegment, 17, "MASK_CHANNEL_TYPE_R", 20},
      {2, MaskSource::kSegment, 14, "MASK_CHANNEL_TYPE_R", 41},
      {3, MaskSource::kInvertedSegment, 0, "MASK_CHANNEL_TYPE_R", 19},
      {4, MaskSource::kInvertedSegment, 17, "MASK_CHANNEL_TYPE_R", 20},
      {5, MaskSource::kFaceParsingNormal, -1, "MASK_CHANNEL_TYPE_R", 9},
      {8, MaskSource::kFaceParsingNormal, -1, "MASK_CHANNEL_TYPE_A", 9},
      {9, MaskSource::kFaceParsingNormal, -1, "MASK_CHANNEL_TYPE_SUM_RG", 9},
      {19, MaskSource::kFaceParsingNormal, -1, "MASK_CHANNEL_TYPE_SUM_RGBA", 9},
      {20, MaskSource::kFaceParsingFeature, -1, "MASK_CHANNEL_TYPE_R", 12},
      {21, MaskSource::kSegment, 18, "MASK_CHANNEL_TYPE_R", 44},
  };
  // This numbering has no inverted choices, so its face-parsing values start at 3 instead of 5 and
  // stay two lower: 7 here is 9 above, 17 is 19 and 18 is 20. Value 21 above has no counterpart.
  const std::vector<Row> layer = {
      {0, MaskSource::kSegment, 0, "MASK_CHANNEL_TYPE_R", 19},
      {1, MaskSource::kSegment, 17, "MASK_CHANNEL_TYPE_R", 20},
      {2, MaskSource::kSegment, 14, "MASK_CHANNEL_TYPE_R", 41},
      {3, MaskSource::kFaceParsingNormal, -1, "MASK_CHANNEL_TYPE_R", 9},
      {7, MaskSource::kFaceParsingNormal, -1, "MASK_CHANNEL_TYPE_SUM_RG", 9},
      {17, MaskSource::kFaceParsingNormal, -1, "MASK_CHANNEL_TYPE_SUM_RGBA", 9},
      {18, MaskSource::kFaceParsingFeature, -1, "MASK_CHANNEL_TYPE_R", 12},
  };
  ASSERT_FALSE(lut.empty());
  ASSERT_FALSE(layer.empty());
  const std::pair<MaskNumbering, const std::vector<Row>*> numberings[] = {
      {MaskNumbering::kLut, &lut}, {MaskNumbering::kLayer, &layer}};
  for (const auto& numbering : numberings) {
    for (const Row& row : *numbering.second) {
      SCOPED_TRACE(row.value);
      const MaskTypeInfo* info = EffectEngine::FindMaskType(numbering.first, row.value);
      // Fatal, because the next lines dereference the row.
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->nValue, row.value);
      EXPECT_EQ(info->eSource, row.source);
      EXPECT_EQ(info->nSegmentKind, row.segmentKind);
      // Looks the channel up by value instead of reading it from info, so the second lookup
      // function is checked against the same table.
      EXPECT_EQ(Define(EffectEngine::GetMaskChannelType(numbering.first, row.value)), row.define);
      EXPECT_EQ(info->nRequireData, row.kind);
    }
  }
  // Every value in order, the face-parsing choices with the same labels in both.
  const auto& lutRows = EffectEngine::GetMaskTypes(MaskNumbering::kLut);
  const auto& layerRows = EffectEngine::GetMaskTypes(MaskNumbering::kLayer);
  // Both sizes are fatal checks because the code below indexes by value: the label loop reaches
  // lutRows[20] and the last label check reads lutRows[21].
  ASSERT_EQ(lutRows.size(), 22u);
  ASSERT_EQ(layerRows.size(), 19u);
  // Proves that a row's position equals its value in this numbering, which is what allows v + 2 to
  // be used as an index below.
  for (std::size_t i = 0; i < lutRows.size(); ++i) {
    EXPECT_EQ(lutRows[i].nValue, static_cast<int>(i));
  }
  // Pairs layer rows 3 to 18 with lut rows 5 to 20. For v = 7 the partner is row 9, and both read
  // the sum of red and green.
  for (int32_t v = 3; v <= 18; ++v) {
    EXPECT_STREQ(layerRows[v].szLabel, lutRows[v + 2].szLabel) << v;
    EXPECT_EQ(layerRows[v].nChannelType, lutRows[v + 2].nChannelType) << v;
  }
  EXPECT_STREQ(lutRows[21].szLabel, "皮肤Mask(填充眼睛&眉毛)");
  // Values outside a numbering: no row, no channel.
  for (const auto& [numbering, value] :
       {std::pair{MaskNumbering::kLut, -1}, {MaskNumbering::kLut, 22}, {MaskNumbering::kLayer, -1},
        {MaskNumbering::kLayer, 19}, {MaskNumbering::kLayer, 21}}) {
    // The values are those just below and just above each numbering, plus 21, which is valid in
    // the lut numbering but must not be found in the layer one.
    EXPECT_EQ(EffectEngine::FindMaskType(numbering, value), nullptr) << value;
    EXPECT_EQ(EffectEngine::GetMaskChannelType(numbering, value), -1) << value;
  }
}

// The order inside matters: the missing-source cases run while no mask has been set, and the
// segment mask added afterwards stays for the remaining checks.
TEST_F(FilterCellMasksTest, EachMissingSourceLogsItsLineUnderTheCallersName) {
  struct Case {
    int32_t value;
    const char* text;
  };
  // Each value stands for one message. 3 and 4 have texts of their own although they read the same
  // segment masks as 0 and 1, and 12 stands for the face-parsing choices that share one text.
  const std::vector<Case> cases = {
      {0, "skin mask texture is nullptr"},
      {1, "hsv skin mask texture is nullptr"},
      {2, "skin mask will fill facial texture is nullptr"},
      {3, "invert skin mask texture is nullptr"},
      {4, "invert hsv skin mask texture is nullptr"},
      {12, "face parsing normal all in one data is nullptr"},
      {20, "face parsing feature all in one data is nullptr"},
      {21, "skin mask will fill eye and eyebrow texture is nullptr"},
  };
  ASSERT_EQ(cases.size(), 8u);
  bool inverterCalled = false;
  const EffectEngine::MaskInverter invert = [&](ServiceEngine::GLTexture*) {
    inverterCalled = true;
    return nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A fresh capture per case lets the comparison below demand exactly one line, with nothing
    // left over from the previous value.
    lvtest::LogCapture log(LVCore::kLogError);
    EXPECT_EQ(EffectEngine::GetMaskTexture(m_context.get(), "EffectFilterLutDLMaskCell",
                                           MaskNumbering::kLut, c.value, invert),
              nullptr);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{std::string("EffectFilterLutDLMaskCell::"
                                                                "GetMaskTexture::") +
                                                    c.text});
  }
  EXPECT_FALSE(inverterCalled);  // no source, nothing to invert
  // A source whose inverse cannot be made logs the inverse line alone.
  SetSegmentMask(0, [](int, int) { return 255; });
  {
    lvtest::LogCapture log(LVCore::kLogError);
    // Value 3 needs segment mask 0, which is now present, so the call gets as far as the inverter.
    // Its null result produces the same text as a missing source, since the caller lacks the
    // inverted texture either way.
    EXPECT_EQ(EffectEngine::GetMaskTexture(m_context.get(), "EffectFilterLutDLMaskCell",
                                           MaskNumbering::kLut, 3, invert),
              nullptr);
    EXPECT_TRUE(inverterCalled);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{
                               "EffectFilterLutDLMaskCell::GetMaskTexture::invert skin mask "
                               "texture is nullptr"});
  }
  // Present sources, and values outside the numbering, log nothing.
  lvtest::LogCapture log(LVCore::kLogError);
  // No inverter is passed, and none is needed: value 0 hands out the segment mask as it is.
  EXPECT_NE(EffectEngine::GetMaskTexture(m_context.get(), "EffectFilterBlendColorDLMaskCell",
                                         MaskNumbering::kLayer, 0, nullptr),
            nullptr);
  // Returns null like a missing source but silently: 21 is no row of the layer numbering, so there
  // is no source to report.
  EXPECT_EQ(EffectEngine::GetMaskTexture(m_context.get(), "EffectFilterBlendColorDLMaskCell",
                                         MaskNumbering::kLayer, 21, nullptr),
            nullptr);
  EXPECT_EQ(EffectEngine::GetMaskTexture(m_context.get(), "EffectFilterBlendColorDLMaskCell",
                                         MaskNumbering::kLayer, -1, nullptr),
            nullptr);
  EXPECT_TRUE(log.Texts().empty());
}

// The caller owns the kept buffer and passes it in by shared pointer; GetInvertedMask fills,
// reuses or replaces it. The steps build on each other, because each starts from the buffer the
// previous one left.
TEST_F(FilterCellMasksTest, InvertedMaskIsOneKeptBufferRenewedOnlyOnASizeChange) {
  ServiceEngine::GLImageInvertFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  std::shared_ptr<ServiceEngine::GLFrameBufferObject> kept;
  // Without a source there is nothing to size a buffer by, so the result is null and the kept
  // pointer stays empty.
  EXPECT_EQ(EffectEngine::GetInvertedMask(m_context.get(), &filter, kept, nullptr), nullptr);
  EXPECT_EQ(kept, nullptr);

  // The slopes differ in x and y, so a flipped or transposed result would not match. On a side of
  // 64 the largest value is 63 * 3 + 63 = 252, so the modulo never wraps here.
  const auto value = [](int x, int y) { return static_cast<uint8_t>((x * 3 + y) % 256); };
  SetSegmentMask(0, value, 64);
  ServiceEngine::GLTexture* source = m_context->GetSegmentMaskService()->GetTexture(0);
  ServiceEngine::GLTexture* inverted =
      EffectEngine::GetInvertedMask(m_context.get(), &filter, kept, source);
  ASSERT_NE(inverted, nullptr);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->m_nWidth, 64);
  // Remembers the address only, to tell reuse from replacement later; ownership stays with kept.
  ServiceEngine::GLFrameBufferObject* first = kept.get();
  FloatImage read = lvtest::ReadRgba8(*kept);
  const std::vector<uint8_t>& bytes = m_segmentMasks[0];
  int wrong = 0;
  for (int j = 0; j < 64; ++j) {
    for (int i = 0; i < 64; ++i) {
      // The bytes lie row by row, 64 to a row. At i = 10, j = 5 the byte is 35, so the expected
      // value is 1 - 35 / 255, about 0.863.
      const float expected = 1.0f - bytes[static_cast<std::size_t>(j) * 64 + i] / 255.0f;
      // Colour may be off by one 8-bit step, but alpha must be exactly one. Counting the misses
      // gives one failure instead of up to 4096.
      wrong += std::abs(read.At(i, j, 0) - expected) > 1.0f / 255 || read.At(i, j, 3) != 1.0f;
    }
  }
  EXPECT_EQ(wrong, 0);

  // The same size again: the same buffer, inverted anew from the new source.
  SetSegmentMask(0, [](int, int) { return 0; }, 64);
  // The texture is asked for again after each change of the mask, so the call works on what the
  // service holds now and not on an earlier pointer.
  source = m_context->GetSegmentMaskService()->GetTexture(0);
  EXPECT_NE(EffectEngine::GetInvertedMask(m_context.get(), &filter, kept, source), nullptr);
  EXPECT_EQ(kept.get(), first);
  // The old pattern had 20 at (5, 5), which inverts to about 0.92, so a value of one can only come
  // from a new draw into the reused buffer.
  EXPECT_NEAR(lvtest::ReadRgba8(*kept).At(5, 5, 0), 1.0f, 1e-6f);

  // Another size: a new buffer of that size.
  SetSegmentMask(0, [](int, int) { return 255; }, 32);
  source = m_context->GetSegmentMaskService()->GetTexture(0);
  EXPECT_NE(EffectEngine::GetInvertedMask(m_context.get(), &filter, kept, source), nullptr);
  EXPECT_EQ(kept->m_nWidth, 32);
  EXPECT_EQ(kept->m_nHeight, 32);
  EXPECT_NEAR(lvtest::ReadRgba8(*kept).At(5, 5, 0), 0.0f, 1e-6f);

  // A kept buffer that cannot be bound: the draw is logged and its pixels stay.
  lvtest::LogCapture log(LVCore::kLogError);
  std::shared_ptr<ServiceEngine::GLFrameBufferObject> broken =
      std::make_shared<lvtest::UnbindableFbo>();
  // The size has to match the 32-pixel source; with another size the buffer would be replaced by a
  // new one and the failing bind would never be reached.
  broken->m_nWidth = 32;
  broken->m_nHeight = 32;
  EffectEngine::GetInvertedMask(m_context.get(), &filter, broken, source);
  EXPECT_TRUE(log.Contains("GLImageInvertFilter::FilterWholeCanvasToFBO::BindFBO fail"));
}

TEST_F(FilterCellMasksTest, FaceParsingMasksReadTheirChannelsAndKinds) {
  // Skin (plane 1, red) 100 and eyes (plane 3, green) 80 on the left half; the layer cell's
  // type 7 reads their sum, type 18 the feature texture (the saturating sum of the planes).
  lvtest::ParsingPlanes planes =
      MakeParsingPlanes(1, [](int x, int) { return x < 128 ? 100 : 0; });
  const lvtest::ParsingPlanes eyes =
      MakeParsingPlanes(3, [](int x, int) { return x < 128 ? 80 : 0; });
  // Each call above fills the plane it was given, so the eye plane is moved into the first set to
  // have both regions in one face.
  planes[3] = eyes[3];
  struct Case {
    int32_t type;
    int32_t kind;
    float weight;  // of the left half
  };
  // Types 7 and 18 both reach 100 + 80 = 180, which is below 255 and so not cut by the saturating
  // sum. Type 3 reads red alone and sees only the skin's 100.
  const std::vector<Case> cases = {
      {7, 9, 180.0f / 255}, {18, 12, 180.0f / 255}, {3, 9, 100.0f / 255}};
  ASSERT_FALSE(cases.empty());
  const FloatImage frame = Frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Black at full opacity reduces the expected result to frame * (1 - weight), so the output
    // shows the mask's weight directly.
    lv_json entry = {{"EffectName", "FilterBlendColorDLMask"}, {"DegreeParam", DegreeBlock()},
                     {"BlendType", 0}, {"MixColor", {0, 0, 0}}, {"Opacity", 100},
                     {"MaskType", c.type}};
    auto cell = ReadCell<EffectFilterBlendColorDLMaskCell>("FilterBlendColorDLMask", entry);
    // The mask type alone decides what the cell asks for, and the list is already filled after
    // reading, before Initialize.
    EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>{c.kind});
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(UpdateFace(1, &planes), nullptr);
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    // Towards black by the mask's weight well inside the halves.
    EXPECT_NEAR(out.At(60, 100, 0), frame.At(60, 100, 0) * (1.0f - c.weight), 2.0f / 255);
    EXPECT_NEAR(out.At(200, 100, 0), frame.At(200, 100, 0), 1.0f / 255);
  }
}

// Fixture for the pass that draws a material mask face by face. The mask file has to exist before
// a cell is read and initialised, so it is written in SetUp.
class MaterialMaskPassTest : public FilterCellMasksTest {
 protected:
  void SetUp() override {
    FilterCellMasksTest::SetUp();
    WriteMaterial("mask.png", 64, 96, lvtest::kWhiteMaterial);
  }
  // The record's key disables fetching, hence the negation. Mixing to pure red drives red to one
  // and green to zero, which the pixel checks rely on.
  lv_json Entry(bool fetch) const {
    return {{"EffectName", "FilterBlendColorMTMask"},
            {"DegreeParam", DegreeBlock()},
            {"ForceDisableFBOFetch", !fetch},
            {"BlendType", 0},
            {"MixColor", {255, 0, 0}},
            {"Opacity", 100},
            {"MaskPath", "mask.png"}};
  }
  // Uses EXPECT because a fatal gtest assertion cannot be used in a function that returns a value;
  // callers still get the cell after a failure.
  std::unique_ptr<EffectFilterBlendColorMaterialMaskCell> MakeCell(bool fetch) {
    auto cell = ReadCell<EffectFilterBlendColorMaterialMaskCell>("FilterBlendColorMTMask",
                                                                 Entry(fetch));
    EXPECT_TRUE(cell->Initialize());
    return cell;
  }
  // The frame pixels of the face's mask rectangle, rounded outward.
  lvtest::PixelRect FaceBox(EffectFilterBlendColorMaterialMaskCell& cell, int index) {
    // index is the face's position in the service, starting at 0, while the degree map is keyed by
    // ids 1 and 2. The face must have been updated before this call.
    ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(index);
    const LVCore::Rect_<float> r = cell.m_pMaterialInfo->GetFaceRoiRect(face);
    // Returns corners, with the far ones exclusive. A left edge of 10.4 and a width of 20.2 give
    // 10 to 31, so a partly covered pixel counts as inside.
    return {static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
            static_cast<int>(std::ceil(r.x + r.width)),
            static_cast<int>(std::ceil(r.y + r.height))};
  }
  // A small face off to the lower right, so that its rectangle has pixels outside the first face's
  // one.
  static lvtest::FacePlacement Second() {
    lvtest::FacePlacement placement;
    placement.scale = 0.1f;
    placement.centreX = 200.0f;
    placement.centreY = 190.0f;
    return placement;
  }
};

TEST_F(MaterialMaskPassTest, OfTwoFacesOnlyTheOneWithADegreeIsDrawnInsideItsRectangle) {
  const FloatImage frame = Frame();
  std::vector<FloatImage> fronts;
  for (bool fetch : {false, true}) {
    // The switch is not undone within the loop, so the copy path has to run first. The material
    // and the cell are made after it and therefore belong to the context in use.
    if (fetch) UseFetchContext();
    SCOPED_TRACE(fetch ? "fetch" : "copy");
    WriteMaterial("mask.png", 64, 96, lvtest::kWhiteMaterial);
    auto cell = MakeCell(fetch);
    ASSERT_TRUE(cell->m_bIsInit);
    // Guards the comparison at the end: if both turns took the same path, equal pictures would
    // prove nothing.
    EXPECT_EQ(cell->m_pBlendFilter->m_bUseFBOFetch, fetch);
    UpdateTwoFaces(Second());
    // Set by hand after the faces are updated: the first face gets full strength and the second
    // none, which must keep it out of the pass.
    cell->m_pDegreeParam->m_mapFaceDegree[1] = 1.0f;
    cell->m_pDegreeParam->m_mapFaceDegree[2] = 0.0f;
    const lvtest::PixelRect drawnBox = FaceBox(*cell, 0);
    const lvtest::PixelRect skippedBox = FaceBox(*cell, 1);
    // A collapsed rectangle would make the checks on the skipped face pass without looking at a
    // pixel.
    ASSERT_GT(drawnBox.x1 - drawnBox.x0, 10);
    ASSERT_GT(skippedBox.x1 - skippedBox.x0, 5);

    FloatImage front;
    FloatImage back;
    const bool poolKept = SharedBuffersComeBack(400, 1, [&]() {
      // The back buffer starts at zero, so whatever is non-zero in it afterwards was copied there
      // by the pass.
      RenderCell(*cell, frame, FloatImage(kSide, kSide, 0.0f), &front, &back);
    });
    EXPECT_TRUE(poolKept);
    const ChangedArea changed = Changed(frame, front);
    // Ensures that something was drawn; the limits below only say that changes stay inside the
    // rectangle, not that there are any.
    EXPECT_GT(changed.count, 500);
    EXPECT_GE(changed.box.x0, drawnBox.x0);
    EXPECT_GE(changed.box.y0, drawnBox.y0);
    EXPECT_LE(changed.box.x1, drawnBox.x1);
    EXPECT_LE(changed.box.y1, drawnBox.y1);
    // The second face's rectangle is as it was (outside the first one's).
    int skippedChanged = 0;
    for (int y = skippedBox.y0; y < skippedBox.y1; ++y) {
      for (int x = skippedBox.x0; x < skippedBox.x1; ++x) {
        // Where the rectangles overlap, a change is the first face's rightful drawing and must not
        // count against the second.
        if (drawnBox.Contains(x, y)) continue;
        // Green is compared because the red mix pulls it towards zero. Half an 8-bit step as the
        // limit makes a change of a single step count.
        skippedChanged += std::abs(front.At(x, y, 1) - frame.At(x, y, 1)) > 0.5f / 255;
      }
    }
    EXPECT_EQ(skippedChanged, 0);
    // Full strength under the white mask at the face's centre: red.
    EXPECT_NEAR(front.At(128, 124, 0), 1.0f, 2.0f / 255);
    EXPECT_NEAR(front.At(128, 124, 1), 0.0f, 2.0f / 255);
    if (!fetch) {
      // Only the face rectangle (with the pair's two-pixel copy margin) went from front to
      // back; nothing was swapped.
      const ChangedArea copied = Changed(FloatImage(kSide, kSide, 0.0f), back);
      EXPECT_GT(copied.count, 0);
      // Allows one pixel more than the two-pixel margin on each side.
      EXPECT_GE(copied.box.x0, drawnBox.x0 - 3);
      EXPECT_GE(copied.box.y0, drawnBox.y0 - 3);
      EXPECT_LE(copied.box.x1, drawnBox.x1 + 3);
      EXPECT_LE(copied.box.y1, drawnBox.y1 + 3);
    }
    fronts.push_back(front);
  }
  ASSERT_EQ(fronts.size(), 2u);
  // Both paths must give the same picture to within one 8-bit step, whichever way they read the
  // frame.
  EXPECT_EQ(CountBeyond(fronts[0], fronts[1], 1.0f / 255), 0);
}

TEST_F(MaterialMaskPassTest, AFaceWithoutAreaIsSkippedAndTheFrameHoldsNoNaN) {
  auto cell = MakeCell(false);
  // The returned face is the one the pass will use, so editing its box below changes what is
  // drawn.
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  // A face box without width inside the face: the mask rectangle, cut to it, has none either.
  face->m_aDenseBox[0] = 128.0f;
  face->m_aDenseBox[2] = 0.0f;
  const LVCore::Rect_<float> rect = cell->m_pMaterialInfo->GetFaceRoiRect(face);
  // Confirms the intended edge case: only the width is zero while the height stays positive, so a
  // test for both being zero would not skip this face.
  ASSERT_EQ(rect.width, 0.0f);
  ASSERT_GT(rect.height, 0.0f);
  const FloatImage frame = Frame();
  const FloatImage black(kSide, kSide, 0.0f);
  FloatImage front;
  FloatImage back;
  const bool poolKept = SharedBuffersComeBack(400, 1, [&]() {
    RenderCell(*cell, frame, black, &front, &back);
  });
  EXPECT_TRUE(poolKept);
  // Checked separately because ordered comparisons with NaN are false, so a count of differences
  // could pass over such pixels.
  EXPECT_FALSE(HasNaN(front));
  EXPECT_EQ(CountBeyond(front, frame, 0.5f / 255), 0);
  // Nothing of the face was copied either.
  EXPECT_EQ(Changed(black, back).count, 0);
}

TEST_F(MaterialMaskPassTest, WriteCopiesTheKeptSourceOrSavesTheMaskWithItsRectangle) {
  lv_json entry = Entry(false);
  // The order is x, y, width, height. These numbers differ from the defaults, so finding them
  // again in the output proves they were carried through.
  entry["RoiRect"] = {100, 200, 700, 900};
  auto cell = ReadCell<EffectFilterBlendColorMaterialMaskCell>("FilterBlendColorMTMask", entry);
  ASSERT_TRUE(cell->Initialize());
  lvtest::TempDir out;
  // With this switch on, Write keeps the configured rectangle and the source file; with it off, it
  // takes the texture and the rectangle derived from it.
  cell->m_pMaterialInfo->m_bSaveOrgData = true;
  lv_json kept;
  cell->Write(kept, out.Path() + "/");
  EXPECT_EQ(kept["MaskPath"], "mask.png");
  EXPECT_EQ(kept["RoiRect"], lv_json({100, 200, 700, 900}));
  // Equality byte for byte shows that the source file was copied and not encoded again.
  EXPECT_EQ(ReadFile(out.Path() + "/mask.png"), ReadFile(m_dir.Path() + "/mask.png"));

  // Without the switch the texture is saved and the rectangle is the one it was cut to.
  lvtest::TempDir saved;
  cell->m_pMaterialInfo->m_bSaveOrgData = false;
  lv_json written;
  cell->Write(written, saved.Path() + "/");
  // A reference into the current record, valid only until the next Read puts a new record in its
  // place.
  const LVCore::Rect_<int>& refined = cell->m_pMaterialInfo->m_RefineRoiRect;
  EXPECT_EQ(written["RoiRect"],
            lv_json({refined.x, refined.y, refined.width, refined.height}));
  // Only the file's presence and content are required here, since a saved texture need not have
  // the same bytes as its source.
  EXPECT_FALSE(ReadFile(saved.Path() + "/mask.png").empty());
  // The entry named neither key, so version 1 and no neck are the record's own defaults written
  // out.
  EXPECT_EQ(written["ModelVersion"], 1);
  EXPECT_EQ(written["ContainNeck"], false);

  // A new record at every Read: absent mask keys are the defaults again.
  cell->Read({{"EffectName", "FilterBlendColorMTMask"}, {"DegreeParam", DegreeBlock()}},
             m_dir.Path() + "/");
  EXPECT_TRUE(cell->m_pMaterialInfo->m_strMaterialPath.empty());
  EXPECT_EQ(cell->m_pMaterialInfo->m_OrgRoiRect.width, 1000);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1}));
  // A short rectangle keeps the default with a line.
  lvtest::LogCapture log;
  cell->Read({{"EffectName", "FilterBlendColorMTMask"}, {"RoiRect", {1, 2, 3}}},
             m_dir.Path() + "/");
  // Three values cannot supply x, y, width and height, so the height remains 1500 and the log
  // reports the count.
  EXPECT_EQ(cell->m_pMaterialInfo->m_OrgRoiRect.height, 1500);
  EXPECT_TRUE(log.Contains("RoiRect has 3 values"));
}

// One record reader, writer and control set serves the retouch cells and the material-mask
// cells: the forms differ in the path key, the labels, the version list's key and whether a
// record without a texture writes its rectangle.
TEST_F(FilterCellMasksTest, TheRetouchAndMaskFormsNameWriteAndLabelTheRecordEachTheirWay) {
  using EffectEngine::WholeFaceMaterialForm;
  // Describes what one form must do. otherPathKey is the path key of the opposite form, which has
  // to be ignored on reading and left out on writing.
  struct Case {
    const char* name;
    WholeFaceMaterialForm form;
    const char* pathKey;
    const char* otherPathKey;
    bool roiWithoutTexture;
    std::vector<std::pair<std::string, std::string>> controls;  // label, key
    std::vector<std::string> versionItems;
  };
  const std::vector<Case> cases = {
      {"retouch",
       EffectEngine::WholeFaceMaterialFormOf(EffectEngine::kMaterialKeyModelVersion |
                                             EffectEngine::kMaterialKeyContainNeck |
                                             EffectEngine::kMaterialKeySaveOrgData),
       "Path",
       "MaskPath",
       true,
       {{"素材路径", ""},
        {"素材ROI框", ""},
        {"包含脖子", "ContainNeck"},
        {"保存素材原始数据", "SaveOrgData"},
        {"模型版本", "ModelVersion"}},
       {"版本1", "版本2"}},
      {"mask",
       EffectEngine::MaskMaterialForm(),
       "MaskPath",
       "Path",
       false,
       {{"素材路径", ""},
        {"素材Roi框", ""},
        {"带脖子网格", "ContainNeck"},
        {"保存原始数据", "SaveOrgData"},
        {"模特图版本", ""}},
       {"Ver01-原始模特图", "Ver02-左右对称"}},
  };
  ASSERT_FALSE(cases.empty());
  const std::string dir = m_dir.Path() + "/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both path keys are present on purpose: a form that read the wrong one would end up with
    // other.png.
    const lv_json entry = {{c.pathKey, "mine.png"},
                           {c.otherPathKey, "other.png"},
                           {"RoiRect", {100, 200, 700, 900}},
                           {"ModelVersion", 2},
                           {"ContainNeck", false}};
    auto record = EffectEngine::ReadWholeFaceMaterial(entry, dir, m_context.get(), c.form);
    ASSERT_NE(record, nullptr);
    // The record holds the path joined with its directory, while the written entry below goes back
    // to the bare file name.
    EXPECT_EQ(record->m_strMaterialPath, dir + "mine.png");
    EXPECT_EQ(record->m_OrgRoiRect.x, 100);
    EXPECT_EQ(record->m_nModelVersion, 2);

    // Never initialised: no texture, and the clipped rectangle never computed.
    lv_json written;
    EffectEngine::WriteWholeFaceMaterial(*record, written, "", c.form);
    EXPECT_EQ(written.at(c.pathKey), "mine.png");
    EXPECT_FALSE(written.contains(c.otherPathKey));
    EXPECT_EQ(written.contains("RoiRect"), c.roiWithoutTexture);
    if (c.roiWithoutTexture) {
      // Zeros, not the configured 100, 200, 700, 900: without a kept source the clipped rectangle
      // is written, and nothing has computed it yet.
      EXPECT_EQ(written.at("RoiRect"), lv_json({0, 0, 0, 0}));
    }
    EXPECT_EQ(written.at("ModelVersion"), 2);
    EXPECT_EQ(written.at("ContainNeck"), false);
    // A kept source writes the configured rectangle in both forms.
    record->m_bSaveOrgData = true;
    lv_json kept;
    EffectEngine::WriteWholeFaceMaterial(*record, kept, "", c.form);
    EXPECT_EQ(kept.at("RoiRect"), lv_json({100, 200, 700, 900}));

    // Serves only to collect the controls; it is neither read nor initialised.
    EffectFilterBlendColorMaterialMaskCell cell;
    EffectEngine::GenerateWholeFaceMaterialControls(cell, record, c.form);
    std::vector<std::pair<std::string, std::string>> controls;
    for (const auto& control : cell.m_vecParamControls) {
      controls.emplace_back(control->GetLabel(), control->GetKeyName());
    }
    EXPECT_EQ(controls, c.controls);
    // Fatal, because back() below must not be called on an empty list.
    ASSERT_EQ(controls.size(), c.controls.size());
    auto* version =
        dynamic_cast<EffectEngine::ParamComboBoxControl*>(cell.m_vecParamControls.back().get());
    ASSERT_NE(version, nullptr);
    std::vector<std::string> items;
    for (const auto& item : version->GetItems()) items.push_back(item.strLabel);
    EXPECT_EQ(items, c.versionItems);
  }
}

}  // namespace
