#pragma once
// A thin polymorphic layer over a buffered C stream, for local files.

#include <cstddef>
#include <cstdio>
#include <memory>

namespace LVCore {

class FileStream {
 public:
  // Mode numbers of Open.
  enum Mode : int { kModeRead = 1, kModeWrite = 2, kModeReadWrite = 3 };
  enum Origin : int { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

  // 2 opens "wb", 3 "wb+", any other number "rb". Null when the file cannot be opened or
  // is a directory; "rb" opens regular files only (errno EINVAL for a FIFO or a device,
  // refused without waiting for a FIFO's writer). A stream kept in a shared pointer is destroyed through the virtual
  // destructor, which closes it.
  static std::unique_ptr<FileStream> Open(const char* path, int mode);

  virtual ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  virtual bool CanRead() const;
  virtual bool CanWrite() const;
  virtual bool IsOpen() const;
  virtual void Close();
  // Elements read or written; 0 when closed.
  virtual std::size_t Read(void* buffer, std::size_t elementSize, std::size_t count);
  // fgets: stops after a newline or capacity - 1 bytes and zero-terminates. Null when
  // closed, at the end, or when the capacity is below 1.
  virtual char* ReadLine(char* buffer, int capacity);
  virtual std::size_t Write(const void* data, std::size_t elementSize, std::size_t count);
  // True when closed, when the stream reports its end, or when the position is at or past
  // the size (so before a read has hit the end).
  virtual bool IsEof();
  // Bytes in the file, 0 when closed; the position is left where it was.
  virtual long GetSize();
  // -1 when closed.
  virtual long Tell();
  virtual bool Seek(long offset, int origin);
  // Back to the start with the error state cleared; false when closed.
  virtual bool Rewind();
  virtual bool Flush();

 protected:
  FileStream(std::FILE* file, bool readable, bool writable);

 private:
  std::FILE* m_pFile;
  bool m_bReadable;
  bool m_bWritable;
};

}  // namespace LVCore
