/*
 * Exercises file streams, whole-file helpers, directory creation and the resource text codec
 * against real files, using GoogleTest. A test that touches the disk builds its own temporary
 * directory first, puts its inputs there, calls the library and then checks both the return value
 * and what is left on disk. Helpers read contents, modes and directory listings without going
 * through the library, so a library fault can't hide itself. Process-wide state such as errno, the
 * working directory and the umask is set just before the call that depends on it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/FileStream.h"
#include "core/FileUtils.h"
#include "support/FileSizeLimit.h"

namespace fs = std::filesystem;
using LVCore::FileStream;

namespace {

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // The string must be writable: mkdtemp replaces the trailing X characters in place and returns
    // a pointer into this same buffer, which is then copied into m_path.
    std::string pattern = (fs::temp_directory_path() / "lv_files_XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(m_path); }
  std::string File(const std::string& name, const std::string& content) const {
    const std::string path = m_path + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Runs the test body with the working directory and umask changed, and puts both back.
class ScopedCwdAndUmask {
 public:
  // umask returns the previous mask while setting the new one, so this one call both saves and
  // changes it. The old directory is captured before the body moves to the new one.
  ScopedCwdAndUmask(const std::string& dir, mode_t mask)
      : m_old(fs::current_path()), m_oldMask(umask(mask)) {
    fs::current_path(dir);
  }
  ~ScopedCwdAndUmask() {
    fs::current_path(m_old);
    umask(m_oldMask);
  }

 private:
  fs::path m_old;
  mode_t m_oldMask;
};

// Gives the permission bits plus setuid, setgid and sticky. The 07777 mask drops the file type
// bits, so a directory created with 0777 compares equal to 0777. stat follows symbolic links.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The encoding of kResourceTextMarker, written independently of the decoder.
std::string Encode(const std::string& plain, bool upper = false, const char* gap = "") {
  static const char* lower = "0123456789abcdef";
  static const char* capital = "0123456789ABCDEF";
  const char* digits = upper ? capital : lower;
  std::string text = LVCore::kResourceTextMarker;
  // Taking the byte as unsigned keeps values above 0x7f from becoming negative indexes. The high
  // half comes first: '{' is 0x7b and gives "7b". The gap follows the last byte as well, so
  // encoded text may end in white space.
  for (unsigned char c : plain) {
    text += digits[c >> 4];
    text += digits[c & 15];
    text += gap;
  }
  return text;
}

}  // namespace

TEST(FileStream, OpenModesGiveTheirAccess) {
  TempDir dir;
  const std::string path = dir.File("data.bin", "abc");
  // Modes 7 and -1 have no meaning of their own and give the same read-only access as 0 and 1. The
  // four reading cases run before mode 2, so they open the file while it still holds its three
  // bytes.
  struct Case {
    int mode;
    bool readable;
    bool writable;
  } cases[] = {{0, true, false}, {1, true, false}, {7, true, false}, {-1, true, false},
               {2, false, true}, {3, true, true}};
  for (const Case& c : cases) {
    auto stream = FileStream::Open(path.c_str(), c.mode);
    ASSERT_TRUE(stream) << c.mode;
    EXPECT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->CanRead(), c.readable) << c.mode;
    EXPECT_EQ(stream->CanWrite(), c.writable) << c.mode;
    // Access depends on the stream being open as well as on its mode, so both answers turn false
    // here even for mode 3.
    stream->Close();
    EXPECT_FALSE(stream->CanRead());
    EXPECT_FALSE(stream->CanWrite());
  }
  // Mode 2 truncated the file, so the reading modes that followed saw it empty; "wb" did.
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(FileStream, OpenFailsForMissingFilesAndDirectories) {
  TempDir dir;
  EXPECT_FALSE(FileStream::Open((dir.Path() + "/missing").c_str(), 1));
  EXPECT_FALSE(FileStream::Open((dir.Path() + "/no/such/dir/f").c_str(), 2));
  EXPECT_FALSE(FileStream::Open(dir.Path().c_str(), 1));
  // errno is checked straight after the failed open, because a later library call could overwrite
  // it.
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(FileStream::Open(nullptr, 1));
}

TEST(FileStream, ReadingOpensRegularFilesOnlyAndNeverWaitsForAWriter) {
  TempDir dir;
  const std::string fifo = dir.Path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The two devices would open at once, so they show that the refusal depends on the file type and
  // not only on whether the open would block.
  const std::string paths[] = {fifo, "/dev/null", "/dev/zero"};
  ASSERT_GT(std::size(paths), 0u);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // Opening a FIFO for reading normally blocks until a writer appears. Running the open on
    // another thread lets this one give up waiting after 20 seconds and report a failure instead
    // of hanging.
    auto opening = std::async(std::launch::async, [&path]() {
      // errno is separate for each thread, so it has to be cleared and read inside the task.
      errno = 0;
      const bool refused = FileStream::Open(path.c_str(), FileStream::kModeRead) == nullptr;
      return refused && errno == EINVAL;
    });
    if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits for a writer";
      // Without a writer a blocked task would never end, and get() below would wait forever.
      const int fd = open(path.c_str(), O_WRONLY);  // releases the waiting reader
      if (fd >= 0) close(fd);
    }
    EXPECT_TRUE(opening.get());
  }
  // A regular file behind a link still opens.
  const std::string target = dir.File("target", "bytes");
  const std::string link = dir.Path() + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  auto stream = FileStream::Open(link.c_str(), FileStream::kModeRead);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetSize(), 5);
}

TEST(FileStream, GetSizeKeepsThePositionAndIsEofNeedsNoFailedRead) {
  TempDir dir;
  auto stream = FileStream::Open(dir.File("ten", "0123456789").c_str(), 1);
  ASSERT_TRUE(stream);
  EXPECT_FALSE(stream->IsEof());
  // Zero filling supplies the terminator for the string comparison below, since Read is only asked
  // for the data bytes.
  char buffer[16] = {};
  ASSERT_EQ(stream->Read(buffer, 1, 4), 4u);
  EXPECT_EQ(stream->GetSize(), 10);
  EXPECT_EQ(stream->Tell(), 4);
  EXPECT_FALSE(stream->IsEof());
  // Three items of two bytes take the position from 4 to 10. The result counts items, so it is 3
  // and not 6.
  ASSERT_EQ(stream->Read(buffer, 2, 3), 3u);
  EXPECT_STREQ(buffer, "456789");
  EXPECT_TRUE(stream->IsEof());  // every byte read, yet feof has not been reached
  EXPECT_EQ(stream->Read(buffer, 1, 1), 0u);
  EXPECT_TRUE(stream->IsEof());

  EXPECT_TRUE(stream->Rewind());
  EXPECT_EQ(stream->Tell(), 0);
  EXPECT_FALSE(stream->IsEof());
  // Positions traced: 10 - 3 = 7 from the end, 7 - 2 = 5 from the current place, then 1 from the
  // start.
  EXPECT_TRUE(stream->Seek(-3, FileStream::kSeekEnd));
  EXPECT_EQ(stream->Tell(), 7);
  EXPECT_TRUE(stream->Seek(-2, FileStream::kSeekCurrent));
  EXPECT_EQ(stream->Tell(), 5);
  EXPECT_TRUE(stream->Seek(1, FileStream::kSeekStart));
  EXPECT_EQ(stream->Tell(), 1);
  // Neither a target before the start of the file nor an unknown origin moves the position, which
  // stays at 1.
  EXPECT_FALSE(stream->Seek(-5, FileStream::kSeekStart));
  EXPECT_FALSE(stream->Seek(0, 9));
  EXPECT_EQ(stream->Tell(), 1);
}

TEST(FileStream, ReadLineStopsAtNewlinesAndCapacity) {
  TempDir dir;
  auto stream = FileStream::Open(dir.File("lines", "first\nsecond line\nend").c_str(), 1);
  ASSERT_TRUE(stream);
  char buffer[8];
  ASSERT_NE(stream->ReadLine(buffer, sizeof(buffer)), nullptr);
  EXPECT_STREQ(buffer, "first\n");
  // "second line" with its newline is 12 bytes, but a buffer of 8 holds 7 and a terminator. The
  // rest of the line, "line" and the newline, comes from the next call.
  ASSERT_NE(stream->ReadLine(buffer, sizeof(buffer)), nullptr);
  EXPECT_STREQ(buffer, "second ");  // capacity - 1 bytes
  ASSERT_NE(stream->ReadLine(buffer, sizeof(buffer)), nullptr);
  EXPECT_STREQ(buffer, "line\n");
  // The last line has no newline and is still returned; null comes only on the call after it.
  ASSERT_NE(stream->ReadLine(buffer, sizeof(buffer)), nullptr);
  EXPECT_STREQ(buffer, "end");
  EXPECT_EQ(stream->ReadLine(buffer, sizeof(buffer)), nullptr);
  EXPECT_EQ(stream->ReadLine(buffer, 0), nullptr);
  EXPECT_EQ(stream->ReadLine(buffer, -4), nullptr);
}

TEST(FileStream, ReadWriteStreamReadsBackWhatItWrote) {
  TempDir dir;
  const std::string path = dir.Path() + "/rw";
  // The file does not exist yet, so mode 3 has to create it.
  auto stream = FileStream::Open(path.c_str(), 3);
  ASSERT_TRUE(stream);
  const int values[3] = {7, -1, 1 << 20};
  EXPECT_EQ(stream->Write(values, sizeof(int), 3), 3u);
  EXPECT_TRUE(stream->Flush());
  EXPECT_EQ(stream->GetSize(), static_cast<long>(sizeof(values)));
  // Besides moving back to the first value, a reposition or flush is what C stdio requires between
  // writing and reading on one update stream.
  EXPECT_TRUE(stream->Rewind());
  int back[3] = {};
  EXPECT_EQ(stream->Read(back, sizeof(int), 3), 3u);
  EXPECT_EQ(std::memcmp(back, values, sizeof(values)), 0);
}

TEST(FileStream, ClosedStreamAnswersWithoutTouchingTheFile) {
  TempDir dir;
  auto stream = FileStream::Open(dir.File("f", "xyz").c_str(), 3);
  ASSERT_TRUE(stream);
  stream->Close();
  stream->Close();  // twice is harmless
  char buffer[4] = {};
  EXPECT_FALSE(stream->IsOpen());
  EXPECT_EQ(stream->Read(buffer, 1, 3), 0u);
  EXPECT_EQ(stream->Write("a", 1, 1), 0u);
  EXPECT_EQ(stream->ReadLine(buffer, 4), nullptr);
  // A closed stream reports end of file, so a loop that reads until IsEof still finishes.
  EXPECT_TRUE(stream->IsEof());
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_EQ(stream->Tell(), -1);
  EXPECT_FALSE(stream->Seek(0, FileStream::kSeekStart));
  EXPECT_FALSE(stream->Rewind());
  EXPECT_FALSE(stream->Flush());
}

TEST(FileStream, SharedPointerDestroysThroughTheVirtualDestructor) {
  TempDir dir;
  const std::string path = dir.Path() + "/shared";
  {
    // No Close or Flush is called here. The shared pointer is the last owner, so leaving the inner
    // block destroys the stream, and the size check after it depends on that.
    std::shared_ptr<FileStream> stream = FileStream::Open(path.c_str(), 2);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Write("buffered", 1, 8), 8u);
  }
  // Closing flushed the buffered bytes.
  EXPECT_EQ(fs::file_size(path), 8u);
}

TEST(FileUtils, ReadWholeFileReturnsTerminatedBlocksOnlyForReadableContent) {
  TempDir dir;
  // The size starts at 99 so that a 0 afterwards proves the failing call stored it.
  std::size_t size = 99;
  EXPECT_EQ(LVCore::ReadWholeFile((dir.Path() + "/missing").c_str(), &size), nullptr);
  EXPECT_EQ(size, 0u);
  size = 99;
  EXPECT_EQ(LVCore::ReadWholeFile(dir.File("empty", "").c_str(), &size), nullptr);
  EXPECT_EQ(size, 0u);
  size = 99;
  EXPECT_EQ(LVCore::ReadWholeFile(dir.Path().c_str(), &size), nullptr);  // a directory
  EXPECT_EQ(size, 0u);

  // The literal is split because "\067" would be read as one octal escape. The explicit length of
  // 10 keeps the zero byte and what follows; without it the string would end after five
  // characters.
  const std::string content("01234\0" "6789", 10);
  unsigned char* block = LVCore::ReadWholeFile(dir.File("ten", content).c_str(), &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::memcmp(block, content.data(), 10), 0);
  EXPECT_EQ(block[10], 0);  // ASan checks the block holds this 11th byte
  // The caller owns the returned block and releases it with free, not delete.
  std::free(block);

  block = LVCore::ReadWholeFile((dir.Path() + "/ten").c_str(), nullptr);
  ASSERT_NE(block, nullptr);
  std::free(block);
}

TEST(FileUtils, WriteWholeFileCreatesOrTruncates) {
  TempDir dir;
  const std::string path = dir.File("out", "a much longer previous content");
  // The old content is 30 bytes, so reading back exactly three shows that no tail of it survived.
  EXPECT_EQ(LVCore::WriteWholeFile(path.c_str(), "new", 3), 3u);
  std::size_t size = 0;
  unsigned char* block = LVCore::ReadWholeFile(path.c_str(), &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), "new");
  std::free(block);

  EXPECT_EQ(LVCore::WriteWholeFile((dir.Path() + "/none/out").c_str(), "x", 1), 0u);
  EXPECT_EQ(LVCore::WriteWholeFile((dir.Path() + "/fresh").c_str(), "xy", 2), 2u);
  EXPECT_EQ(fs::file_size(dir.Path() + "/fresh"), 2u);
}

// A file that can't be opened also yields an empty string, so an empty result does not prove that
// the file exists.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in `dir`, so a test sees a temporary left behind.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so the names are sorted to compare reliably with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileUtils, ReplaceWholeFileSwapsInTheNewBytesAndKeepsThePermissionBits) {
  TempDir dir;
  const std::string path = dir.File("photo.jpg", "the old and somewhat longer content");
  // 0640 differs from both 0600 and the 0644 that a umask of 022 commonly gives, so a replacement
  // file left with its own mode would be noticed.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);

  EXPECT_TRUE(LVCore::ReplaceWholeFile(path.c_str(), "new", 3));
  EXPECT_EQ(Contents(path), "new");
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"photo.jpg"});

  // Null data is accepted with a length of zero and empties the file. Null with a nonzero length
  // is refused, as a later test checks.
  EXPECT_TRUE(LVCore::ReplaceWholeFile(path.c_str(), nullptr, 0));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(FileUtils, ReplaceWholeFileReplacesTheFileALinkNames) {
  TempDir dir;
  const std::string real = dir.File("real.jpg", "old");
  const std::string link = dir.Path() + "/link.jpg";
  // The relative target is resolved from the link's own directory, not from the working directory.
  ASSERT_EQ(symlink("real.jpg", link.c_str()), 0);

  EXPECT_TRUE(LVCore::ReplaceWholeFile(link.c_str(), "fresh", 5));
  // Renaming a new file over the link's own path would turn the link into a regular file and leave
  // real.jpg with its old bytes.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Contents(real), "fresh");
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"link.jpg", "real.jpg"}));
}

TEST(FileUtils, ReplaceWholeFileRefusesWhatIsNotAnExistingFile) {
  TempDir dir;
  const std::string missing = dir.Path() + "/missing";
  EXPECT_FALSE(LVCore::ReplaceWholeFile(missing.c_str(), "x", 1));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(LVCore::ReplaceWholeFile(dir.Path().c_str(), "x", 1));
  EXPECT_FALSE(LVCore::ReplaceWholeFile(nullptr, "x", 1));
  const std::string path = dir.File("kept", "kept");
  EXPECT_FALSE(LVCore::ReplaceWholeFile(path.c_str(), nullptr, 4));
  EXPECT_EQ(Contents(path), "kept");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"kept"});
}

TEST(FileUtils, ReplaceWholeFileThatCannotBeWrittenWholeLeavesTheOldBytes) {
  TempDir dir;
  const std::string old(1000, 'o');
  const std::string path = dir.File("photo.jpg", old);
  // 1010 bytes pass the first limit by 10 and fit well within the later limit of 2000, so the same
  // data serves for both the failure and the success.
  const std::string bigger(1010, 'n');
  // The new bytes stop 10 short of their end, as on a full device.
  const int result = lvtest::RunUnderFileSizeLimit(1000, [&]() {
    return LVCore::ReplaceWholeFile(path.c_str(), bigger.data(), bigger.size()) ? 1 : 0;
  });
  EXPECT_EQ(result, 0);
  // This holds only if the target stays untouched until the new bytes have been written
  // completely. The listing below also requires a failed attempt to remove its temporary.
  EXPECT_EQ(Contents(path), old);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"photo.jpg"});

  // The plain writer reports the same failure instead of a full count.
  const int plain = lvtest::RunUnderFileSizeLimit(1000, [&]() {
    // The comparison turns the byte count into 0 or 1, so the expected 0 means that the writer
    // returned 0 and not a partial count such as 1000.
    return static_cast<int>(LVCore::WriteWholeFile((dir.Path() + "/plain").c_str(),
                                                   bigger.data(), bigger.size()) != 0);
  });
  EXPECT_EQ(plain, 0);
  fs::remove(dir.Path() + "/plain");

  // Within the limit the same call goes through.
  const int small = lvtest::RunUnderFileSizeLimit(2000, [&]() {
    return LVCore::ReplaceWholeFile(path.c_str(), bigger.data(), bigger.size()) ? 1 : 0;
  });
  EXPECT_EQ(small, 1);
  EXPECT_EQ(Contents(path), bigger);
}

TEST(FileUtils, MakeDirectoriesCreatesEachPrefixWithMode0777) {
  TempDir dir;
  // With a umask of 0 the requested mode reaches the disk unchanged; 022 would turn 0777 into
  // 0755. Declared after dir, this object is destroyed first, so the process leaves the directory
  // before it is removed.
  ScopedCwdAndUmask scope(dir.Path(), 0);
  EXPECT_TRUE(LVCore::MakeDirectories("one/two/"));
  EXPECT_TRUE(fs::is_directory("one"));
  EXPECT_TRUE(fs::is_directory("one/two"));
  EXPECT_EQ(ModeOf("one"), 0777u);
  EXPECT_EQ(ModeOf("one/two"), 0777u);

  chmod("one/two", 0700);
  EXPECT_TRUE(LVCore::MakeDirectories("one/two/"));  // existing prefixes are left as they are
  EXPECT_EQ(ModeOf("one/two"), 0700u);

  EXPECT_TRUE(LVCore::MakeDirectories("z"));
  EXPECT_TRUE(fs::is_directory("z"));
  EXPECT_TRUE(LVCore::MakeDirectories("a/b/c"));  // the whole path is tried last
  EXPECT_TRUE(fs::is_directory("a/b/c"));

  // A file in the way is not reported.
  std::ofstream("plain") << "x";
  EXPECT_TRUE(LVCore::MakeDirectories("plain/sub/"));
  EXPECT_FALSE(fs::exists("plain/sub"));
  EXPECT_TRUE(LVCore::MakeDirectories(""));
}

TEST(FileUtils, MakeDirectoriesTakesAbsolutePaths) {
  TempDir dir;
  const std::string path = dir.Path() + "/x/y/file.txt";
  // Cutting just after the last slash leaves "/x/y/" at the end of the path, so file.txt is not
  // itself made into a directory.
  EXPECT_TRUE(LVCore::MakeDirectories(path.substr(0, path.rfind('/') + 1)));
  EXPECT_TRUE(fs::is_directory(dir.Path() + "/x/y"));
  EXPECT_FALSE(fs::exists(path));
}

TEST(FileUtils, IoErrorTextNamesTheCurrentErrno) {
  errno = ENOENT;
  EXPECT_EQ(LVCore::IoErrorText(), std::string("io error: ") + std::strerror(ENOENT));
  // A second value shows that the text is built from errno at the time of the call.
  errno = EACCES;
  EXPECT_EQ(LVCore::IoErrorText(), std::string("io error: ") + std::strerror(EACCES));
}

TEST(ResourceText, RecognisesOnlyTheEncodedForm) {
  const std::string encoded = Encode("{\"a\":1}");
  struct Case {
    std::string text;
    bool encoded;
  } cases[] = {
      {encoded, true},
      {Encode("{\"a\":1}", true, "\n"), true},
      {Encode(""), true},
      {"{\"a\":1}", false},
      {"  [1, 2]", false},
      {"", false},
      {"#LVRES1", false},               // shorter than the marker
      {"#LVRES2\n7b7d", false},         // another marker
      {encoded + "7", false},           // odd number of digits
      {encoded + "zz", false},          // not a digit
      {encoded + std::string(1, '\0'), false},
      {std::string("#LVRES1\n") + "7b 7d\r\n", true},
  };
  for (const Case& c : cases) {
    const auto* text = reinterpret_cast<const unsigned char*>(c.text.data());
    EXPECT_EQ(LVCore::IsEncodedResourceText(text, c.text.size()), c.encoded) << c.text;
  }
  EXPECT_FALSE(LVCore::IsEncodedResourceText(nullptr, 20));
  // Only the first `length` bytes count.
  const std::string tail = encoded + "q";
  EXPECT_TRUE(LVCore::IsEncodedResourceText(
      reinterpret_cast<const unsigned char*>(tail.data()), encoded.size()));
}

TEST(ResourceText, DecodesInPlaceAndLeavesPlainTextAlone) {
  // The two bytes above 0x7f check that decoding does not depend on the sign of char.
  const std::string plain = "{\"key\": [1, 2.5, \"\xc3\xa9\"]}\n";
  for (const std::string& text : {Encode(plain), Encode(plain, true, " "),
                                  Encode(plain, false, "\r\n")}) {
    std::string buffer = text;
    // The length goes in as the encoded size and comes back as the decoded size, so it must be
    // reset for each buffer.
    std::uint64_t length = buffer.size();
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    EXPECT_TRUE(LVCore::DecodeResourceText(bytes, length));
    ASSERT_EQ(length, plain.size());
    EXPECT_EQ(buffer.substr(0, length), plain);
    // The terminator fits inside the original buffer, because the marker and two digits per byte
    // take more room than the decoded text.
    EXPECT_EQ(buffer[length], '\0');
  }

  // Text without the marker gives false, with neither the buffer nor the length changed, so a
  // caller can pass either form and use the result directly.
  std::string buffer = plain;
  std::uint64_t length = buffer.size();
  EXPECT_FALSE(LVCore::DecodeResourceText(reinterpret_cast<unsigned char*>(buffer.data()),
                                          length));
  EXPECT_EQ(length, plain.size());
  EXPECT_EQ(buffer, plain);

  length = 5;
  EXPECT_FALSE(LVCore::DecodeResourceText(nullptr, length));
  EXPECT_EQ(length, 5u);
}
