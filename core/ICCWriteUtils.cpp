#include "Lucernova/ICCWriteUtils.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <lcms2.h>

#include "core/FileUtils.h"

namespace LVCore {

bool ReadJPEGProfile(const std::string& path, Lucernova::ProfileInfo* info);

}  // namespace LVCore

namespace {

constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr unsigned char kIccIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O',
                                              'F', 'I', 'L', 'E', '\0'};
// Identifier plus sequence number and segment count, in front of each profile piece.
constexpr std::size_t kIccOverhead = 14;
// The 16-bit segment length also counts its own two bytes.
constexpr uint32_t kMaxSingleSegmentProfile = 0xFFFF - kIccOverhead - 2;

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using FileBytes = std::unique_ptr<unsigned char, FreeDeleter>;

uint32_t ReadBE32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// libjpeg's default error handler exits the process; this one jumps back to the caller.
struct JpegErrorTrap {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorTrap*>(cinfo->err)->jump, 1);
}

// Warnings of a damaged stream are not ours to print.
void JpegSilentOutput(j_common_ptr) {}

struct IccPiece {
  const unsigned char* data = nullptr;
  std::size_t length = 0;
  bool present = false;
};

// Joins the ICC pieces among the saved markers in sequence order. Every number from 1 to
// the shared segment count must appear exactly once; otherwise there is no profile.
bool JoinIccPieces(jpeg_saved_marker_ptr markers, std::vector<unsigned char>& profile) {
  IccPiece pieces[256];
  int count = 0;
  for (jpeg_saved_marker_ptr m = markers; m != nullptr; m = m->next) {
    if (m->marker != kIccMarker || m->data_length <= kIccOverhead) continue;
    if (std::memcmp(m->data, kIccIdentifier, sizeof(kIccIdentifier)) != 0) continue;
    const int seq = m->data[12];
    const int total = m->data[13];
    if (count == 0) {
      count = total;
    } else if (total != count) {
      return false;
    }
    if (seq < 1 || seq > count || pieces[seq].present) return false;
    pieces[seq] = {m->data + kIccOverhead, m->data_length - kIccOverhead, true};
  }
  if (count == 0) return false;
  std::size_t size = 0;
  for (int seq = 1; seq <= count; ++seq) {
    if (!pieces[seq].present) return false;
    size += pieces[seq].length;
  }
  profile.clear();
  profile.reserve(size);
  for (int seq = 1; seq <= count; ++seq) {
    profile.insert(profile.end(), pieces[seq].data, pieces[seq].data + pieces[seq].length);
  }
  return true;
}

// Parses the JPEG header in `data` and collects its ICC profile. A header the decoder
// rejects yields no profile. Nothing with a destructor is created between setjmp and the
// end of the decoder's use, so the jump skips nothing.
bool ExtractIccProfile(const unsigned char* data, std::size_t size,
                       std::vector<unsigned char>& profile) {
  jpeg_decompress_struct cinfo;
  JpegErrorTrap trap;
  cinfo.err = jpeg_std_error(&trap.base);
  trap.base.error_exit = JpegErrorExit;
  trap.base.output_message = JpegSilentOutput;
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&cinfo, kIccMarker, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  bool found = false;
  try {
    found = JoinIccPieces(cinfo.marker_list, profile);
  } catch (const std::bad_alloc&) {
    // The decoder is still destroyed below; an unjoinable profile is no profile.
  }
  jpeg_destroy_decompress(&cinfo);
  return found;
}

// The text of the profile's "desc" tag when its data is of type "desc"; empty otherwise.
// Tags and text that do not lie wholly inside the profile are passed over.
std::string ReadDescription(const std::vector<unsigned char>& profile) {
  std::string description;
  const std::size_t size = profile.size();
  if (size < 132) return description;
  const unsigned char* p = profile.data();
  const uint32_t tagCount = ReadBE32(p + 128);
  for (uint64_t i = 0; i < tagCount; ++i) {
    const uint64_t entry = 132 + 12 * i;
    if (entry + 12 > size) break;
    if (std::memcmp(p + entry, "desc", 4) != 0) continue;
    const uint64_t offset = ReadBE32(p + entry + 4);
    if (offset + 12 > size || std::memcmp(p + offset, "desc", 4) != 0) continue;
    const uint64_t length = ReadBE32(p + offset + 8);
    if (offset + 12 + length > size) continue;
    const char* text = reinterpret_cast<const char*>(p + offset + 12);
    // The count includes the terminating zero.
    description.assign(text, strnlen(text, static_cast<std::size_t>(length)));
  }
  return description;
}

struct ByteSpan {
  std::size_t begin;
  std::size_t end;
};

