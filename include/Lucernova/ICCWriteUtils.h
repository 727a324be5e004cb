#pragma once
// Copies or embeds ICC colour profiles in JPEG files without touching their pixels.

#include <cstdint>
#include <string>
#include <vector>

#include "Lucernova/Export.h"

namespace Lucernova {

// An ICC profile taken from (or meant for) a JPEG file. The record owns its bytes and its
// profile handle, so it is not copied; Release (or destruction) frees both.
struct LUCERNOVA_EXPORT ProfileInfo {
  ProfileInfo();
  ~ProfileInfo();
  ProfileInfo(const ProfileInfo&) = delete;
  ProfileInfo& operator=(const ProfileInfo&) = delete;

  // Closes the handle, frees the bytes and clears every field.
  void Release();

  // An lcms2 cmsHPROFILE opened from the bytes; null when lcms2 rejected them.
  void* m_hProfile;
  // The raw profile; AddProfile embeds its first m_nProfileSize bytes.
  std::vector<unsigned char> m_vecProfileData;
  uint32_t m_nProfileSize;
  // ASCII text of the profile's "desc" tag, empty when it has none.
  std::string m_strDescription;
  // Set when profile bytes were found.
  bool m_bValid;
};

// Every failure (missing file, no profile, a profile too large for one APP2 segment, a
// file that does not start with SOI and a marker segment) leaves the target file as it was;
// nothing is reported.
class LUCERNOVA_EXPORT ICCWriteUtils {
 public:
  ICCWriteUtils() = delete;

  // Embeds the ICC profile of the JPEG at `source` (if it has one) into the JPEG at
  // `target`. Always returns 0; does nothing when either path is empty.
  static int CopyJPGImageDisplayP3(std::string& source, std::string& target);

  // Rewrites the JPEG at `path` with `profile` in one APP2 "ICC_PROFILE" segment placed
  // right after the segment that follows SOI. Profiles over 65519 bytes are not written.
  // An ICC profile the file already carries is replaced: all of its segments go and the
  // new one takes the place of the first. The new file is written beside the old one and
  // renamed over it (permission bits kept), so a failed write leaves the old bytes.
  static void AddProfile(const std::string& path, ProfileInfo* profile);
};

}  // namespace Lucernova
