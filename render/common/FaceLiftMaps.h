#pragma once
// Face-lift maps: for every pixel of a grid, the horizontal (x map) and vertical (y map)
// sampling offset, or absolute sampling position, in pixels. Each map is rows x columns
// float32 values, row-major, without padding. These helpers turn a pair from one EXIF
// orientation into another, pack a map as a zlib stream, resize a pair to another grid,
// warp an image through a pair on the CPU, and read and write the face-lift packet.
//
// The face-lift packet (little-endian): int32 nX, int32 nY, then the x map as a zlib stream
// of nX bytes and the y map as a zlib stream of nY bytes. It carries no total length: a
// reader trusts nX and nY, so callers pass a packet as the packing made it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Lucernova/Image.h"

namespace Lucernova {

// Transforms both maps in place from orientation `from` to `to` (1..8). The maps are
// `rows` x `columns` before; transforms that swap width and height leave them
// `columns` x `rows` and exchange the two buffers (the x map then lies in the y buffer).
// Nothing happens for an identity transform, an orientation outside 1..8, or when `count`
// does not hold `columns` x `rows` values.
void TransformFaceLiftMaps(float* xMap, float* yMap, int count, int from, int to, int columns,
                           int rows);

// Appends `map` (count values, in the machine's byte order) as one zlib stream at the
// default level to `out`: 0 when the stream ended properly, -1 otherwise.
int CompressFaceLiftMap(const float* map, int count, std::vector<uint8_t>& out);

// Appends the values a zlib stream decodes to, as whole float32 values, to `out`: 0 when
// the stream ended properly, -1 for a truncated or corrupt stream (the values decoded
// before the error stay appended).
int DecompressFaceLiftMap(const uint8_t* data, size_t size, std::vector<float>& out);

// Bilinear resize of both maps (the values are not rescaled): 0, or -1 for a missing map
// or a size below 1.
int ResizeFaceLiftMaps(const float* xIn, const float* yIn, int srcColumns, int srcRows, float* xOut,
                       float* yOut, int dstColumns, int dstRows);

// Warps `src` into `dst` through the maps (width x height values of the destination):
// relative maps hold offsets, others absolute positions. RGBA and gray only, and `src`
// must have the width, height and format of `dst`: 0, or -1 with an error line. The last
// row and column, and pixels whose sample falls on themselves, are copied; positions
// outside the image are clamped to it.
int ReplaceMpaPix(const Image& src, Image& dst, const float* xMap, const float* yMap,
                  bool relative);

// A normalised offset this close to zero is read as none (the map's storage rounds a zero
// offset to one of these bands).
bool IsFaceLiftNoOffset(float value);

// Normalised maps of width x height turned into pixels of a dstWidth x dstHeight image:
// offsets when `offsetMode`, else absolute positions on a grid built at the destination
// size and resized to the map size. The maps stay normalised when the destination is
// smaller than the map in either direction.
void FaceLiftMapsToDestination(float* xMap, float* yMap, int width, int height, int dstWidth,
                               int dstHeight, bool offsetMode);

// Packs the two maps (count values each) into `out`, whose capacity is `size`: 0 with `size`
// set to the packet length when the packet fits with room to spare; -1 with `size` 0 when
// it does not, and -1 with `size` unchanged when a map could not be compressed.
int PackFaceLiftMaps(const float* xMap, const float* yMap, int count, unsigned char* out,
                     int& size);

// Reads a packet into two maps of width x height values; values a stream does not supply
// stay 0 (no offset). A stream that decodes to another count is logged. -1 for a missing
// packet, a negative stream length or a size below 0; otherwise 0.
int UnpackFaceLiftMaps(const unsigned char* packet, int width, int height, std::vector<float>& xMap,
                       std::vector<float>& yMap);

// The CPU face lift of a packet made for a width x height grid: the maps are resized to
// `src` and `src` is warped into `dst`. 0 doing nothing when width or height is 0;
// otherwise ReplaceMpaPix's result, or -1 for a packet that cannot be read.
int RunFaceLiftPacket(const unsigned char* packet, int width, int height, bool relative,
                      const Image& src, Image& dst);

}  // namespace Lucernova
