/*
 * Works out which kind of model a block of bytes holds from its opening bytes. ProbeModelFile
 * reads the start of a file and hands it to ProbeModelData, which compares fixed signatures and
 * uses LooksLikeFlatBuffer as a structural test near the end. The tests run in order and the first
 * match decides, so moving one can change the answer. Nothing is kept between calls.
 */
#include <cstdio>
#include <cstring>
#include <vector>
#include <algorithm>

#include "lvnet/core/Engine.h"

namespace LVNet {

namespace {

// Little-endian reads; the caller has checked the bytes are present.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p)) | static_cast<uint64_t>(U32(p + 4)) << 32; }

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool Starts(const uint8_t* p, std::initializer_list<uint8_t> bytes) {
  return std::equal(bytes.begin(), bytes.end(), p);
}

// An unlisted version gives unknown, and ProbeModelData returns that at once without trying its
// other signatures.
ModelKind ContainerKind(uint32_t version) {
  if (version == 10001 || version == 10003) return 1;
  if (version == 10100 || version == 10101) return 5;
  if (version >= 10200 && version <= 10204) return 6;
  if (version == 10400) return 9;
  if (version == 10301) return 2;
  return kModelKindUnknown;
}

// A flat buffer's root table offset leads to its vtable, whose field offsets of a typical
// model are dense (steps of 1) and aligned (steps of 4). Every read stays within size bytes.
bool LooksLikeFlatBuffer(const uint8_t* p, size_t size) {
  const uint32_t root = U32(p);
  if (root >= size || size - root < 4) return false;
  const int64_t soffset = static_cast<int32_t>(U32(p + root));
  // The root holds its distance back to the vtable, and 4 skips the vtable's two leading 16-bit
  // sizes. With root 32 and soffset 24 the vtable is at 8, so ten entries are read from 12 up to
  // 32.
  const int64_t begin = static_cast<int64_t>(root) - soffset + 4;
  const int64_t end = root;
  if (begin < 0 || begin >= end) return false;
  std::vector<uint16_t> values;
  for (int64_t at = begin; at + 2 <= end; at += 2) values.push_back(U16(p + at));
  if (values.size() < 2) return false;
  std::sort(values.begin(), values.end());
  int ones = 0;
  int fours = 0;
  for (size_t i = 1; i < values.size(); ++i) {
    const int step = values[i] - values[i - 1];
    if (step == 1) ++ones;
    if (step == 4) ++fours;
  }
  return ones > 2 && fours > 2;
}

}  // namespace

ModelKind ProbeModelData(const void* data, size_t size) {
  // 32 bytes cover the furthest fixed read, bytes 12 to 15, so the signature tests need no checks
  // of their own.
  if (data == nullptr || size < 32) return kModelKindUnknown;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (Starts(p, {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD})) return ContainerKind(U32(p + 12));
  if (std::memcmp(p + 4, "TFL3", 4) == 0) return 4;
  if (U32(p) == 0x314AFD1Au) return 5;
  if (U32(p + 4) == 12 && U32(p + 8) == 8 && (U32(p + 12) == 0x33F42D1Au || U32(p + 12) == 0x36398D1Au))
    return 5;
  // Has to precede the 4-byte test below, which matches these bytes too and would answer 2.
  if (Starts(p, {0x50, 0x4B, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00})) return 5;
  if (Starts(p, {0x50, 0x4B, 0x03, 0x04})) return 2;
  const uint64_t head = U64(p);
  if (head == 0x0004140C00000010ull || head == 0x0014000C00000010ull ||
      head == 0xBFCADCDABCCADCDAull || head == 0x00010102464C457Full)
    return 6;
  if (Starts(p, {0x08, 0x03, 0x12})) return 9;
  if (std::memcmp(p, "VPMN", 4) == 0) return 12;
  if (LooksLikeFlatBuffer(p, size)) return 0;
  if (Starts(p, {0x20, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x18, 0x00})) return 0;
  return kModelKindUnknown;
}

// At most 64 bytes are read, so a root table further in fails the vtable test; fewer than 32 give
// unknown.
ModelKind ProbeModelFile(const char* path) {
  if (path == nullptr) return kModelKindUnknown;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kModelKindUnknown;
  uint8_t head[64];
  const size_t got = std::fread(head, 1, sizeof(head), file);
  std::fclose(file);
  return ProbeModelData(head, got);
}

}  // namespace LVNet
