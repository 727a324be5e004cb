#include "core/ExifOrientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

using LVCore::ExifOrientation;
using LVCore::ReadJpegExifOrientation;

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& out, uint16_t v, bool big) {
  if (big) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
  } else {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  }
}

void Put32(Bytes& out, uint32_t v, bool big) {
  if (big) {
    Put16(out, static_cast<uint16_t>(v >> 16), big);
    Put16(out, static_cast<uint16_t>(v), big);
  } else {
    Put16(out, static_cast<uint16_t>(v), big);
    Put16(out, static_cast<uint16_t>(v >> 16), big);
  }
}

struct Entry {
  uint16_t tag, type;
  uint32_t count;
  uint16_t value;
};

// A TIFF block holding IFD0 at `ifdOffset` with these entries; `statedCount` overrides the
// entry count written (-1: the real one).
Bytes Tiff(bool big, const std::vector<Entry>& entries, uint32_t ifdOffset = 8,
           int statedCount = -1) {
  Bytes tiff;
  tiff.push_back(big ? 'M' : 'I');
  tiff.push_back(big ? 'M' : 'I');
  Put16(tiff, 42, big);
  Put32(tiff, ifdOffset, big);
  while (tiff.size() < ifdOffset && ifdOffset < 64) tiff.push_back(0);
  Put16(tiff, static_cast<uint16_t>(statedCount < 0 ? entries.size() : statedCount), big);
  for (const Entry& e : entries) {
    Put16(tiff, e.tag, big);
    Put16(tiff, e.type, big);
    Put32(tiff, e.count, big);
    Put16(tiff, e.value, big);
    Put16(tiff, 0, big);
  }
  Put32(tiff, 0, big);  // no next IFD
  return tiff;
}

Bytes Segment(unsigned char marker, const Bytes& payload) {
  Bytes out = {0xFF, marker};
  Put16(out, static_cast<uint16_t>(payload.size() + 2), true);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes ExifPayload(const Bytes& tiff) {
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  return payload;
}

// SOI, the given segments, then a start of scan with a little coded data and EOI.
Bytes Jpeg(const std::vector<Bytes>& segments) {
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  const Bytes scan = {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};
  out.insert(out.end(), scan.begin(), scan.end());
  return out;
}

const Bytes kJfif = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
const Entry kOtherTag{0x010F, 2, 4, 0};

ExifOrientation Read(const Bytes& file) {
  return ReadJpegExifOrientation(file.data(), file.size());
}

TEST(ExifOrientationTest, ReadsEveryCodeInBothByteOrdersAfterOtherSegments) {
  for (bool big : {false, true}) {
    for (uint16_t code = 1; code <= 8; ++code) {
      SCOPED_TRACE(std::string(big ? "MM " : "II ") + std::to_string(code));
      const Bytes tiff = Tiff(big, {kOtherTag, {0x0112, 3, 1, code}});
      // An XMP APP1 in front is not the Exif one.
      const Bytes xmp = Segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/', 0});
      const ExifOrientation got = Read(Jpeg({kJfif, xmp, Segment(0xE1, ExifPayload(tiff))}));
      EXPECT_TRUE(got.bFound) << got.strReason;
      EXPECT_EQ(got.orientation, code);
    }
  }
}

// Tags and offsets that would lead a reader outside the segment, values outside the EXIF
// codes and files without the tag: no orientation, a reason, and nothing read out of bounds
// (the sanitizers watch each buffer, which is sized exactly).
TEST(ExifOrientationTest, RefusesWhatTheSegmentDoesNotHold) {
  const Entry six{0x0112, 3, 1, 6};
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  Bytes cutTiff = Tiff(false, {six});
  cutTiff.resize(14);  // the entry runs past the segment
  Bytes longSegment = Jpeg({Segment(0xE1, ExifPayload(Tiff(false, {six})))});
  longSegment[5] = 0xF0;  // stated length beyond the file
  const std::vector<Case> cases = {
      {"no Exif", Jpeg({kJfif}), "no Exif segment"},
      {"not a JPEG", Bytes{'P', 'N', 'G', 0, 1, 2}, "not a JPEG"},
      {"empty", Bytes{}, "not a JPEG"},
      {"no tag", Jpeg({Segment(0xE1, ExifPayload(Tiff(true, {kOtherTag})))}),
       "no orientation tag"},
      {"IFD0 outside", Jpeg({Segment(0xE1, ExifPayload(Tiff(false, {six}, 4000)))}),
       "IFD0 offset 4000 lies outside"},
      {"IFD0 at the very end",
       Jpeg({Segment(0xE1, ExifPayload(Tiff(true, {six}, 0xFFFFFFFFu)))}),
       "IFD0 offset 4294967295 lies outside"},
      {"count past the end", Jpeg({Segment(0xE1, ExifPayload(Tiff(false, {six}, 8, 400)))}),
       "runs past the end"},
      {"entry cut short", Jpeg({Segment(0xE1, ExifPayload(cutTiff))}), "runs past the end"},
      {"segment past the file", longSegment, "exceeds the"},
      {"value 0", Jpeg({Segment(0xE1, ExifPayload(Tiff(false, {{0x0112, 3, 1, 0}})))}),
       "orientation 0 is not 1..8"},
      {"value 9", Jpeg({Segment(0xE1, ExifPayload(Tiff(true, {{0x0112, 3, 1, 9}})))}),
       "orientation 9 is not 1..8"},
      {"wrong type", Jpeg({Segment(0xE1, ExifPayload(Tiff(false, {{0x0112, 4, 1, 6}})))}),
       "not one SHORT"},
      {"no byte order", Jpeg({Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 42, 0, 0,
                                              0, 8})}),
       "names no byte order"},
      {"short TIFF", Jpeg({Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'})}), "too short"},
      // After the first scan the tag no longer counts.
      {"after the scan",
       [] {
         Bytes file = Jpeg({});
         const Bytes exif = Segment(0xE1, ExifPayload(Tiff(false, {{0x0112, 3, 1, 6}})));
         file.insert(file.end() - 2, exif.begin(), exif.end());
         return file;
       }(),
       "no Exif segment"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes exact(c.file);  // the reader sees exactly these bytes
    const ExifOrientation got = ReadJpegExifOrientation(exact.empty() ? nullptr : exact.data(),
                                                        exact.size());
    EXPECT_FALSE(got.bFound);
    EXPECT_EQ(got.orientation, 1);
    EXPECT_NE(got.strReason.find(c.reason), std::string::npos) << got.strReason;
  }
}

// Every prefix of a valid file is read within its bounds, with or without the tag found.
TEST(ExifOrientationTest, EveryCutOfAFileStaysInsideIt) {
  const Bytes file = Jpeg({kJfif, Segment(0xE1, ExifPayload(Tiff(true, {kOtherTag,
                                                                      {0x0112, 3, 1, 8}})))});
  ASSERT_TRUE(Read(file).bFound);
  for (size_t size = 0; size < file.size(); ++size) {
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    const ExifOrientation got = ReadJpegExifOrientation(cut.data(), cut.size());
    if (got.bFound) {
      EXPECT_EQ(got.orientation, 8);
    }
  }
}

}  // namespace
