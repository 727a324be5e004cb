#include "core/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace LVCore {

namespace {

const char* ModeText(int mode) {
  switch (mode) {
    case FileStream::kModeWrite: return "wb";
    case FileStream::kModeReadWrite: return "wb+";
    default: return "rb";
  }
}

// Only a regular file is read: the open does not wait for a FIFO's writer, and a directory
// or a device is refused before a stream is made over it.
std::FILE* OpenRegularForReading(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file =
      flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace

std::unique_ptr<FileStream> FileStream::Open(const char* path, int mode) {
  if (path == nullptr) return nullptr;
  const char* text = ModeText(mode);
  std::FILE* file =
      std::strcmp(text, "rb") == 0 ? OpenRegularForReading(path) : std::fopen(path, text);
  if (file == nullptr) return nullptr;
  // A directory opens for reading here but has no bytes, and reports a bogus size.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  const bool readable = std::strchr(text, 'r') != nullptr || std::strchr(text, '+') != nullptr;
  const bool writable = std::strchr(text, 'w') != nullptr;
  return std::unique_ptr<FileStream>(new FileStream(file, readable, writable));
}

FileStream::FileStream(std::FILE* file, bool readable, bool writable)
    : m_pFile(file), m_bReadable(readable), m_bWritable(writable) {}

FileStream::~FileStream() { Close(); }

bool FileStream::CanRead() const { return m_bReadable && IsOpen(); }

bool FileStream::CanWrite() const { return m_bWritable && IsOpen(); }

bool FileStream::IsOpen() const { return m_pFile != nullptr; }

void FileStream::Close() {
  if (m_pFile != nullptr) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
}

std::size_t FileStream::Read(void* buffer, std::size_t elementSize, std::size_t count) {
  if (m_pFile == nullptr || buffer == nullptr) return 0;
  return std::fread(buffer, elementSize, count, m_pFile);
}

char* FileStream::ReadLine(char* buffer, int capacity) {
  if (m_pFile == nullptr || buffer == nullptr || capacity < 1) return nullptr;
  return std::fgets(buffer, capacity, m_pFile);
}

std::size_t FileStream::Write(const void* data, std::size_t elementSize, std::size_t count) {
  if (m_pFile == nullptr || data == nullptr) return 0;
  return std::fwrite(data, elementSize, count, m_pFile);
}

bool FileStream::IsEof() {
  if (m_pFile == nullptr || std::feof(m_pFile)) return true;
  return Tell() >= GetSize();
}

long FileStream::GetSize() {
  if (m_pFile == nullptr) return 0;
  const long position = std::ftell(m_pFile);
  long size = 0;
  if (std::fseek(m_pFile, 0, SEEK_END) == 0) size = std::ftell(m_pFile);
  if (position >= 0) std::fseek(m_pFile, position, SEEK_SET);
  return size;
}

long FileStream::Tell() {
  if (m_pFile == nullptr) return -1;
  return std::ftell(m_pFile);
}

bool FileStream::Seek(long offset, int origin) {
  if (m_pFile == nullptr) return false;
  int whence;
  switch (origin) {
    case kSeekStart: whence = SEEK_SET; break;
    case kSeekCurrent: whence = SEEK_CUR; break;
    case kSeekEnd: whence = SEEK_END; break;
    default: return false;
  }
  return std::fseek(m_pFile, offset, whence) == 0;
}

bool FileStream::Rewind() {
  if (m_pFile == nullptr) return false;
  std::rewind(m_pFile);
  return true;
}

bool FileStream::Flush() {
  if (m_pFile == nullptr) return false;
  return std::fflush(m_pFile) == 0;
}

}  // namespace LVCore
