#include "core/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/FileStream.h"

namespace LVCore {

unsigned char* ReadWholeFile(const char* path, std::size_t* size) {
  if (size != nullptr) *size = 0;
  std::unique_ptr<FileStream> stream = FileStream::Open(path, FileStream::kModeRead);
  if (!stream) return nullptr;
  const long length = stream->GetSize();
  if (length <= 0) return nullptr;
  const std::size_t n = static_cast<std::size_t>(length);
  auto* block = static_cast<unsigned char*>(std::malloc(n + 1));
  if (block == nullptr) return nullptr;
  if (stream->Read(block, 1, n) != n) {
    std::free(block);
    return nullptr;
  }
  block[n] = 0;
  if (size != nullptr) *size = n;
  return block;
}

std::size_t WriteWholeFile(const char* path, const void* data, std::size_t size) {
  std::unique_ptr<FileStream> stream = FileStream::Open(path, FileStream::kModeWrite);
  if (!stream) return 0;
  const std::size_t written = stream->Write(data, 1, size);
  // The stream buffers: a write that fails may only show when the buffer is flushed.
  return stream->Flush() ? written : 0;
}

namespace {

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    // One call writes at most SSIZE_MAX bytes; a short write goes on from where it stopped.
    const ssize_t n = write(fd, data, std::min<std::size_t>(size, SSIZE_MAX));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename itself durable; the file is already replaced, so a failure is not one
// of the replacement.
void SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

namespace {

// Opens a new file `prefix` + six letters for writing, never one that exists already; the
// letters are chosen afresh while the name is taken. `mode` goes through the umask as for
// any new file. The descriptor, or -1 with `name` unspecified.
int CreateUniqueFile(const std::string& prefix, mode_t mode, std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<std::uint64_t> s_counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                       (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                       (static_cast<std::uint64_t>(getpid()) << 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // splitmix64 over the seed and a process-wide count: distinct names across threads.
    std::uint64_t v = seed + 0x9E3779B97F4A7C15ull * (s_counter.fetch_add(1) + 1);
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    v ^= v >> 31;
    name = prefix;
    for (int i = 0; i < 6; ++i, v /= sizeof(kLetters) - 1) {
      name.push_back(kLetters[v % (sizeof(kLetters) - 1)]);
    }
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the bytes to a new file in the directory of `target` (a path to a file name, not
// ending in "/"), flushes it to storage and renames it over `target`. With `keepMode` the
// new file gets those permission bits; otherwise those of any new file. False, with
// nothing at `target` changed and no temporary left, when a step fails.
bool WriteBesideAndRename(const std::string& target, const void* data, std::size_t size,
                          const mode_t* keepMode) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0             ? std::string("/")
                                                      : target.substr(0, slash);
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  // The name is shortened so that a name near the length limit still leaves room.
  const std::string prefix =
      target.substr(0, nameAt) + "." + target.substr(nameAt, 200) + ".";
  std::string temporary;
  // A replacement is private until it has the old file's bits.
  const int fd = CreateUniqueFile(prefix, keepMode != nullptr ? 0600 : 0666, temporary);
  if (fd < 0) return false;
  bool ok = (keepMode == nullptr || fchmod(fd, *keepMode & 07777) == 0) &&
            WriteAll(fd, static_cast<const unsigned char*>(data), size) && fsync(fd) == 0;
  // A failed close can be the first report of a failed write.
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncDirectory(folder);
  return true;
}

}  // namespace

bool ReplaceWholeFile(const char* path, const void* data, std::size_t size) {
  if (path == nullptr || (data == nullptr && size > 0)) return false;
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return false;
  const std::string target(resolved);
  std::free(resolved);
  struct stat info;
  if (stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return WriteBesideAndRename(target, data, size, &info.st_mode);
}

bool SaveWholeFile(const char* path, const void* data, std::size_t size) {
  if (path == nullptr || *path == '\0' || (data == nullptr && size > 0)) return false;
  struct stat info;
  if (stat(path, &info) == 0) return ReplaceWholeFile(path, data, size);
  if (errno != ENOENT) return false;
  const std::string target(path);
  if (target.back() == '/') return false;
  return WriteBesideAndRename(target, data, size, nullptr);
}

bool MakeDirectories(const std::string& path) {
  auto tryPrefix = [](const std::string& prefix) {
    if (access(prefix.c_str(), F_OK) != 0) mkdir(prefix.c_str(), 0777);
  };
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' || path[i] == '\\') tryPrefix(path.substr(0, i + 1));
  }
  if (!path.empty()) tryPrefix(path);
  return true;
}

std::string IoErrorText() {
  char buffer[256];
  // The GNU strerror_r, which returns the text (not always in `buffer`).
  return std::string("io error: ") + strerror_r(errno, buffer, sizeof(buffer));
}

const char kResourceTextMarker[] = "#LVRES1\n";

namespace {

constexpr std::uint64_t kMarkerLength = sizeof(kResourceTextMarker) - 1;

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool IsEncodedResourceText(const unsigned char* text, std::uint64_t length) {
  if (text == nullptr || length < kMarkerLength) return false;
  if (std::memcmp(text, kResourceTextMarker, kMarkerLength) != 0) return false;
  std::uint64_t digits = 0;
  for (std::uint64_t i = kMarkerLength; i < length; ++i) {
    if (HexValue(text[i]) >= 0) {
      ++digits;
    } else if (!IsBlank(text[i])) {
      return false;
    }
  }
  return digits % 2 == 0;
}

bool DecodeResourceText(unsigned char* text, std::uint64_t& length) {
  if (!IsEncodedResourceText(text, length)) return false;
  // The write position stays behind the read position: the marker alone is 8 bytes ahead
  // and each output byte consumes two digits.
  std::uint64_t out = 0;
  int high = -1;
  for (std::uint64_t i = kMarkerLength; i < length; ++i) {
    const int value = HexValue(text[i]);
    if (value < 0) continue;
    if (high < 0) {
      high = value;
    } else {
      text[out++] = static_cast<unsigned char>(high * 16 + value);
      high = -1;
    }
  }
  text[out] = 0;
  length = out;
  return true;
}

}  // namespace LVCore
