#pragma once
// Output readings shared by the QNN session forms: the values of an output buffer as floats
// and the shape an output's description gives. Each form finds the output, its dims with the
// session batch and its encoding from its own records, then hands them here.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace LVNet {

// The shape of an output's description from its dims (n, c, h, w) with the session batch:
// an output whose width is 1 has its remaining axes moved into the pixel grid, and a batch
// the graph placed in the channels, rows or columns moves back to n.
void QnnDescribeOutputShape(int32_t batch, int32_t& n, int32_t& c, int32_t& h, int32_t& w);

// The values of an output buffer of n x h x w pixels of c channels as floats: a float buffer
// in place, 8- or 16-bit codes under (scale, offset) dequantised to planes into the float
// store kept under the output's name (grown when a larger batch needs more, so earlier
// pointers stay valid while the batch does not grow). nullptr for a null or short buffer,
// another data type, or no memory for the store.
float* QnnOutputValues(uint32_t dataType, const uint8_t* bytes, int64_t byteSize, int32_t n,
                       int32_t h, int32_t w, int32_t c, float scale, int32_t offset,
                       std::map<std::string, std::vector<float>>& store, const char* name);

}  // namespace LVNet
