/*
 * Tests how model bundles are read, in both packed and JSON form, and how a single entry hands out
 * its bytes. IndexWriter and PackBundle build packed files by hand, and TempDir puts them on disk.
 * ModelBundle::Read then parses them, and the tests walk from Models() through a group's Find to
 * an entry, whose data EntryBytes copies out. Damaged variants are made by overwriting bytes at
 * recorded positions. The later tests cover the text parsers, the hashed keys and bundles made by
 * the packer, whose two forms must agree. The asset callbacks share global flags and a free
 * counter, which a test has to reset before using them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lvnet/bundle/BundleKeys.h"
#include "lvnet/bundle/ModelBundle.h"

namespace LVNet {
namespace {

using Bytes = std::vector<uint8_t>;

// A FlatBuffers buffer written front to back, independently of the packer: every table
// lies before what it points to, and Mark records positions for the corruption tests.
class IndexWriter {
 public:
  // The first four bytes are reserved for the offset of the root table, which Link(0, root) fills
  // in once that table has been written.
  IndexWriter() { m_buf.resize(4); }

  // One field of a table. An offset slot is written with its placeholder value and patched later
  // through Link; a scalar slot is final as written.
  struct Slot {
    int slot;
    bool isOffset;
    int32_t value;  // scalars only
  };

  // Writes a vtable and then the table; returns the table position and the position of each
  // offset slot's field.
  size_t Table(const std::vector<Slot>& slots, std::map<int, size_t>* offsetAt) {
    int maxSlot = -1;
    for (const Slot& s : slots) maxSlot = std::max(maxSlot, s.slot);
    const size_t vtable = m_buf.size();
    // The vtable holds two 16-bit sizes and one 16-bit entry per slot up to the highest, so ten
    // slots take 4 + 20 = 24 bytes. The tables built here have 2 or 10 slots, which keeps this
    // length a multiple of 4 and the table behind it aligned; an odd slot count would shift
    // everything that follows.
    const uint16_t vtSize = static_cast<uint16_t>(4 + 2 * (maxSlot + 1));
    const uint16_t tableSize = static_cast<uint16_t>(4 + 4 * slots.size());
    Put16(vtSize);
    Put16(tableSize);
    // A slot that is left at 0 counts as absent in FlatBuffers, so gaps in the slot numbers need
    // no further handling.
    std::vector<uint16_t> fieldOffsets(static_cast<size_t>(maxSlot + 1), 0);
    for (size_t k = 0; k < slots.size(); ++k) {
      // Offsets count from the table start, whose first 4 bytes lead to the vtable. Slots {0, 1}
      // therefore sit at 4 and 8. The position follows the order in the list, not the slot number.
      fieldOffsets[static_cast<size_t>(slots[k].slot)] = static_cast<uint16_t>(4 + 4 * k);
    }
    for (uint16_t f : fieldOffsets) Put16(f);
    const size_t table = m_buf.size();
    // A reader subtracts this signed distance from the table position to find the vtable. It is
    // positive because the vtable was written first.
    Put32(static_cast<uint32_t>(table - vtable));
    for (const Slot& s : slots) {
      // The position must be taken before Put32 grows the buffer, since it has to name the field
      // itself. Callers that have nothing to patch may pass null.
      if (s.isOffset && offsetAt) (*offsetAt)[s.slot] = m_buf.size();
      Put32(static_cast<uint32_t>(s.value));
    }
    return table;
  }
  // Returns the position of the length field, which is what an offset has to point to. The length
  // leaves out the terminator, and zero padding restores 4-byte alignment: "model.tfl" takes 4 + 9
  // + 1 = 14 bytes, padded to 16.
  size_t String(const std::string& text) {
    const size_t at = m_buf.size();
    Put32(static_cast<uint32_t>(text.size()));
    m_buf.insert(m_buf.end(), text.begin(), text.end());
    m_buf.push_back(0);
    while (m_buf.size() % 4) m_buf.push_back(0);
    return at;
  }
  size_t Floats(const std::vector<float>& values) {
    const size_t at = m_buf.size();
    Put32(static_cast<uint32_t>(values.size()));
    for (float v : values) {
      uint32_t bits;
      // Copying the bits keeps the exact float value and avoids reading the float through a
      // pointer of another type.
      std::memcpy(&bits, &v, 4);
      Put32(bits);
    }
    return at;
  }
  // A vector of `count` offsets; element i is at the result + 4 + 4 i.
  size_t Offsets(size_t count) {
    const size_t at = m_buf.size();
    Put32(static_cast<uint32_t>(count));
    // The zeros are placeholders. Each element must be linked to its table afterwards, or it would
    // point at itself.
    for (size_t i = 0; i < count; ++i) Put32(0);
    return at;
  }
  // Offsets are unsigned and count from the field that holds them, so the target must lie behind
  // the field. A field at 20 that refers to a table at 52 stores 32. Positions are used instead of
  // pointers because the buffer may move as it grows.
  void Link(size_t at, size_t target) {
    const uint32_t rel = static_cast<uint32_t>(target - at);
    std::memcpy(&m_buf[at], &rel, 4);
  }
  void Mark(const std::string& name, size_t at) { marks[name] = at; }
  size_t size() const { return m_buf.size(); }
  const Bytes& bytes() const { return m_buf; }

  std::map<std::string, size_t> marks;

 private:
  void Put16(uint16_t v) {
    m_buf.push_back(static_cast<uint8_t>(v));
    m_buf.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  Bytes m_buf;
};

// What the tests want in one packed entry. Backend and mode are texts, as the index stores them;
// the defaults "4" and "1" read back as the numbers 4 and 1. The single mean and scale values read
// back repeated three times.
struct EntryDesc {
  int32_t device = 0;
  std::string backend = "4";
  std::string mode = "1";
  std::vector<float> mean{0.f};
  std::vector<float> scale{1.f / 255.f};
  std::vector<std::pair<std::string, std::string>> options;
  std::string file = "model.tfl";
  std::string extra;
  Bytes payload;
};

struct GroupSpec {
  std::string name;
  std::vector<EntryDesc> entries;
};

// A finished bundle file together with what is needed to damage it precisely. A mark counts from
// the index start, so its place in the file is 24 + mark.
struct Packed {
  Bytes file;
  size_t indexSize = 0;
  std::map<std::string, size_t> marks;  // positions inside the index
};

// The packed container: header, the index, then each entry's payload in order.
Packed PackBundle(const std::vector<GroupSpec>& groups, int32_t indexVersion = 2,
                  uint64_t headerVersion = 2) {
  // The offset fields have a fixed width, so the payload positions are known up front.
  std::vector<int32_t> payloadAt;
  // The header is 8 bytes each of magic, version and index size, hence 24. The payloads of
  // SmallBundle, 40, 16 and 24 bytes long, get the stored offsets 24, 64 and 80. Leaving the index
  // size out lets these numbers be fixed before the index exists.
  int32_t at = 24;  // stored offset = file offset - index size
  for (const GroupSpec& g : groups) {
    for (const EntryDesc& e : g.entries) {
      payloadAt.push_back(at);
      at += static_cast<int32_t>(e.payload.size());
    }
  }
  IndexWriter w;
  std::map<int, size_t> rootSlots;
  // Slot 0 of the root is the index version, slot 1 the vector of groups. The index version is
  // separate from the header version, so tests can vary one without the other.
  const size_t root = w.Table({{0, false, indexVersion}, {1, true, 0}}, &rootSlots);
  w.Link(0, root);
  const size_t groupVec = w.Offsets(groups.size());
  w.Link(rootSlots[1], groupVec);
  // Counts entries across group borders. It must advance in the same nested order in which
  // payloadAt was filled, or entries would point at each other's payloads.
  size_t payloadIndex = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::string gtag = "group" + std::to_string(g);
    std::map<int, size_t> gs;
    const size_t gt = w.Table({{0, true, 0}, {1, true, 0}}, &gs);
    w.Link(groupVec + 4 + 4 * g, gt);
    w.Mark(gtag + ".name", gs[0]);
    w.Mark(gtag + ".entries", gs[1]);
    // The string is appended first and then linked, so the offset points forward as Link requires.
    w.Link(gs[0], w.String(groups[g].name));
    const auto& entries = groups[g].entries;
    const size_t entryVec = w.Offsets(entries.size());
    w.Link(gs[1], entryVec);
    for (size_t e = 0; e < entries.size(); ++e) {
      const EntryDesc& desc = entries[e];
      const std::string etag = gtag + ".entry" + std::to_string(e);
      std::map<int, size_t> es;
      // All ten slots are given in order, so slot k lies at et + 4 + 4 * k.
      // EntryRangePastTheFileReadsNothing relies on this to find the size in slot 9.
      const size_t et = w.Table({{0, false, desc.device},
                                 {1, true, 0},
                                 {2, true, 0},
                                 {3, true, 0},
                                 {4, true, 0},
                                 {5, true, 0},
                                 {6, true, 0},
                                 {7, true, 0},
                                 {8, false, payloadAt[payloadIndex]},
                                 {9, false, static_cast<int32_t>(desc.payload.size())}},
                                &es);
      w.Link(entryVec + 4 + 4 * e, et);
      // This marks the table itself, while the ".file" mark names the offset field, so that
      // overwriting four bytes there redirects the string.
      w.Mark(etag, et);
      w.Mark(etag + ".file", es[6]);
      w.Link(es[1], w.String(desc.backend));
      w.Link(es[2], w.String(desc.mode));
      w.Link(es[3], w.Floats(desc.mean));
      w.Link(es[4], w.Floats(desc.scale));
      const size_t optVec = w.Offsets(desc.options.size());
      w.Link(es[5], optVec);
      for (size_t o = 0; o < desc.options.size(); ++o) {
        std::map<int, size_t> os;
        const size_t ot = w.Table({{0, true, 0}, {1, true, 0}}, &os);
        w.Link(optVec + 4 + 4 * o, ot);
        w.Link(os[0], w.String(desc.options[o].first));
        w.Link(os[1], w.String(desc.options[o].second));
      }
      w.Link(es[6], w.String(desc.file));
      w.Link(es[7], w.String(desc.extra));
      ++payloadIndex;
    }
  }
  Packed out;
  out.indexSize = w.size();
  out.marks = w.marks;
  const uint8_t magic[8] = {0xFF, 0xCA, 0xFF, 0xCB, 0xFF, 0xCC, 0xFF, 0xCD};
  out.file.assign(magic, magic + 8);
  // Both numbers are stored as 8 bytes, lowest byte first, which puts the version at file bytes 8
  // to 15 and the index size at 16 to 23.
  for (uint64_t v : {headerVersion, static_cast<uint64_t>(w.size())}) {
    for (int i = 0; i < 8; ++i) out.file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  out.file.insert(out.file.end(), w.bytes().begin(), w.bytes().end());
  for (const GroupSpec& g : groups) {
    for (const EntryDesc& e : g.entries)
      out.file.insert(out.file.end(), e.payload.begin(), e.payload.end());
  }
  return out;
}

// A byte pattern that shows misplaced reads: seed 1 gives 1, 8, 15 and so on, modulo 256. As 7 is
// odd, no value repeats within 256 bytes, so a range shifted by one byte compares unequal.
Bytes Payload(size_t size, uint8_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i);
  return b;
}

// Two groups, three entries with payloads; small enough to cut at every byte.
std::vector<GroupSpec> SmallBundle() {
  EntryDesc parsing;
  parsing.device = 5;
  parsing.file = "faceparsing.tfl";
  // The key "threads" appears twice on purpose; the reader must keep the later value, "4".
  parsing.options = {{"threads", "2"}, {"layout", "nhwc"}, {"threads", "4"}};
  parsing.extra = "x";
  parsing.payload = Payload(40, 1);
  EntryDesc cpu;
  cpu.device = 0;
  cpu.backend = "MNN";
  cpu.mode = "h2k";
  // Four means must be kept as they are, while the two scales below must collapse to the first one
  // repeated, {0.5, 0.5, 0.5}.
  cpu.mean = {1.f, 2.f, 3.f, 4.f};
  cpu.scale = {0.5f, 0.25f};
  cpu.file = "cpu.tfl";
  cpu.payload = Payload(16, 2);
  EntryDesc box;
  box.device = 4;
  box.backend = "SNPE";
  box.mode = "l3o";
  box.file = "facebox.tfl";
  box.payload = Payload(24, 3);
  return {{"faceparsing", {parsing, cpu}}, {"facebox", {box}}};
}

// A directory that lives as long as the object and is removed with its contents. Tests check
// path() first, because it is empty when the directory could not be made.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lvnet_bundle_XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? made : "";
  }
  ~TempDir() {
    if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
  }
  // Replaces a file of the same name, which lets loops reuse one name. The stream is closed on
  // return, so the bytes are flushed before the caller opens the path.
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = m_path + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Write(const std::string& name, const std::string& text) const {
    return Write(name, Bytes(text.begin(), text.end()));
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies what ReadData hands out, so the result does not depend on how long the entry keeps its
// buffer. The size starts at -1 to prove that a failed read really sets it to 0. An empty result
// therefore stands for a null read when the entry has a payload.
Bytes EntryBytes(ModelEntry& entry) {
  int32_t size = -1;
  uint8_t* data = entry.ReadData(&size);
  if (!data) {
    EXPECT_EQ(size, 0);
    return {};
  }
  return Bytes(data, data + size);
}

// Wraps one JSON object as the entry of device "5" in group "m". Version 3 differs from the
// default version 2, so a test can tell that the value was read from the text.
std::string JsonBundle(const std::string& entry) {
  using namespace BundleKeys;
  return std::string("{\"version\": 3, \"") + kKeyModels.text + "\": {\"m\": {\"5\": " + entry +
         "}}}";
}

// ---------------------------------------------------------------- reading whole bundles

TEST(ModelBundleRead, ResultCodesOfOddFiles) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  Packed good = PackBundle(SmallBundle());
  Packed version1 = PackBundle(SmallBundle(), 2, 1);
  Bytes hugeIndex = good.file;
  // The first size already fails, since the 24-byte header leaves fewer bytes than the file size
  // for the index. The others do not fit a signed 32-bit number, and the last is -1 when taken as
  // signed 64-bit.
  const uint64_t sizes[] = {good.file.size(), 1ull << 31, 1ull << 40, 0xFFFFFFFFFFFFFFFFull};
  struct Case {
    const char* what;
    Bytes file;  // empty name below means no file at all
    // When false, no file is written and Read gets a path that does not exist, which counts as
    // success with no groups. An empty file, by contrast, is an error.
    bool present;
    int32_t result;
    size_t groups;
  };
  std::vector<Case> cases = {
      {"missing file", {}, false, 0, 0},
      {"empty file", {}, true, kErrorBundleUnreadable, 0},
      {"magic only", Bytes(good.file.begin(), good.file.begin() + 8), true, kErrorBundleUnreadable,
       0},
      {"header version 1", version1.file, true, kErrorBundleVersion, 0},
      {"text that is not JSON", Bytes{'{', 'x'}, true, kErrorBundleUnreadable, 0},
      {"JSON with a comment", Bytes{'/', '/', '\n', '{', '}'}, true, kErrorBundleUnreadable, 0},
      {"JSON without version", Bytes{'{', '}'}, true, kErrorBundleJson, 0},
      {"good packed bundle", good.file, true, 0, 2},
  };
  for (uint64_t size : sizes) {
    Bytes b = good.file;
    for (int i = 0; i < 8; ++i) b[16 + i] = static_cast<uint8_t>(size >> (8 * i));
    cases.push_back({"index size beyond the file", b, true, kErrorBundleIndex, 0});
  }
  const std::string mean = std::string("\"") + BundleKeys::kKeyMean.text + "\": ";
  // The cases keep c_str() pointers into these strings, so the list must stay alive and unchanged
  // while the cases run. Some values are valid JSON but out of range: 1e39 exceeds the largest
  // float, about 3.4e38, and 99999999999 does not fit a 32-bit device number.
  static const std::vector<std::string> badJson = {
      "{\"version\": 2.5}",
      "{\"version\": \"2\"}",
      "{\"version\": 18446744073709551615}",
      "[1, 2]",
      JsonBundle("{" + mean + "[1e39]}"),
      JsonBundle("{" + mean + "[\"0.5\"]}"),
      JsonBundle("{" + mean + "7}"),
      std::string("{\"version\": 2, \"") + BundleKeys::kKeyModels.text +
          "\": {\"m\": {\"99999999999\": {}}}}",
      std::string("{\"version\": 2, \"") + BundleKeys::kKeyModels.text + "\": {\"m\": 5}}",
  };
  for (const std::string& text : badJson) {
    cases.push_back({text.c_str(), Bytes(text.begin(), text.end()), true, kErrorBundleJson, 0});
  }
  ASSERT_FALSE(cases.empty());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path() + "/case" + std::to_string(n++);
    // The counter has already moved on, so n - 1 gives the same number as the path above.
    if (c.present) dir.Write("case" + std::to_string(n - 1), c.file);
    ModelBundle bundle;
    // GoogleTest allows one active capture per stream, so both must be fetched again before the
    // next round of the loop.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(bundle.Read(path), c.result);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bundle.Models().size(), c.groups);
  }
}

TEST(ModelBundleRead, MissingFileLeavesTheDefaults) {
  ModelBundle bundle;
  EXPECT_EQ(bundle.Read("/nonexistent/model/models.mbundle"), 0);
  EXPECT_EQ(bundle.magic, kBundleMagic);
  EXPECT_EQ(bundle.version, 2);
  EXPECT_EQ(bundle.indexSize, 0);
  EXPECT_TRUE(bundle.Models().empty());
  // A missing group's entry is a default one.
  ModelGroup group;
  // Find gives a usable entry even for an empty group, so callers detect a missing model through
  // HasNoFileName and not through a null pointer.
  auto entry = group.Find(5);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->HasNoFileName());
  // 1000 is also what ParseBackendType returns for a text it does not know.
  EXPECT_EQ(entry->backendType, 1000);
  EXPECT_EQ(entry->mean, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(entry->scale, (std::vector<float>{1, 1, 1}));
}

TEST(ModelBundleRead, JsonErrorIsAGreenWarningAndKeepsEarlierGroups) {
  using namespace BundleKeys;
  TempDir dir;
  // Map order: "a" is stored, "b" holds a number where a text belongs.
  const std::string text = std::string("{\"version\": 2, \"") + kKeyModels.text +
                           "\": {\"a\": {\"5\": {\"" + kKeyFile.text +
                           "\": \"a.tfl\"}}, \"b\": {\"5\": {\"" + kKeyBackend.text + "\": 4}}}}";
  const std::string path = dir.Write("models.mbundle", text);
  ModelBundle bundle;
  // Only stdout is captured, so finding the text below also shows which stream the warning goes
  // to.
  testing::internal::CaptureStdout();
  EXPECT_EQ(bundle.Read(path), kErrorBundleJson);
  const std::string out = testing::internal::GetCapturedStdout();
  // The ANSI escape sequence that switches a terminal to green.
  EXPECT_NE(out.find("\033[0;32m"), std::string::npos) << out;
  EXPECT_NE(out.find("type must be string"), std::string::npos) << out;
  auto models = bundle.Models();
  // The error came up while "b" was being read, so "b" is not stored, while "a" stays usable
  // although Read reported a failure.
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models.at("a")->Find(5)->fileName, "a.tfl");
}

TEST(ModelBundleRead, JsonEntryFields) {
  using namespace BundleKeys;
  TempDir dir;
  struct Case {
    std::string entry;  // JSON object of one device-5 entry
    std::vector<float> mean;
    int32_t backend;
    int32_t mode;
  };
  auto field = [](const HashedKey& key, const std::string& value) {
    return std::string("\"") + key.text + "\": " + value;
  };
  // One or two values are reduced to the first one, repeated three times; four are kept. An empty
  // list or null leaves the default {0, 0, 0}, unlike SetMean, which turns an empty list into an
  // empty mean. The null case also shows that later fields are still read, as "NP" gives backend
  // 4.
  const std::vector<Case> cases = {
      {"{" + field(kKeyMean, "[0.5]") + "}", {0.5f, 0.5f, 0.5f}, 1000, 0},
      {"{" + field(kKeyMean, "[1, 2]") + "}", {1, 1, 1}, 1000, 0},
      {"{" + field(kKeyMean, "[1, 2, 3, 4]") + "}", {1, 2, 3, 4}, 1000, 0},
      {"{" + field(kKeyMean, "[]") + "}", {0, 0, 0}, 1000, 0},
      {"{" + field(kKeyMean, "null") + "," + field(kKeyBackend, "\"NP\"") + "}", {0, 0, 0}, 4, 0},
      // The hash text itself is a key too.
      {std::string("{\"") + kKeyMean.hash + "\": [7]," + field(kKeyPerformance, "\"1203\"") + "}",
       {7, 7, 7},
       1000,
       1203},
      {"{" + field(kKeyBackend, "\"QNN\"") + "," + field(kKeyPerformance, "\"S1K\"") + "}",
       {0, 0, 0},
       1000,
       0},
      {"{" + field(kKeyBackend, "\"6\"") + "," + field(kKeyPerformance, "\"s1k\"") + "}",
       {0, 0, 0},
       6,
       1001},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string path = dir.Write("models.json", JsonBundle(c.entry));
    ModelBundle bundle;
    ASSERT_EQ(bundle.Read(path), 0);
    EXPECT_EQ(bundle.version, 3);
    auto entry = bundle.Models().at("m")->Find(5);
    EXPECT_EQ(entry->device, 5);
    EXPECT_EQ(entry->mean, c.mean);
    EXPECT_EQ(entry->backendType, c.backend);
    EXPECT_EQ(entry->performanceMode, c.mode);
    // Offset and size both 0 mean that the data is the whole file at the entry's path, which is
    // how the JSON form refers to its models.
    EXPECT_EQ(entry->offset, 0);
    EXPECT_EQ(entry->size, 0);
  }
}

TEST(ModelBundleRead, JsonFileOptionsAndLaterDevicesWin) {
  using namespace BundleKeys;
  TempDir dir;
  // "5" and "npu" are one device: in key order "npu" comes later and wins.
  const std::string text =
      std::string("{\"version\": 2, \"") + kKeyModels.text + "\": {\"g\": {\"5\": {\"" +
      kKeyFile.text + "\": \"first.tfl\"}, \"npu\": {\"" + kKeyFile.text +
      "\": \"second.tfl\", \"" + kKeyExtra.text + "\": \"e\", \"" + kKeyOptions.text +
      "\": {\"k\": \"v\"}, \"" + kKeyScale.text + "\": [2, 3, 4]}, \"CPU2\": {}}, \"h\": [{\"" +
      kKeyOptions.text + "\": [\"zero\", \"one\"]}]}}";
  const std::string path = dir.Write("models.mbundle", text);
  ModelBundle bundle;
  ASSERT_EQ(bundle.Read(path), 0);
  auto models = bundle.Models();
  ASSERT_EQ(models.size(), 2u);
  auto g = models.at("g");
  // The three keys give two entries, because "5" and "npu" both parse to device 5 and "CPU2"
  // parses to device 1.
  EXPECT_EQ(g->entries.size(), 2u);
  auto npu = g->Find(5);
  EXPECT_EQ(npu->fileName, "second.tfl");
  // In the JSON form the file name is resolved against the directory of the bundle file.
  EXPECT_EQ(npu->path, dir.path() + "/second.tfl");
  EXPECT_EQ(npu->extra, "e");
  EXPECT_EQ(npu->options, (std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_EQ(npu->scale, (std::vector<float>{2, 3, 4}));
  EXPECT_EQ(g->Find(1)->device, 1);
  // Arrays name their elements by index: device "0", options "0" and "1".
  auto h = models.at("h")->Find(0);
  EXPECT_EQ(h->options, (std::map<std::string, std::string>{{"0", "zero"}, {"1", "one"}}));
  EXPECT_TRUE(h->HasNoFileName());
}

TEST(ModelBundleRead, PackedFieldsAndLaterDuplicatesWin) {
  TempDir dir;
  std::vector<GroupSpec> groups = SmallBundle();
  // A later entry of the same device and a later group of the same name replace earlier ones.
  EntryDesc replaced = groups[1].entries[0];
  // Copied from the box entry, so it has device 4. That makes it a duplicate inside "facebox" and
  // a foreign device inside the extra "faceparsing" group.
  replaced.file = "replaced.tfl";
  replaced.payload = Payload(8, 9);
  // Inserted at the front, so that the original entry is the later one and has to win.
  groups[1].entries.insert(groups[1].entries.begin(), replaced);
  groups.insert(groups.begin(), GroupSpec{"faceparsing", {replaced}});
  // Index version 7 with header version 2 shows that the reported version comes from the index.
  Packed packed = PackBundle(groups, 7);
  const std::string path = dir.Write("models.mbundle", packed.file);
  ModelBundle bundle;
  ASSERT_EQ(bundle.Read(path), 0);
  EXPECT_EQ(bundle.version, 7);
  EXPECT_EQ(bundle.indexSize, static_cast<int64_t>(packed.indexSize));
  auto models = bundle.Models();
  ASSERT_EQ(models.size(), 2u);
  auto parsing = models.at("faceparsing");
  // The later group replaces the earlier one as a whole. Had they been merged, device 4 from the
  // first group would make three entries.
  ASSERT_EQ(parsing->entries.size(), 2u);
  auto npu = parsing->Find(5);
  EXPECT_EQ(npu->fileName, "faceparsing.tfl");
  // In the packed form the entry's path is the bundle itself, and offset and size select the
  // payload within it.
  EXPECT_EQ(npu->path, path);
  EXPECT_EQ(npu->backendType, 4);
  EXPECT_EQ(npu->performanceMode, 1);
  EXPECT_EQ(npu->mean, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(npu->scale, (std::vector<float>(3, 1.f / 255.f)));
  EXPECT_EQ(npu->options,
            (std::map<std::string, std::string>{{"layout", "nhwc"}, {"threads", "4"}}));
  EXPECT_EQ(npu->extra, "x");
  EXPECT_EQ(npu->size, 40);
  EXPECT_EQ(EntryBytes(*npu), Payload(40, 1));
  auto cpu = parsing->Find(0);
  EXPECT_EQ(cpu->backendType, 0);
  // "h2k" is 1100 + 2.
  EXPECT_EQ(cpu->performanceMode, 1102);
  EXPECT_EQ(cpu->mean, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(cpu->scale, (std::vector<float>{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(EntryBytes(*cpu), Payload(16, 2));
  auto box = models.at("facebox")->Find(4);
  EXPECT_EQ(box->fileName, "facebox.tfl");
  EXPECT_EQ(box->backendType, 2);
  // "l3o" is 1200 + 3, plus 5 for the "o" ending.
  EXPECT_EQ(box->performanceMode, 1208);
  EXPECT_EQ(EntryBytes(*box), Payload(24, 3));
}

// Every cut gives an error, or, past the index, entries whose bytes are cut read nothing.
TEST(ModelBundleRead, EveryTruncationOfAPackedBundleIsAnErrorOrANullRead) {
  TempDir dir;
  Packed packed = PackBundle(SmallBundle());
  // Up to this point a cut removes part of the header or the index, and Read must fail. From here
  // on the index is complete, and a cut only takes away payload bytes.
  const size_t indexEnd = 24 + packed.indexSize;
  ASSERT_GT(packed.file.size(), indexEnd);
  for (size_t cut = 0; cut < packed.file.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string path = dir.Write(
        "cut.mbundle", Bytes(packed.file.begin(), packed.file.begin() + static_cast<long>(cut)));
    ModelBundle bundle;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int32_t result = bundle.Read(path);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (cut < indexEnd) {
      EXPECT_NE(result, 0);
      EXPECT_TRUE(bundle.Models().empty());
      continue;
    }
    ASSERT_EQ(result, 0);
    ASSERT_EQ(bundle.Models().size(), 2u);
    for (const auto& group : bundle.Models()) {
      for (const auto& device : group.second->entries) {
        ModelEntry& entry = *device.second;
        // The offset of a loaded entry counts from the file start, with the index size already
        // added. The first payload thus ends at 24 + indexSize + 40, and a cut exactly there still
        // leaves it whole.
        const bool whole =
            static_cast<size_t>(entry.offset) + static_cast<size_t>(entry.size) <= cut;
        // The payloads in SmallBundle are not empty, so an empty result can only mean a refused
        // read.
        EXPECT_EQ(!EntryBytes(entry).empty(), whole) << group.first << " " << device.first;
      }
    }
  }
}

TEST(ModelBundleRead, CorruptedOffsetsSkipTheirTable) {
  TempDir dir;
  Packed packed = PackBundle(SmallBundle());
  auto read = [&](const Bytes& file, ModelBundle* bundle) {
    const std::string path = dir.Write("corrupt.mbundle", file);
    testing::internal::CaptureStderr();
    const int32_t result = bundle->Read(path);
    testing::internal::GetCapturedStderr();
    return result;
  };
  // Starts from the undamaged file on each call, so the damage of one case does not carry over
  // into the next.
  auto poke = [&](const std::string& mark, uint32_t value) {
    Bytes b = packed.file;
    const size_t at = 24 + packed.marks.at(mark);
    std::memcpy(&b[at], &value, 4);
    return b;
  };
  {
    // The second group's name points past the index: that group goes, the first stays.
    ModelBundle bundle;
    // Read still returns 0: damage below the root costs the affected table and is not reported as
    // a failure of the bundle.
    ASSERT_EQ(read(poke("group1.name", 0x7FFFFFF0u), &bundle), 0);
    auto models = bundle.Models();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models.count("faceparsing"), 1u);
    EXPECT_EQ(models.at("faceparsing")->entries.size(), 2u);
  }
  {
    // A bad file-name string in one entry drops only that entry.
    ModelBundle bundle;
    // Added in 32-bit arithmetic, this offset would wrap round to 16 bytes before the field, which
    // is inside the index. The bounds check must not be fooled by that.
    ASSERT_EQ(read(poke("group0.entry1.file", 0xFFFFFFF0u), &bundle), 0);
    auto parsing = bundle.Models().at("faceparsing");
    ASSERT_EQ(parsing->entries.size(), 1u);
    EXPECT_EQ(parsing->entries.count(5), 1u);
  }
  {
    // An entry vector outside the index drops its group.
    ModelBundle bundle;
    // 0x10000 is 65536 bytes ahead, far behind the end of this small index. The group is missing
    // altogether and not present with zero entries.
    ASSERT_EQ(read(poke("group0.entries", 0x10000u), &bundle), 0);
    EXPECT_EQ(bundle.Models().count("faceparsing"), 0u);
    EXPECT_EQ(bundle.Models().count("facebox"), 1u);
  }
  {
    // The root outside the index is no index at all.
    Bytes b = packed.file;
    const uint32_t far = 0x7FFFFFFFu;
    // The first four bytes of the index hold the root offset, without which nothing else can be
    // found.
    std::memcpy(&b[24], &far, 4);
    ModelBundle bundle;
    EXPECT_EQ(read(b, &bundle), kErrorBundleIndex);
    EXPECT_TRUE(bundle.Models().empty());
  }
  // Any 32-bit word or byte of the index overwritten: an error or a partial bundle, and no
  // read outside the bytes (the sanitizers watch).
  for (size_t at = 0; at + 4 <= packed.indexSize; ++at) {
    for (uint32_t value :
         {0x7FFFFFF0u, 0xFFFFFFFFu, 0x00000100u, static_cast<uint32_t>(at & 0xFF)}) {
      Bytes b = packed.file;
      std::memcpy(&b[24 + at], &value, 4);
      ModelBundle bundle;
      const int32_t result = read(b, &bundle);
      EXPECT_TRUE(result == 0 || result == kErrorBundleIndex) << at << " " << value;
      for (const auto& group : bundle.Models()) {
        // Reading the entries matters here, because a damaged offset or size is first put to use
        // in ReadData. The content itself is not checked.
        for (const auto& device : group.second->entries) EntryBytes(*device.second);
      }
    }
  }
}

TEST(ModelBundleRead, EntryRangePastTheFileReadsNothing) {
  TempDir dir;
  std::vector<GroupSpec> groups = SmallBundle();
  Packed packed = PackBundle(groups);
  // The box entry's size claims more bytes than the file holds.
  Bytes b = packed.file;
  // 24 for the header, then the table position, 4 bytes for the vtable distance and nine 4-byte
  // fields before slot 9.
  const size_t sizeField = 24 + packed.marks.at("group1.entry0") + 4 + 4 * 9;
  const int32_t huge = 0x7FFFFF00;
  std::memcpy(&b[sizeField], &huge, 4);
  const std::string path = dir.Write("range.mbundle", b);
  ModelBundle bundle;
  ASSERT_EQ(bundle.Read(path), 0);
  auto box = bundle.Models().at("facebox")->Find(4);
  // The oversized range is taken over unchanged when the bundle is read; the check against the
  // file length happens when the entry's data is requested.
  EXPECT_EQ(box->size, huge);
  EXPECT_TRUE(EntryBytes(*box).empty());
  EXPECT_EQ(EntryBytes(*bundle.Models().at("faceparsing")->Find(5)), Payload(40, 1));
}

// ---------------------------------------------------------------- entries

int g_freed = 0;
// This flag and the next set what the callbacks report. They are global because the callbacks are
// plain functions without a context argument.
bool g_exists = true;
bool g_readOk = true;
bool ExistsCb(const char*, int32_t* size) {
  *size = 3;
  return g_exists;
}
// Hands out a malloc'd buffer even when it reports failure, so the entry has to give that buffer
// back in both cases.
bool ReadCb(const char*, uint8_t** data, int32_t* size) {
  *data = static_cast<uint8_t*>(std::malloc(3));
  std::memcpy(*data, "abc", 3);
  *size = 3;
  return g_readOk;
}
// Counts the releases, which lets the test detect both a leaked buffer and one that is freed
// twice.
void FreeCb(uint8_t* data) {
  ++g_freed;
  std::free(data);
}

TEST(ModelEntryReadData, OffsetAndSizeCases) {
  TempDir dir;
  const Bytes file = Payload(200, 5);
  const std::string path = dir.Write("model.bin", file);
  const uint8_t blob[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* what;
    std::string path;
    int32_t offset;
    int32_t size;
    bool useBlob;
    Bytes expected;
  };
  // Offset 0 with size 0 asks for the whole file, but a single zero or a negative offset reads
  // nothing. The end is exclusive: 150 + 50 = 200 just fits the file and 150 + 51 does not. Adding
  // 0x7FFFFFF0 to itself wraps to -32 in 32 bits, so the sum needs a wider type to be refused. In
  // the blob, offset 2 and size 3 select the bytes 3, 4, 5.
  const std::vector<Case> cases = {
      {"whole file", path, 0, 0, false, file},
      {"offset 0 with size 100", path, 0, 100, false, {}},
      {"offset 100 with size 0", path, 100, 0, false, {}},
      {"negative offset", path, -4, 10, false, {}},
      {"range", path, 10, 20, false, Bytes(file.begin() + 10, file.begin() + 30)},
      {"range up to the end", path, 150, 50, false, Bytes(file.begin() + 150, file.end())},
      {"range past the end", path, 150, 51, false, {}},
      {"range far past the end", path, 0x7FFFFFF0, 0x7FFFFFF0, false, {}},
      {"missing file", dir.path() + "/none.bin", 0, 0, false, {}},
      {"missing file range", dir.path() + "/none.bin", 1, 1, false, {}},
      {"blob", "", 2, 3, true, Bytes{3, 4, 5}},
      {"no blob", "", 2, 3, false, {}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelEntry entry;
    entry.path = c.path;
    entry.offset = c.offset;
    entry.size = c.size;
    if (c.useBlob) {
      entry.blob = blob;
      entry.blobValid = 1;
    }
    EXPECT_EQ(EntryBytes(entry), c.expected);
    // A second read hands out the same bytes.
    EXPECT_EQ(EntryBytes(entry), c.expected);
  }
}

TEST(ModelEntryReadData, CallbacksReadAndFreeTheAsset) {
  // Builds a fresh entry each time, so no data loaded by an earlier step can hide the effect of
  // the flags.
  auto make = [] {
    auto entry = std::make_shared<ModelEntry>();
    entry->path = "asset/model.tfl";
    entry->readCallback = ReadCb;
    entry->freeCallback = FreeCb;
    entry->existsCallback = ExistsCb;
    return entry;
  };
  g_freed = 0;
  g_exists = true;
  g_readOk = true;
  {
    auto entry = make();
    EXPECT_EQ(EntryBytes(*entry), (Bytes{'a', 'b', 'c'}));
    // Releasing frees the buffer once and clears the pointer, after which the next read calls for
    // the data again. That second buffer is the one freed at the end of the scope.
    entry->ReleaseData();
    EXPECT_EQ(entry->data, nullptr);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(EntryBytes(*entry), (Bytes{'a', 'b', 'c'}));
  }
  EXPECT_EQ(g_freed, 2);  // the last reference frees through the callback
  g_exists = false;
  EXPECT_TRUE(EntryBytes(*make()).empty());
  // Still 2, because an asset reported as absent produces no buffer to give back.
  EXPECT_EQ(g_freed, 2);
  g_exists = true;
  g_readOk = false;
  EXPECT_TRUE(EntryBytes(*make()).empty());
  // The failed read had allocated a buffer, and it went back through the callback. The temporary
  // entry is gone by the end of the statement above, so the count is final here.
  EXPECT_EQ(g_freed, 3);
}

TEST(ModelEntry, MeanAndScaleRule) {
  // No values give an empty list, one or two give the first value three times, and three or more
  // are kept. Mean and scale follow the same rule.
  const std::vector<std::pair<std::vector<float>, std::vector<float>>> cases = {
      {{}, {}},
      {{0.5f}, {0.5f, 0.5f, 0.5f}},
      {{1, 2}, {1, 1, 1}},
      {{1, 2, 3}, {1, 2, 3}},
      {{1, 2, 3, 4}, {1, 2, 3, 4}}};
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    ModelEntry entry;
    entry.SetMean(c.first);
    entry.SetScale(c.first);
    EXPECT_EQ(entry.mean, c.second);
    EXPECT_EQ(entry.scale, c.second);
  }
}

// ---------------------------------------------------------------- texts and keys

TEST(ModelBundleTexts, DeviceBackendAndModeTexts) {
  struct Case {
    int32_t (*parse)(const std::string&);
    const char* text;
    int32_t value;
  };
  // Device names ignore case, and other device texts count by their leading integer, so "12abc" is
  // 12 and "cpu5" falls back to 0. Backends and modes are case-sensitive. A mode is a base of
  // 1000, 1100 or 1200 for s, h or l, plus the digit, plus 5 for "o": "h4o" is 1100 + 4 + 5 =
  // 1109. "s0k" is an exception and gives 0, not 1000.
  const std::vector<Case> cases = {
      {ParseDevice, "NPU", 5},
      {ParseDevice, "npu", 5},
      {ParseDevice, "Gpu", 4},
      {ParseDevice, "cpu2", 1},
      {ParseDevice, "CPU3", 2},
      {ParseDevice, "cpu4", 3},
      {ParseDevice, "cpu5", 0},
      {ParseDevice, "cpu", 0},
      {ParseDevice, "12abc", 12},
      {ParseDevice, "-3", -3},
      {ParseDevice, "", 0},
      {ParseBackendType, "MNN", 0},
      {ParseBackendType, "TNN", 1},
      {ParseBackendType, "SNPE", 2},
      {ParseBackendType, "NP", 4},
      {ParseBackendType, "NEURON", 5},
      {ParseBackendType, "OPENVINO", 7},
      {ParseBackendType, "COREML", 9},
      {ParseBackendType, "ARMNN", 10},
      {ParseBackendType, "NEURON_V1", 11},
      {ParseBackendType, "QNN", 1000},
      {ParseBackendType, "6", 6},
      {ParseBackendType, "np", 1000},
      {ParseBackendType, "", 1000},
      {ParsePerformanceMode, "s", 0},
      {ParsePerformanceMode, "h", 1},
      {ParsePerformanceMode, "p", 2},
      {ParsePerformanceMode, "s1k", 1001},
      {ParsePerformanceMode, "s4k", 1004},
      {ParsePerformanceMode, "s0o", 1005},
      {ParsePerformanceMode, "s4o", 1009},
      {ParsePerformanceMode, "s0k", 0},
      {ParsePerformanceMode, "h0k", 1100},
      {ParsePerformanceMode, "h4o", 1109},
      {ParsePerformanceMode, "l0k", 1200},
      {ParsePerformanceMode, "l3k", 1203},
      {ParsePerformanceMode, "l4o", 1209},
      {ParsePerformanceMode, "1203", 1203},
      {ParsePerformanceMode, "H", 0},
      {ParsePerformanceMode, "S1K", 0},
      {ParsePerformanceMode, "x", 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) EXPECT_EQ(c.parse(c.text), c.value) << c.text;
  // A number too large for the result throws instead of being clipped. The JSON reader reports
  // such a device key as kErrorBundleJson, as ResultCodesOfOddFiles expects.
  EXPECT_THROW(ParseDevice("99999999999"), std::out_of_range);
}

TEST(ModelBundleTexts, HashedKeys) {
  using namespace BundleKeys;
  const HashedKey keys[] = {kKeyModels, kKeyBackend, kKeyPerformance, kKeyMean,
                            kKeyScale,  kKeyFile,    kKeyExtra,       kKeyOptions};
  std::set<std::pair<std::string, uint32_t>> pairs;
  for (const HashedKey& k : keys) {
    // The hash is stored beside its text, so changing a key's text or seed without recomputing the
    // hash fails here.
    EXPECT_EQ(HashKeyText(k.text, k.seed), k.hash) << k.text;
    pairs.insert({k.hash, k.seed});
  }
  // The set drops duplicates, so equal sizes prove that no two keys share both hash and seed.
  EXPECT_EQ(pairs.size(), std::size(keys));
  // The hash: h = (b + (h << 6) + (h >> 2) + A) ^ h from the seed, modulo 2^32.
  uint32_t h = 9;
  // Repeats the calculation independently of HashKeyText. Unsigned arithmetic supplies the modulo;
  // with h = 9 the two shifts contribute 576 and 2. The result is compared as decimal text, the
  // form in which hashes are used as keys.
  for (unsigned char b : std::string("ab")) h = (b + (h << 6) + (h >> 2) + kHashAddend) ^ h;
  EXPECT_EQ(HashKeyText("ab", 9), std::to_string(h));

  const std::string hash = HashKeyText("wanted", 4);
  const nlohmann::json object = {{"first", 1}, {"wanted", 2}, {hash, 3}};
  EXPECT_EQ(FindHashedKey(object, hash, 4), 3);  // the hash text itself comes first
  EXPECT_EQ(FindHashedKey(nlohmann::json{{"first", 1}, {"wanted", 2}}, hash, 4), 2);
  // A key that is not found, or a value that is neither object nor array, gives an empty object,
  // so lookups can be chained without checks in between.
  EXPECT_EQ(FindHashedKey(nlohmann::json{{"first", 1}}, hash, 4), nlohmann::json::object());
  EXPECT_EQ(FindHashedKey(nlohmann::json(5), hash, 4), nlohmann::json::object());
  const nlohmann::json array = {"a", "b", "c"};
  // Array elements are matched by the hash of their index written as text, so "2" finds the third
  // element.
  EXPECT_EQ(FindHashedKey(array, HashKeyText("2", 4), 4), "c");
}

// ---------------------------------------------------------------- bundles of the packer

void ExpectEqualBundles(const ModelBundle& packed, const ModelBundle& json) {
  EXPECT_EQ(packed.version, json.version);
  auto a = packed.Models();
  auto b = json.Models();
  // Equal sizes here, together with the lookup of each name below, prove that both bundles hold
  // the same groups. An ASSERT leaves only this helper, so the calling test goes on after a
  // failure.
  ASSERT_EQ(a.size(), b.size());
  // Two empty bundles would pass the loop without comparing anything.
  ASSERT_FALSE(a.empty());
  for (const auto& group : a) {
    SCOPED_TRACE(group.first);
    ASSERT_EQ(b.count(group.first), 1u);
    const auto& other = b.at(group.first)->entries;
    ASSERT_EQ(group.second->entries.size(), other.size());
    for (const auto& device : group.second->entries) {
      SCOPED_TRACE(device.first);
      ASSERT_EQ(other.count(device.first), 1u);
      ModelEntry& x = *device.second;
      ModelEntry& y = *other.at(device.first);
      EXPECT_EQ(x.device, y.device);
      EXPECT_EQ(x.backendType, y.backendType);
      EXPECT_EQ(x.performanceMode, y.performanceMode);
      EXPECT_EQ(x.mean, y.mean);
      EXPECT_EQ(x.scale, y.scale);
      EXPECT_EQ(x.options, y.options);
      EXPECT_EQ(x.fileName, y.fileName);
      EXPECT_EQ(x.extra, y.extra);
      // The two forms differ here by design: a packed entry is a range within the bundle, while a
      // JSON entry stands for a whole file and keeps size 0. Path and offset differ for the same
      // reason and are not compared.
      EXPECT_GT(x.size, 0);
      EXPECT_EQ(y.size, 0);
      const Bytes bytes = EntryBytes(x);
      // Two failed reads would both be empty and therefore equal, so the bytes must be shown to
      // exist first.
      EXPECT_FALSE(bytes.empty());
      EXPECT_EQ(bytes, EntryBytes(y));
    }
  }
}

// The TFL3 envelope's header: its payload size matches what follows.
void ExpectEnvelope(const Bytes& bytes) {
  // Stops before the fixed positions below are read from a buffer that is too short. The header
  // takes 28 bytes, so an envelope of 100 bytes must declare a payload of 72.
  ASSERT_GE(bytes.size(), 28u);
  EXPECT_EQ(std::memcmp(&bytes[4], "TFL3", 4), 0);
  // Comparing 8 bytes includes the three zero bytes after the name, which a string comparison
  // would ignore.
  EXPECT_EQ(std::memcmp(&bytes[8], "LVDNN\0\0\0", 8), 0);
  uint32_t payload = 0;
  std::memcpy(&payload, &bytes[24], 4);
  EXPECT_EQ(payload, bytes.size() - 28);
}

TEST(ModelBundlePacker, BothFormsReadBackEqual) {
  const std::string dir = LV_BUNDLE_FIXTURE_DIR;
  ModelBundle packed, json;
  ASSERT_EQ(packed.Read(dir + "/models.mbundle"), 0);
  ASSERT_EQ(json.Read(dir + "/models.json"), 0);
  EXPECT_EQ(packed.version, 2);
  EXPECT_GT(packed.indexSize, 0);
  ExpectEqualBundles(packed, json);
  // Agreement between the two forms would not reveal an error they share, so some entries are also
  // checked against fixed values.
  auto cpu = json.Models().at("faceparsing")->Find(0);
  EXPECT_EQ(cpu->backendType, 0);
  EXPECT_EQ(cpu->performanceMode, 1102);
  EXPECT_EQ(cpu->mean, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(cpu->scale, (std::vector<float>{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(cpu->extra, "cpu copy");
  EXPECT_EQ(cpu->options,
            (std::map<std::string, std::string>{{"layout", "nhwc"}, {"threads", "4"}}));
  auto parsing = packed.Models().at("faceparsing")->Find(5);
  EXPECT_EQ(parsing->fileName, "faceparsing.tfl");
  const Bytes bytes = EntryBytes(*parsing);
  // The packed payload must equal the loose file byte for byte, which ties the stored offset and
  // size to the real content.
  EXPECT_EQ(bytes, ReadFile(dir + "/faceparsing.tfl"));
  ExpectEnvelope(bytes);
}

// Run by the realmodel test on the model cache.
TEST(ModelBundleCache, DISABLED_CacheBundleFormsAgreeAndHoldTheParsingEnvelope) {
  // The DISABLED_ prefix keeps this test out of a normal run; GoogleTest runs it when disabled
  // tests are requested. It then needs this variable.
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  ASSERT_NE(manifest, nullptr);
  // Cuts the file name off the manifest path, so "/cache/manifest" gives "/cache". The bundle
  // directory is expected beside the manifest.
  const std::string cache = std::string(manifest).substr(0, std::string(manifest).rfind('/'));
  ModelBundle packed, json;
  // Read returns 0 for a missing file, so without this check an absent bundle would surface later
  // as a confusing comparison failure.
  ASSERT_EQ(access((cache + "/bundle/models.mbundle").c_str(), R_OK), 0)
      << "no bundle in the cache: run tools/models/setup_models.sh";
  ASSERT_EQ(packed.Read(cache + "/bundle/models.mbundle"), 0);
  ASSERT_EQ(json.Read(cache + "/bundle/models.json"), 0);
  ExpectEqualBundles(packed, json);
  auto models = packed.Models();
  for (const char* name : {"faceparsing", "facebox", "landmark130"}) {
    ASSERT_EQ(models.count(name), 1u) << name;
    ExpectEnvelope(EntryBytes(*models.at(name)->Find(5)));
  }
  auto parsing = models.at("faceparsing")->Find(5);
  EXPECT_EQ(parsing->backendType, 4);
  EXPECT_EQ(parsing->performanceMode, 1);
  EXPECT_EQ(parsing->mean, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(parsing->scale, (std::vector<float>(3, 1.f / 255.f)));
  EXPECT_EQ(EntryBytes(*parsing), ReadFile(cache + "/bundle/faceparsing.tfl"));
}

}  // namespace
}  // namespace LVNet
