/*
 * Tests that move an ICC profile into a JPEG file, judging results by exact file bytes and by what
 * libjpeg and lcms read back. Sources and targets are built in memory by MakeJpeg, written to a
 * TempDir, passed through AddProfile or CopyJPGImageDisplayP3, then read again with ReadFile and
 * Decode. Expected files are spliced from the original bytes and Segment, so a byte changed
 * outside the profile segment fails a test. This relies on MakeJpeg giving the same bytes for the
 * same recipe. The later tests cover the profile reader's description parsing, replacement of
 * older profiles, writes that stop part-way and the release of a record.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

#include "Lucernova/ICCWriteUtils.h"
#include "support/FileSizeLimit.h"

namespace LVCore {
// The library's internal reader of a JPEG file's ICC profile.
bool ReadJPEGProfile(const std::string& path, Lucernova::ProfileInfo* info);
}  // namespace LVCore

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Lucernova::ICCWriteUtils;
using Lucernova::ProfileInfo;

namespace {

// JPEG_APP0 is 0xE0, so this is 0xE2, the same code that Segment writes by hand after 0xFF.
constexpr int kApp2 = JPEG_APP0 + 2;
// Marker of the baseline frame header, searched for when a test needs to alter the stored image
// height.
const unsigned char kSof0[2] = {0xFF, 0xC0};

// Owns a fresh directory for one test and deletes it with its contents at scope end, which also
// covers an early return from a failed ASSERT.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and must end with them.
    std::string pattern = (fs::temp_directory_path() / "lv_icc_XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(m_path); }
  std::string Path(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Replaces whatever the path held before, which lets loops reuse one file name for each case. The
// stream is flushed and closed on return, so the code under test sees the complete file.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened yields an empty vector, the same as an empty file. A test that must
// tell the two apart has to ask the file system, as the one for a nonexistent target does with
// fs::exists.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deterministic filler for profile bodies.
Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  // Neighbouring bytes differ by 131 modulo 256; seed 7 gives 7, 138, 13 and so on. As 131 is odd,
  // 256 consecutive bytes hold each value once, 0xFF included, so marker-like bytes occur inside
  // longer profiles. Different seeds below 256 differ at every position, so mixed-up profiles
  // cannot compare equal.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + seed);
  return bytes;
}

// The payload of one APP2 profile segment: identifier, sequence number, count, piece.
Bytes IccMarker(int seq, int count, const Bytes& piece) {
  // The identifier is 12 bytes with its terminating zero, and the two counters bring the header to
  // 14. A segment's length field allows 65533 payload bytes, which leaves 65519 for the piece.
  Bytes data = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  data.push_back(static_cast<unsigned char>(seq));
  data.push_back(static_cast<unsigned char>(count));
  data.insert(data.end(), piece.begin(), piece.end());
  return data;
}

// Describes the markers of a test image; the default recipe gives a plain JFIF file without a
// profile. If both icc and app2 are set, the segments from icc come first.
struct JpegRecipe {
  bool jfif = true;
  // Written with libjpeg's own ICC writer, which splits at 65519 bytes a segment.
  Bytes icc;
  // Raw APP2 payloads, written in this order after the JFIF block.
  std::vector<Bytes> app2;
};

// A 16 x 16 grey gradient, compressed by libjpeg.
Bytes MakeJpeg(const JpegRecipe& recipe) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // With a null buffer jpeg_mem_dest allocates its own memory and may move it as the output grows.
  // The pointer and size are final only after jpeg_finish_compress, and the caller has to free the
  // memory.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // Needs the input colour space set beforehand. It also chooses write_JFIF_header itself, so the
  // recipe's choice has to be stored after this call or it would be overwritten.
  jpeg_set_defaults(&cinfo);
  cinfo.write_JFIF_header = recipe.jfif ? TRUE : FALSE;
  // Writes SOI and the optional JFIF block. Extra markers are allowed only between this call and
  // the first scanline, which is why the profile and APP2 payloads follow here and end up directly
  // behind the JFIF block.
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg treats an empty profile as a fatal error, and the standard handler would then end the
  // test process.
  if (!recipe.icc.empty()) {
    jpeg_write_icc_profile(&cinfo, recipe.icc.data(), static_cast<unsigned>(recipe.icc.size()));
  }
  for (const Bytes& data : recipe.app2) {
    jpeg_write_marker(&cinfo, kApp2, data.data(), static_cast<unsigned>(data.size()));
  }
  unsigned char row[16];
  for (int y = 0; y < 16; ++y) {
    // The largest value is 15 * 12 + 15 * 3 = 225, so the gradient does not wrap around.
    for (int x = 0; x < 16; ++x) row[x] = static_cast<unsigned char>(x * 12 + y * 3);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// What libjpeg makes of a file. The other members are meaningful only when ok is true, since a
// decoding error can leave them partly filled.
struct Decoded {
  bool ok = false;
  Bytes pixels;
  // The profile as libjpeg-turbo assembles it; empty when it finds none.
  Bytes icc;
  // Payloads of the APP2 segments in file order.
  std::vector<Bytes> app2;
};

// Extends libjpeg's error manager with a jump target. The base has to stay the first member,
// because the error handler casts the jpeg_error_mgr pointer back to the whole struct.
struct TestErrorTrap {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Decodes the whole JPEG with libjpeg-turbo, which must accept it.
Decoded Decode(const Bytes& file) {
  Decoded result;
  jpeg_decompress_struct cinfo;
  TestErrorTrap trap;
  cinfo.err = jpeg_std_error(&trap.base);
  // libjpeg requires that error_exit does not return, and its default ends the process. Jumping
  // back to Decode turns a rejected file into ok == false, so only the one test fails.
  trap.base.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<TestErrorTrap*>(c->err)->jump, 1);
  };
  // Two profiles in one file draw a warning from jpeg_read_icc_profile; it is expected.
  trap.base.output_message = [](j_common_ptr) {};
  // The jump target has to be set before the first libjpeg call that can raise an error. After a
  // jump, execution resumes here with a nonzero value and the decoder's memory is released.
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    result.ok = false;
    return result;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  // Markers are dropped unless saving is requested before the header is read, and
  // jpeg_read_icc_profile works from the saved ones. The limit 0xFFFF exceeds the largest payload
  // of 65533 bytes, so no segment is cut.
  jpeg_save_markers(&cinfo, kApp2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    // The saved data starts after the marker and length bytes, so it compares directly with what
    // IccMarker returns. It is copied because the list is freed together with the decoder.
    result.app2.emplace_back(m->data, m->data + m->data_length);
  }
  JOCTET* icc = nullptr;
  unsigned int iccSize = 0;
  // Succeeds only for a complete sequence of pieces; the joined profile is then in malloc memory
  // that belongs to the caller.
  if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
    result.icc.assign(icc, icc + iccSize);
    std::free(icc);
  }
  jpeg_start_decompress(&cinfo);
  // The output dimensions are final only once decompression has started, so the buffer is sized
  // here and not after reading the header.
  result.pixels.resize(std::size_t(cinfo.output_width) * cinfo.output_height *
                       cinfo.output_components);
  // libjpeg advances output_scanline with each row it delivers, so the counter both ends the loop
  // and gives the row's place in the buffer.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = result.pixels.data() + std::size_t(cinfo.output_scanline) *
                                              cinfo.output_width * cinfo.output_components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  result.ok = true;
  return result;
}

// Display P3: D65 white, DCI-P3 primaries, the sRGB transfer curve. Version 2 profiles
// keep their description in a "desc" typed tag; version 4 ones use "mluc".
Bytes MakeDisplayP3(double version) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {
      {0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // Parameters g, a, b, c, d of lcms curve type 4: (a * x + b) ^ g from d upwards, and c * x below
  // it.
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  // All three channels point to one curve, so it is freed once and not per channel.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsSetProfileVersion(profile, version);
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", "Display P3");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  cmsUInt32Number size = 0;
  // With a null buffer lcms only reports the size needed; the second call fills a buffer of
  // exactly that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Sets the bytes, size and validity flag together, as AddProfile is expected to refuse a record
// where they disagree. The lcms handle and description stay untouched, so the AddProfile tests
// work with a record that has no open handle.
void FillRecord(ProfileInfo& info, const Bytes& bytes) {
  info.m_vecProfileData = bytes;
  info.m_nProfileSize = static_cast<uint32_t>(bytes.size());
  info.m_bValid = true;
}

// The segment AddProfile writes for `profile`.
Bytes Segment(const Bytes& profile) {
  // The length field counts itself (2), the 14-byte header and the profile, but not the marker.
  // For 300 bytes that is 316, stored as 0x01 0x3C, and the segment takes 318 bytes in the file.
  const std::size_t length = profile.size() + 16;
  Bytes seg = {0xFF, 0xE2, static_cast<unsigned char>(length >> 8),
               static_cast<unsigned char>(length & 0xFF)};
  const Bytes payload = IccMarker(1, 1, profile);
  seg.insert(seg.end(), payload.begin(), payload.end());
  return seg;
}

Bytes Concat(const Bytes& a, const Bytes& b, const Bytes& c) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), c.begin(), c.end());
  return out;
}

TEST(ICCWriteUtilsTest, AddProfileInsertsTheSegmentAfterA16ByteApp0) {
  TempDir dir;
  const std::string path = dir.Path("target.jpg");
  const Bytes original = MakeJpeg({});
  // Fixes the layout behind the number 20 used below: SOI takes 2 bytes, the APP0 marker 2, and
  // its length of 16 includes the length field, so the block ends at 2 + 2 + 16 = 20.
  ASSERT_EQ(original[3], 0xE0);
  ASSERT_EQ(original[5], 16);
  WriteFile(path, original);
  const Bytes profile = Pattern(300, 7);
  ProfileInfo info;
  FillRecord(info, profile);

  ICCWriteUtils::AddProfile(path, &info);

  const Bytes out = ReadFile(path);
  const Bytes head(original.begin(), original.begin() + 20);
  const Bytes tail(original.begin() + 20, original.end());
  EXPECT_EQ(out, Concat(head, Segment(profile), tail));
  // The overhead of 18 is marker 2, length 2, identifier 12 and counters 2.
  ASSERT_EQ(out.size(), original.size() + 300 + 18);
  EXPECT_EQ(out[20], 0xFF);
  EXPECT_EQ(out[21], 0xE2);

  const Decoded before = Decode(original);
  const Decoded after = Decode(out);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.icc, profile);
  // Equal pixels show that the image data still decodes the same behind the inserted segment.
  EXPECT_EQ(after.pixels, before.pixels);
  // The caller's record is left as it was.
  EXPECT_TRUE(info.m_bValid);
  EXPECT_EQ(info.m_vecProfileData, profile);
}

TEST(ICCWriteUtilsTest, AddProfileAcceptsAnInsertionPointAtTheEndOfTheFile) {
  TempDir dir;
  const std::string path = dir.Path("short.jpg");
  // A length of 2 covers only the length field itself, so APP0 ends at offset 6, exactly the file
  // size. That is still a valid place to insert, unlike an end beyond the file.
  const Bytes original = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02};
  WriteFile(path, original);
  const Bytes profile = Pattern(5, 1);
  ProfileInfo info;
  FillRecord(info, profile);

  ICCWriteUtils::AddProfile(path, &info);

  EXPECT_EQ(ReadFile(path), Concat(original, Segment(profile), {}));
}

TEST(ICCWriteUtilsTest, AddProfileLeavesTheFileAloneWhenItCannotPlaceTheSegment) {
  struct Case {
    const char* name;
    Bytes file;
  };
  const Bytes jpeg = MakeJpeg({});
  Bytes badSecondMarker = jpeg;
  // Without 0xFF at offset 2 there is no segment to step over, although the rest of the file is
  // intact.
  badSecondMarker[2] = 0x00;
  // Each file must come back unchanged. In the case that runs past the end, the length 16 counted
  // from offset 4 puts the segment's end at 20, while the file has 10 bytes. A length of 1 is
  // impossible because the field alone takes 2.
  const Case cases[] = {
      {"empty", {}},
      {"soi only", {0xFF, 0xD8}},
      // A length field cut off by the end of the file.
      {"four bytes", {0xFF, 0xD8, 0xFF, 0xE0}},
      {"five bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}},
      {"no soi", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
      {"no marker after soi", badSecondMarker},
      {"segment past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}},
      {"length below its own size", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xD9}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("target.jpg");
    WriteFile(path, c.file);
    ProfileInfo info;
    FillRecord(info, Pattern(40, 3));
    ICCWriteUtils::AddProfile(path, &info);
    EXPECT_EQ(ReadFile(path), c.file);
  }
}

TEST(ICCWriteUtilsTest, AddProfileRefusesRecordsItCannotWriteWhole) {
  TempDir dir;
  const std::string path = dir.Path("target.jpg");
  const Bytes original = MakeJpeg({});
  WriteFile(path, original);

  ICCWriteUtils::AddProfile(path, nullptr);
  EXPECT_EQ(ReadFile(path), original);

  ProfileInfo invalid;
  FillRecord(invalid, Pattern(40, 3));
  invalid.m_bValid = false;
  ICCWriteUtils::AddProfile(path, &invalid);
  EXPECT_EQ(ReadFile(path), original);

  // A stated size beyond the bytes the record holds.
  ProfileInfo overstated;
  FillRecord(overstated, Pattern(40, 3));
  overstated.m_nProfileSize = 41;
  ICCWriteUtils::AddProfile(path, &overstated);
  EXPECT_EQ(ReadFile(path), original);

  ProfileInfo info;
  FillRecord(info, Pattern(40, 3));
  const std::string missing = dir.Path("missing.jpg");
  ICCWriteUtils::AddProfile(missing, &info);
  // A target that does not exist must not be created; ReadFile alone could not show this.
  EXPECT_FALSE(fs::exists(missing));
}

TEST(ICCWriteUtilsTest, OnlyProfilesThatFitOneSegmentAreCopied) {
  struct Case {
    std::size_t size;
    bool embedded;
  };
  // 65519 + 16 = 65535 is the largest value a 16-bit length field holds. One byte more makes
  // libjpeg store the source profile in two segments, which cannot be joined into a single one in
  // the target.
  const Case cases[] = {{65519, true}, {65520, false}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    JpegRecipe recipe;
    recipe.icc = Pattern(c.size, 11);
    std::string source = dir.Path("source.jpg");
    std::string target = dir.Path("target.jpg");
    WriteFile(source, MakeJpeg(recipe));
    const Bytes original = MakeJpeg({});
    WriteFile(target, original);

    // The return value is 0 whether or not the profile was copied, so only the target's bytes tell
    // the outcome.
    EXPECT_EQ(ICCWriteUtils::CopyJPGImageDisplayP3(source, target), 0);

    const Bytes out = ReadFile(target);
    if (!c.embedded) {
      EXPECT_EQ(out, original);
      continue;
    }
    ASSERT_EQ(out.size(), original.size() + c.size + 18);
    EXPECT_EQ(out[20], 0xFF);
    EXPECT_EQ(out[21], 0xE2);
    // Both length bytes are 0xFF here, as the field holds its maximum of 65535.
    EXPECT_EQ(out[22], 0xFF);
    EXPECT_EQ(out[23], 0xFF);
    const Decoded decoded = Decode(out);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.icc, recipe.icc);
  }

  // The same limit holds for a record handed to AddProfile directly.
  const std::string path = dir.Path("direct.jpg");
  const Bytes original = MakeJpeg({});
  WriteFile(path, original);
  ProfileInfo tooLarge;
  FillRecord(tooLarge, Pattern(65520, 2));
  ICCWriteUtils::AddProfile(path, &tooLarge);
  EXPECT_EQ(ReadFile(path), original);
}

TEST(ICCWriteUtilsTest, AProfileSplitOverThreeSegmentsIsJoinedIntoOne) {
  const Bytes profile = Pattern(3000, 5);
  // The pieces have unequal sizes of 1000, 1200 and 800 bytes, so joining them in file order or at
  // evenly spaced offsets would not give the original profile.
  const Bytes p1(profile.begin(), profile.begin() + 1000);
  const Bytes p2(profile.begin() + 1000, profile.begin() + 2200);
  const Bytes p3(profile.begin() + 2200, profile.end());
  JpegRecipe recipe;
  // Stored out of order, with an unrelated APP2 segment between the pieces.
  recipe.app2 = {IccMarker(3, 3, p3), IccMarker(1, 3, p1), {'M', 'P', 'F', 0, 1, 2},
               IccMarker(2, 3, p2)};
  TempDir dir;
  std::string source = dir.Path("source.jpg");
  std::string target = dir.Path("target.jpg");
  WriteFile(source, MakeJpeg(recipe));
  const Bytes original = MakeJpeg({});
  WriteFile(target, original);

  ProfileInfo info;
  ASSERT_TRUE(LVCore::ReadJPEGProfile(source, &info));
  EXPECT_TRUE(info.m_bValid);
  EXPECT_EQ(info.m_nProfileSize, 3000u);
  EXPECT_EQ(info.m_vecProfileData, profile);

  ICCWriteUtils::CopyJPGImageDisplayP3(source, target);

  const Bytes head(original.begin(), original.begin() + 20);
  const Bytes tail(original.begin() + 20, original.end());
  EXPECT_EQ(ReadFile(target), Concat(head, Segment(profile), tail));
}

TEST(ICCWriteUtilsTest, SourcesWithoutAUsableProfileChangeNothing) {
  struct Case {
    const char* name;
    Bytes source;
  };
  const Bytes piece = Pattern(100, 9);
  auto jpegWith = [](std::vector<Bytes> app2) {
    JpegRecipe recipe;
    recipe.app2 = std::move(app2);
    return MakeJpeg(recipe);
  };
  Bytes truncatedHeader = MakeJpeg({});
  // Cuts the file 20 bytes after the JFIF block, before any frame header.
  truncatedHeader.resize(40);
  // A second SOI, which the decoder rejects.
  const Bytes doubleSoi = {0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xD9};
  // A complete profile in front of a frame header of height 0, which the decoder rejects.
  JpegRecipe withProfile;
  withProfile.icc = piece;
  Bytes emptyFrame = MakeJpeg(withProfile);
  // The first match is the real frame header: in the filler 0xFF is followed by 0x82, as
  // neighbours differ by 131, so the profile cannot contain this pair.
  const auto sof = std::search(emptyFrame.begin(), emptyFrame.end(), std::begin(kSof0),
                               std::end(kSof0));
  EXPECT_NE(sof, emptyFrame.end());
  if (sof != emptyFrame.end()) {
    // After the marker (2 bytes), length (2) and precision (1), the image height sits at offsets 5
    // and 6.
    sof[5] = 0;
    sof[6] = 0;
  }
  // The APP2 cases break one rule each: sequence numbers run from 1 to the count, each occurs
  // once, and all segments state the same count.
  const Case cases[] = {
      {"not a jpeg", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
      {"two bytes", {0xFF, 0xD8}},
      {"no app2", MakeJpeg({})},
      {"other app2", jpegWith({{'M', 'P', 'F', 0, 1, 2, 3}})},
      {"second soi", doubleSoi},
      {"frame of height 0", emptyFrame},
      {"header cut short", truncatedHeader},
      {"missing piece", jpegWith({IccMarker(1, 3, piece), IccMarker(3, 3, piece)})},
      {"repeated piece", jpegWith({IccMarker(1, 2, piece), IccMarker(1, 2, piece)})},
      {"counts disagree", jpegWith({IccMarker(1, 2, piece), IccMarker(2, 3, piece)})},
      {"sequence zero", jpegWith({IccMarker(0, 1, piece)})},
      {"sequence past count", jpegWith({IccMarker(2, 1, piece)})},
      // A segment with the identifier and counters but no profile bytes is passed over.
      {"empty piece", jpegWith({IccMarker(1, 1, {})})},
  };
  TempDir dir;
  const Bytes original = MakeJpeg({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = dir.Path("source.jpg");
    std::string target = dir.Path("target.jpg");
    WriteFile(source, c.source);
    WriteFile(target, original);
    EXPECT_EQ(ICCWriteUtils::CopyJPGImageDisplayP3(source, target), 0);
    EXPECT_EQ(ReadFile(target), original);
    // The reader must report failure itself, and the record must stay empty, without parts of an
    // incomplete profile.
    ProfileInfo info;
    EXPECT_FALSE(LVCore::ReadJPEGProfile(source, &info));
    EXPECT_FALSE(info.m_bValid);
    EXPECT_EQ(info.m_hProfile, nullptr);
    EXPECT_EQ(info.m_nProfileSize, 0u);
  }

  std::string missing = dir.Path("missing.jpg");
  std::string target = dir.Path("target.jpg");
  EXPECT_EQ(ICCWriteUtils::CopyJPGImageDisplayP3(missing, target), 0);
  EXPECT_EQ(ReadFile(target), original);
}

TEST(ICCWriteUtilsTest, EmptyPathsTouchNoFile) {
  TempDir dir;
  JpegRecipe recipe;
  // The source carries a profile that could be copied, so an unchanged target is due to the empty
  // path alone.
  recipe.icc = MakeDisplayP3(4.3);
  std::string source = dir.Path("source.jpg");
  std::string target = dir.Path("target.jpg");
  const Bytes sourceBytes = MakeJpeg(recipe);
  const Bytes original = MakeJpeg({});
  WriteFile(source, sourceBytes);
  WriteFile(target, original);
  std::string empty;

  EXPECT_EQ(ICCWriteUtils::CopyJPGImageDisplayP3(source, empty), 0);
  EXPECT_EQ(ICCWriteUtils::CopyJPGImageDisplayP3(empty, target), 0);
  EXPECT_EQ(ICCWriteUtils::CopyJPGImageDisplayP3(empty, empty), 0);

  EXPECT_EQ(ReadFile(source), sourceBytes);
  EXPECT_EQ(ReadFile(target), original);
}

TEST(ICCWriteUtilsTest, CopiedDisplayP3ProfileReadsBackInLcms) {
  const Bytes p3 = MakeDisplayP3(4.3);
  JpegRecipe recipe;
  recipe.icc = p3;
  TempDir dir;
  std::string source = dir.Path("source.jpg");
  std::string target = dir.Path("target.jpg");
  WriteFile(source, MakeJpeg(recipe));
  const Bytes original = MakeJpeg({});
  WriteFile(target, original);

  EXPECT_EQ(ICCWriteUtils::CopyJPGImageDisplayP3(source, target), 0);

  const Decoded decoded = Decode(ReadFile(target));
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.pixels, Decode(original).pixels);
  ASSERT_EQ(decoded.icc, p3);

  cmsHPROFILE read = cmsOpenProfileFromMem(decoded.icc.data(),
                                           static_cast<cmsUInt32Number>(decoded.icc.size()));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(cmsGetColorSpace(read), cmsSigRgbData);
  char text[64] = {};
  cmsGetProfileInfoASCII(read, cmsInfoDescription, "en", "US", text, sizeof(text));
  EXPECT_STREQ(text, "Display P3");
  // The colorants and white point read back are the ones the profile was made with.
  cmsHPROFILE made = cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size()));
  ASSERT_NE(made, nullptr);
  for (cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                              cmsSigBlueColorantTag, cmsSigMediaWhitePointTag}) {
    // cmsReadTag returns memory owned by the profile, so it is not freed here and stays valid only
    // until that profile is closed.
    const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(read, tag));
    const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(made, tag));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(a->X, b->X);
    EXPECT_DOUBLE_EQ(a->Y, b->Y);
    EXPECT_DOUBLE_EQ(a->Z, b->Z);
  }
  // Pure P3 green lies outside sRGB, so unclamped it needs a negative sRGB red.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // Floating-point formats on both sides keep results below 0 and above 1; an integer output
  // format would clip the negative red that is checked below.
  cmsHTRANSFORM toSrgb = cmsCreateTransform(read, TYPE_RGB_DBL, srgb, TYPE_RGB_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_NE(toSrgb, nullptr);
  const double green[3] = {0.0, 1.0, 0.0};
  double mapped[3] = {};
  cmsDoTransform(toSrgb, green, mapped, 1);
  EXPECT_LT(mapped[0], -0.05);
  EXPECT_GT(mapped[1], 0.99);
  cmsDeleteTransform(toSrgb);
  cmsCloseProfile(srgb);
  cmsCloseProfile(made);
  cmsCloseProfile(read);
}

TEST(ICCWriteUtilsTest, ReaderOpensTheProfileAndReadsItsDescription) {
  struct Case {
    const char* name;
    Bytes profile;
    // Whether lcms can open the bytes. The read itself counts as successful either way, so a
    // profile that lcms rejects still gives a valid record with its bytes but a null handle.
    bool opens;
    const char* description;
  };
  const Case cases[] = {
      {"display p3 v2", MakeDisplayP3(2.1), true, "Display P3"},
      // Version 4 descriptions are "mluc" typed, which the reader does not take.
      {"display p3 v4", MakeDisplayP3(4.3), true, ""},
      {"not a profile", Pattern(200, 4), false, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegRecipe recipe;
    recipe.icc = c.profile;
    const std::string path = dir.Path("source.jpg");
    WriteFile(path, MakeJpeg(recipe));
    ProfileInfo info;
    ASSERT_TRUE(LVCore::ReadJPEGProfile(path, &info));
    EXPECT_TRUE(info.m_bValid);
    EXPECT_EQ(info.m_nProfileSize, c.profile.size());
    EXPECT_EQ(info.m_vecProfileData, c.profile);
    EXPECT_EQ(info.m_hProfile != nullptr, c.opens);
    EXPECT_EQ(info.m_strDescription, c.description);
    if (c.opens) {
      EXPECT_EQ(cmsGetColorSpace(static_cast<cmsHPROFILE>(info.m_hProfile)), cmsSigRgbData);
    }

    // Reading again, here a file without a profile, releases the earlier contents.
    WriteFile(path, MakeJpeg({}));
    EXPECT_FALSE(LVCore::ReadJPEGProfile(path, &info));
    EXPECT_EQ(info.m_hProfile, nullptr);
    EXPECT_TRUE(info.m_vecProfileData.empty());
    EXPECT_EQ(info.m_nProfileSize, 0u);
    EXPECT_TRUE(info.m_strDescription.empty());
    EXPECT_FALSE(info.m_bValid);
  }
}

// A profile of `size` zero bytes whose tag table holds the given (signature, offset)
// entries, with "desc" typed data placed by the caller.
Bytes ProfileWithTags(std::size_t size, uint32_t count,
                      const std::vector<std::pair<const char*, uint32_t>>& tags) {
  // An ICC profile has a 128-byte header, a 4-byte tag count and then 12-byte entries of
  // signature, offset and size. Entry i therefore starts at 132 + 12 * i. Callers must pass a size
  // that holds all entries.
  Bytes p(size, 0);
  // ICC numbers are stored with the most significant byte first.
  auto put32 = [&p](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
  };
  // The count is independent of the number of entries written, so a test can state too many or too
  // few.
  put32(128, count);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    std::memcpy(&p[132 + 12 * i], tags[i].first, 4);
    put32(132 + 12 * i + 4, tags[i].second);
    // Every entry claims 40 bytes, even where the profile ends sooner.
    put32(132 + 12 * i + 8, 40);
  }
  return p;
}

// Writes the type signature, leaves 4 reserved bytes zero, then puts the text length at offset 8
// and the text at 12. The stated length is the caller's and may differ from the real one; the
// terminating zero comes from the zero-filled profile.
void PutDesc(Bytes& p, std::size_t at, uint32_t count, const char* text) {
  std::memcpy(&p[at], "desc", 4);
  for (int i = 0; i < 4; ++i) p[at + 8 + i] = static_cast<unsigned char>(count >> (24 - 8 * i));
  std::memcpy(&p[at + 12], text, std::strlen(text));
}

TEST(ICCWriteUtilsTest, DescriptionIsReadOnlyFromInsideTheProfile) {
  struct Case {
    const char* name;
    Bytes profile;
    const char* description;
  };
  // The description is the second entry, so the search has to go past a tag with another
  // signature.
  Bytes good = ProfileWithTags(300, 2, {{"cprt", 200}, {"desc", 220}});
  PutDesc(good, 220, 6, "Hello");
  Bytes wrongType = ProfileWithTags(300, 1, {{"desc", 220}});
  PutDesc(wrongType, 220, 6, "Hello");
  std::memcpy(&wrongType[220], "mluc", 4);
  Bytes textPastEnd = ProfileWithTags(240, 1, {{"desc", 220}});
  // The text starts at 220 + 12 = 232, so 9 bytes end at 241, one past the 240-byte profile.
  PutDesc(textPastEnd, 220, 9, "Hello");
  Bytes textToEnd = ProfileWithTags(240, 1, {{"desc", 220}});
  // 232 + 8 = 240 ends exactly at the profile's end and is accepted, although the table entry's
  // 220 + 40 lies beyond it. The zeros after the fifth letter must not become part of the
  // description.
  PutDesc(textToEnd, 220, 8, "Hello");
  // The offset is inside the profile, but the 12 bytes before the text would reach 247.
  Bytes offsetPastEnd = ProfileWithTags(240, 1, {{"desc", 235}});
  // Tag count far above the entries the profile has room for.
  Bytes hugeCount = ProfileWithTags(200, 0xFFFFFFFFu, {{"desc", 150}});
  PutDesc(hugeCount, 150, 4, "abc");
  Bytes zeroCount = ProfileWithTags(300, 0, {{"desc", 220}});
  PutDesc(zeroCount, 220, 6, "Hello");
  // The 200-byte profile has room for 5 whole entries, (200 - 132) / 12, and the description in
  // the first must still be found despite the huge count. With a count of zero, an entry that is
  // present must be ignored. 131 bytes are one too few to hold the count itself.
  const Case cases[] = {
      {"second tag", good, "Hello"},
      {"wrong type", wrongType, ""},
      {"text past the end", textPastEnd, ""},
      {"text up to the end", textToEnd, "Hello"},
      {"offset past the end", offsetPastEnd, ""},
      {"huge tag count", hugeCount, "abc"},
      {"zero tag count", zeroCount, ""},
      {"no tag table", Pattern(131, 1), ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegRecipe recipe;
    recipe.icc = c.profile;
    const std::string path = dir.Path("source.jpg");
    WriteFile(path, MakeJpeg(recipe));
    ProfileInfo info;
    // A description that cannot be read does not make the read fail; it is just left empty.
    ASSERT_TRUE(LVCore::ReadJPEGProfile(path, &info));
    EXPECT_EQ(info.m_strDescription, c.description);
  }
}

TEST(ICCWriteUtilsTest, AProfileAddedTwiceReadsBackAsTheSecondOnce) {
  TempDir dir;
  const std::string path = dir.Path("target.jpg");
  const Bytes original = MakeJpeg({});
  WriteFile(path, original);
  const Bytes first = Pattern(500, 21);
  const Bytes second = MakeDisplayP3(2.1);
  ProfileInfo info;
  FillRecord(info, first);
  ICCWriteUtils::AddProfile(path, &info);
  FillRecord(info, second);
  ICCWriteUtils::AddProfile(path, &info);

  const Bytes out = ReadFile(path);
  EXPECT_EQ(out, Concat(Bytes(original.begin(), original.begin() + 20), Segment(second),
                        Bytes(original.begin() + 20, original.end())));
  const Decoded decoded = Decode(out);
  ASSERT_TRUE(decoded.ok);
  // libjpeg would also see a leftover old segment here, so a count of one shows the first profile
  // was removed and not merely hidden.
  ASSERT_EQ(decoded.app2.size(), 1u);
  EXPECT_EQ(decoded.icc, second);
  EXPECT_EQ(decoded.pixels, Decode(original).pixels);
  ProfileInfo back;
  ASSERT_TRUE(LVCore::ReadJPEGProfile(path, &back));
  EXPECT_EQ(back.m_vecProfileData, second);
  EXPECT_EQ(back.m_strDescription, "Display P3");
}

TEST(ICCWriteUtilsTest, CopyingAProfileOverAnotherReplacesEveryOldSegment) {
  const Bytes mpf = {'M', 'P', 'F', 0, 1, 2, 3, 4};
  const Bytes a = Pattern(100, 1), b = Pattern(200, 2), c = Pattern(50, 3);
  const Bytes newProfile = MakeDisplayP3(4.3);
  JpegRecipe targetRecipe;
  // An old profile in three pieces with another APP2 segment among them, which stays.
  targetRecipe.app2 = {IccMarker(1, 3, a), mpf, IccMarker(2, 3, b), IccMarker(3, 3, c)};
  JpegRecipe sourceRecipe;
  sourceRecipe.icc = newProfile;
  JpegRecipe expectedRecipe;
  // The new profile takes the place behind the JFIF block as a single segment, and the unrelated
  // segment follows it unchanged.
  expectedRecipe.app2 = {IccMarker(1, 1, newProfile), mpf};
  TempDir dir;
  std::string source = dir.Path("source.jpg");
  std::string target = dir.Path("target.jpg");
  WriteFile(source, MakeJpeg(sourceRecipe));
  const Bytes original = MakeJpeg(targetRecipe);
  WriteFile(target, original);
  ProfileInfo before;
  // Makes sure the old pieces form a complete profile before the copy, so the test really covers a
  // replacement.
  ASSERT_TRUE(LVCore::ReadJPEGProfile(target, &before));

  EXPECT_EQ(ICCWriteUtils::CopyJPGImageDisplayP3(source, target), 0);

  const Bytes out = ReadFile(target);
  EXPECT_EQ(out, MakeJpeg(expectedRecipe));
  const Decoded decoded = Decode(out);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.icc, newProfile);
  EXPECT_EQ(decoded.pixels, Decode(original).pixels);
  ProfileInfo after;
  ASSERT_TRUE(LVCore::ReadJPEGProfile(target, &after));
  EXPECT_EQ(after.m_vecProfileData, newProfile);
}

TEST(ICCWriteUtilsTest, AProfileFirstAfterSoiIsReplacedInItsPlace) {
  const Bytes oldProfile = Pattern(64, 9);
  JpegRecipe recipe;
  recipe.jfif = false;
  recipe.icc = oldProfile;
  const Bytes original = MakeJpeg(recipe);
  // Without a JFIF block the profile segment itself follows SOI, so there is no other segment to
  // place the new one behind.
  ASSERT_EQ(original[3], 0xE2);
  TempDir dir;
  const std::string path = dir.Path("target.jpg");
  WriteFile(path, original);
  const Bytes newProfile = Pattern(10, 4);
  ProfileInfo info;
  FillRecord(info, newProfile);

  ICCWriteUtils::AddProfile(path, &info);

  // The old segment takes 64 + 18 = 82 bytes and ends at offset 84; everything from there on must
  // be kept.
  const std::size_t oldEnd = 2 + Segment(oldProfile).size();
  EXPECT_EQ(ReadFile(path), Concat(Bytes(original.begin(), original.begin() + 2),
                                   Segment(newProfile),
                                   Bytes(original.begin() + oldEnd, original.end())));
}

TEST(ICCWriteUtilsTest, AddProfileThatCannotBeWrittenWholeLeavesTheTargetByteIdentical) {
  TempDir dir;
  const std::string path = dir.Path("target.jpg");
  const Bytes original = MakeJpeg({});
  WriteFile(path, original);
  // An unusual mode, so a replacement file created with common default permissions would be
  // noticed at the end of the test.
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  ProfileInfo info;
  FillRecord(info, Pattern(300, 5));

  // Room for the old size and 10 bytes more, so the new file stops part-way.
  const int result = lvtest::RunUnderFileSizeLimit(original.size() + 10, [&]() {
    ICCWriteUtils::AddProfile(path, &info);
    return 0;
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadFile(path), original);
  // Only the target may be in the directory, so a partly written helper file left behind would be
  // counted.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()),
                          fs::directory_iterator()),
            1);

  // With room, the profile goes in and the permission bits stay.
  ICCWriteUtils::AddProfile(path, &info);
  EXPECT_EQ(ReadFile(path).size(), original.size() + 318);
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}

TEST(ICCWriteUtilsTest, ReleaseEmptiesTheRecord) {
  const Bytes p3 = MakeDisplayP3(2.1);
  ProfileInfo info;
  EXPECT_EQ(info.m_hProfile, nullptr);
  EXPECT_EQ(info.m_nProfileSize, 0u);
  EXPECT_FALSE(info.m_bValid);
  FillRecord(info, p3);
  // The handle is handed over to the record, and the test does not close it itself.
  info.m_hProfile = cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size()));
  info.m_strDescription = "Display P3";
  ASSERT_NE(info.m_hProfile, nullptr);

  info.Release();

  EXPECT_EQ(info.m_hProfile, nullptr);
  EXPECT_TRUE(info.m_vecProfileData.empty());
  EXPECT_EQ(info.m_nProfileSize, 0u);
  EXPECT_TRUE(info.m_strDescription.empty());
  EXPECT_FALSE(info.m_bValid);
  // A second call on an already empty record has to be harmless.
  info.Release();
}

}  // namespace
