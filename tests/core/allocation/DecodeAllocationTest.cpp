// The largest single allocation while hostile files are decoded: a file whose declared size
// its bytes cannot carry must be refused before anything of that size is allocated. Its own
// binary, because it replaces malloc for the whole process (or, under the address sanitizer,
// installs the sanitizer's allocation hooks).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Lucernova/ImageCodecs.h"
#include "service/image/Image.h"
#include "support/ImageFiles.h"
#include "support/MallocCounting.h"

namespace {

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};

void Note(size_t bytes) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (bytes > seen && !g_largest.compare_exchange_weak(seen, bytes)) {
  }
}

}  // namespace

void lvtest::NoteAllocation(size_t bytes) { Note(bytes); }

namespace {

using Lucernova::ImageCodecs;

// Every declared image of the table is at least 576 MB to decode; stb's own working state
// (the GIF code table, the zlib window) stays well below this.
constexpr size_t kSmall = size_t{1} << 20;

// The largest allocation made by `body`, and whether it refused the file.
template <class Body>
size_t LargestAllocation(Body&& body, bool& refused) {
  g_largest = 0;
  g_watching = true;
  refused = body();
  g_watching = false;
  return g_largest.load();
}

TEST(DecodeAllocationTest, RefusedDeclaredSizesAllocateNothingOfThatSize) {
  char pattern[] = "/tmp/lv_decode_alloc_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  int refusedFiles = 0;
  for (const lvtest::DeclaredSizeFile& c : lvtest::DeclaredSizeFiles()) {
    if (c.decodes) continue;
    SCOPED_TRACE(c.name);
    ++refusedFiles;
    // The service loaders pick theirs by the extension: ".hdr" for Radiance files.
    const std::string path = dir + (c.file[0] == '#' ? "/image.hdr" : "/image.img");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.file.data()),
                static_cast<std::streamsize>(c.file.size()));
    }
    struct Form {
      const char* name;
      bool (*refuses)(const lvtest::Bytes&, const std::string&);
    } forms[] = {
        {"image from buffer",
         [](const lvtest::Bytes& f, const std::string&) {
           return ImageCodecs::DecodeFromBuffer(f.data(), static_cast<int>(f.size())).empty();
         }},
        {"image from file",
         [](const lvtest::Bytes&, const std::string& p) {
           return ImageCodecs::DecodeFromFile(p.c_str()).empty();
         }},
        {"raw from buffer",
         [](const lvtest::Bytes& f, const std::string&) {
           int w = 0;
           int h = 0;
           unsigned char* pixels = ImageCodecs::DecodeFromBuffer(f.data(), f.size(), w, h, true);
           ImageCodecs::ReleaseBuffer(pixels);
           return pixels == nullptr;
         }},
        {"raw from file",
         [](const lvtest::Bytes&, const std::string& p) {
           int w = 0;
           int h = 0;
           unsigned char* pixels = ImageCodecs::DecodeFromFile(p.c_str(), w, h);
           ImageCodecs::ReleaseBuffer(pixels);
           return pixels == nullptr;
         }},
        {"service image loader",
         [](const lvtest::Bytes&, const std::string& p) {
           return !ServiceEngine::Image(p, false).IsValid();
         }},
    };
    for (const Form& form : forms) {
      SCOPED_TRACE(form.name);
      bool refused = false;
      const size_t largest =
          LargestAllocation([&]() { return form.refuses(c.file, path); }, refused);
      EXPECT_TRUE(refused);
      EXPECT_LT(largest, kSmall);
    }
    std::remove(path.c_str());
  }
  EXPECT_GT(refusedFiles, 0);
  rmdir(dir.c_str());
}

}  // namespace