// The APP2 "ICC_PROFILE" segments in front of the first scan, in file order. Markers are
// found as the JPEG decoder finds them (stray bytes and 0xFF fill bytes before a marker are
// passed over), so every segment the profile reader would join is among them. The walk ends
// at the first scan, at the end of the image, or at a segment that does not fit the file.
std::vector<ByteSpan> FindIccSegments(const unsigned char* in, std::size_t size) {
  std::vector<ByteSpan> spans;
  std::size_t pos = 2;
  for (;;) {
    while (pos < size && in[pos] != 0xFF) ++pos;
    while (pos < size && in[pos] == 0xFF) ++pos;
    if (pos >= size) break;
    const unsigned char marker = in[pos];
    const std::size_t start = pos - 1;
    ++pos;
    // 0xFF 0x00 is a stuffed data byte, not a marker.
    if (marker == 0x00) continue;
    // Start and end of image, start of scan.
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) break;
    // Restart markers and TEM carry no length.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (pos + 2 > size) break;
    const std::size_t length = (std::size_t(in[pos]) << 8) | in[pos + 1];
    if (length < 2 || length > size - pos) break;
    if (marker == kIccMarker && length >= 2 + sizeof(kIccIdentifier) &&
        std::memcmp(in + pos + 2, kIccIdentifier, sizeof(kIccIdentifier)) == 0) {
      spans.push_back({start, pos + length});
    }
    pos += length;
  }
  return spans;
}

}  // namespace

namespace Lucernova {

ProfileInfo::ProfileInfo() : m_hProfile(nullptr), m_nProfileSize(0), m_bValid(false) {}

ProfileInfo::~ProfileInfo() { Release(); }

void ProfileInfo::Release() {
  if (m_hProfile != nullptr) cmsCloseProfile(static_cast<cmsHPROFILE>(m_hProfile));
  m_hProfile = nullptr;
  std::vector<unsigned char>().swap(m_vecProfileData);
  m_nProfileSize = 0;
  m_strDescription.clear();
  m_bValid = false;
}

int ICCWriteUtils::CopyJPGImageDisplayP3(std::string& source, std::string& target) {
  if (source.empty() || target.empty()) return 0;
  try {
    ProfileInfo profile;
    if (LVCore::ReadJPEGProfile(source, &profile)) AddProfile(target, &profile);
  } catch (const std::exception&) {
    // Out of memory: the target keeps its bytes.
  }
  return 0;
}

void ICCWriteUtils::AddProfile(const std::string& path, ProfileInfo* profile) {
  if (profile == nullptr || !profile->m_bValid) return;
  const uint32_t profileSize = profile->m_nProfileSize;
  if (profileSize > kMaxSingleSegmentProfile) return;
  if (profileSize > profile->m_vecProfileData.size()) return;
  try {
    std::size_t fileSize = 0;
    FileBytes file(LVCore::ReadWholeFile(path.c_str(), &fileSize));
    if (!file) return;
    const unsigned char* in = file.get();
    // SOI, then a marker with its two length bytes; the length counts itself.
    if (fileSize < 6 || in[0] != 0xFF || in[1] != 0xD8 || in[2] != 0xFF) return;
    const std::size_t segmentLength = (std::size_t(in[4]) << 8) | in[5];
    if (segmentLength < 2) return;
    std::size_t insertAt = 4 + segmentLength;
    if (insertAt > fileSize) return;

    // A profile already in the file is replaced: a second one would make readers refuse
    // both. The new segment takes the place of the first old one.
    const std::vector<ByteSpan> old = FindIccSegments(in, fileSize);
    std::size_t removed = 0;
    for (const ByteSpan& span : old) removed += span.end - span.begin;
    if (!old.empty()) insertAt = old.front().begin;

    const std::size_t segmentSize = profileSize + 18;
    std::vector<unsigned char> out;
    out.reserve(fileSize - removed + segmentSize);
    std::size_t next = 0;
    auto copyUpTo = [&](std::size_t end) {
      out.insert(out.end(), in + next, in + end);
      next = end;
    };
    copyUpTo(insertAt);
    const uint32_t length = profileSize + 16;
    const unsigned char header[4] = {0xFF, static_cast<unsigned char>(kIccMarker),
                                     static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length & 0xFF)};
    out.insert(out.end(), header, header + sizeof(header));
    out.insert(out.end(), kIccIdentifier, kIccIdentifier + sizeof(kIccIdentifier));
    out.push_back(1);  // sequence number
    out.push_back(1);  // segment count
    const unsigned char* bytes = profile->m_vecProfileData.data();
    out.insert(out.end(), bytes, bytes + profileSize);
    for (const ByteSpan& span : old) {
      copyUpTo(span.begin);
      next = span.end;
    }
    copyUpTo(fileSize);

    // Never rewritten in place: a write that fails part-way must not cost the photo.
    LVCore::ReplaceWholeFile(path.c_str(), out.data(), out.size());
  } catch (const std::exception&) {
    // Out of memory before anything was written: the file keeps its bytes.
  }
}

}  // namespace Lucernova

namespace LVCore {

// Reads the ICC profile of the JPEG file at `path` into `info`, releasing what it held
// first. True when a profile was found.
bool ReadJPEGProfile(const std::string& path, Lucernova::ProfileInfo* info) {
  info->Release();
  std::size_t size = 0;
  FileBytes file(ReadWholeFile(path.c_str(), &size));
  if (!file || size < 3 || file.get()[0] != 0xFF || file.get()[1] != 0xD8) return false;
  std::vector<unsigned char> profile;
  if (!ExtractIccProfile(file.get(), size, profile)) return false;
  info->m_hProfile = cmsOpenProfileFromMem(profile.data(),
                                           static_cast<cmsUInt32Number>(profile.size()));
  info->m_nProfileSize = static_cast<uint32_t>(profile.size());
  info->m_strDescription = ReadDescription(profile);
  info->m_vecProfileData = std::move(profile);
  info->m_bValid = true;
  return true;
}

}  // namespace LVCore
