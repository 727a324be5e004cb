#pragma once
// Whole-file reading and writing, directory creation, and the resource-text encoding.

#include <cstddef>
#include <cstdint>
#include <string>

namespace LVCore {

// The file's bytes in a malloc'ed block of size + 1 bytes whose last byte is 0; free it with
// free(). Null, with *size 0, when the file cannot be opened, is empty or is not read whole.
// `size` may be null.
unsigned char* ReadWholeFile(const char* path, std::size_t* size);

// Creates or truncates the file and writes `size` bytes in one call; the bytes written, 0
// when the file cannot be opened or the buffered bytes cannot be flushed to it. A failure
// part-way leaves the file truncated: ReplaceWholeFile is for files that must not be lost.
std::size_t WriteWholeFile(const char* path, const void* data, std::size_t size);

// Replaces the existing regular file at `path` (a symbolic link is followed) with `size`
// bytes so that it is never seen partly written: the bytes go to a new file in the same
// directory, which is flushed to storage, given the old file's permission bits and renamed
// over it. False, with the file untouched and no temporary left, when any step fails.
bool ReplaceWholeFile(const char* path, const void* data, std::size_t size);

// Writes `size` bytes to the file at `path` so that it is never seen partly written: an
// existing regular file is replaced as by ReplaceWholeFile; a missing one is made the same
// way, from a new file in its directory with the permission bits of any new file. False,
// with whatever was at `path` untouched and no temporary left, when any step fails or
// `path` names something other than a regular file (a directory, a device, a pipe).
bool SaveWholeFile(const char* path, const void* data, std::size_t size);

// Creates every missing directory along `path` with mode 0777 (less the umask): each prefix
// that ends in "/" or "\", then the whole path. The first character is never tried alone,
// so a leading "/" is left alone. Failures are not reported; always true.
bool MakeDirectories(const std::string& path);

// "io error: " and the text of the current errno.
std::string IoErrorText();

// Encoded resource text is the marker "#LVRES1\n" followed by hexadecimal digits (either
// case), two per byte of plain text, high digit first; ASCII white space (blank, tab, CR,
// LF) may stand anywhere between the digits. A JSON document never begins with "#", so
// plain JSON is never taken for encoded text. Anything else, including an odd number of
// digits, is not encoded.
extern const char kResourceTextMarker[];

// True when the first `length` bytes of `text` are encoded resource text; null is not.
bool IsEncodedResourceText(const unsigned char* text, std::uint64_t length);

// When the first `length` bytes of `text` are encoded, rewrites them in place into the plain
// text, puts a zero byte behind it, sets `length` to the plain length (always less than the
// encoded length) and returns true. Otherwise changes nothing and returns false.
bool DecodeResourceText(unsigned char* text, std::uint64_t& length);

}  // namespace LVCore
