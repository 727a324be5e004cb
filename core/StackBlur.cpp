#include "core/StackBlur.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <vector>

namespace LVCore {

namespace {

// Lookup tables for one radius, shared read-only by every worker of a call.
struct BlurTables {
  BlurTables(uint64_t r, int pixelBytes) : radius(r), div(2 * r + 1) {
    // Beyond this the division table (256 (R + 1)^2 bytes) cannot exist in any address space
    // and its size would overflow.
    if (radius > 0xFFFF) throw std::bad_alloc();
    const uint64_t weightSum = (radius + 1) * (radius + 1);
    divide.resize(256 * weightSum);
    for (uint64_t k = 0; k < divide.size(); ++k) divide[k] = static_cast<uint8_t>(k / weightSum);
    multiply.resize((radius + 2) * 256);
    for (uint64_t j = 0; j < radius + 2; ++j) {
      for (uint32_t v = 0; v < 256; ++v) multiply[j * 256 + v] = static_cast<uint32_t>(j * v);
    }
    stackIndex.resize(div);
    for (uint64_t i = 0; i < div; ++i) {
      stackIndex[i] = static_cast<uint32_t>(((radius + 1 + i) % div) * pixelBytes);
    }
  }

  uint64_t radius;
  uint64_t div;
  std::vector<uint8_t> divide;
  std::vector<uint32_t> multiply;
  std::vector<uint32_t> stackIndex;
};

// Offsets of the clamped sample positions of one pass over lines of n samples `step` bytes
// apart: lead[x] for position min(x + R + 1, n - 1), head[i - 1] for min(i, n - 1).
struct ClampTables {
  ClampTables(int n, uint64_t radius, std::ptrdiff_t step) : lead(n), head(radius) {
    const uint64_t last = static_cast<uint64_t>(n) - 1;
    for (int x = 0; x < n; ++x) {
      lead[x] = static_cast<std::ptrdiff_t>(std::min<uint64_t>(x + radius + 1, last)) * step;
    }
    for (uint64_t i = 1; i <= radius; ++i) {
      head[i - 1] = static_cast<std::ptrdiff_t>(std::min<uint64_t>(i, last)) * step;
    }
  }

  std::vector<std::ptrdiff_t> lead;
  std::vector<std::ptrdiff_t> head;
};

// One line of n pixels of P bytes; channels 0..W-1 are blurred from src into dst, the others
// of dst are not touched. `stack` holds div pixels.
template <int P, int W>
void BlurLine(const uint8_t* src, uint8_t* dst, std::ptrdiff_t dstStep, int n,
              const ClampTables& clamp, const BlurTables& t, uint8_t* stack) {
  const uint64_t r = t.radius;
  const uint32_t* mul = t.multiply.data();
  uint64_t sum[W];
  uint64_t inSum[W];
  uint64_t outSum[W];
  for (int c = 0; c < W; ++c) {
    const uint8_t first = src[c];
    for (uint64_t i = 0; i <= r; ++i) stack[i * P + c] = first;
    sum[c] = first * ((r + 1) * (r + 2) / 2);
    outSum[c] = mul[(r + 1) * 256 + first];
    inSum[c] = 0;
    for (uint64_t i = 1; i <= r; ++i) {
      const uint8_t v = src[clamp.head[i - 1] + c];
      stack[(r + i) * P + c] = v;
      sum[c] += mul[(r + 1 - i) * 256 + v];
      inSum[c] += v;
    }
  }
  uint64_t sp = r;
  for (int x = 0; x < n; ++x) {
    uint8_t* out = dst + x * dstStep;
    uint8_t* slot = stack + t.stackIndex[sp];
    const uint8_t* incoming = src + clamp.lead[x];
    for (int c = 0; c < W; ++c) {
      out[c] = t.divide[sum[c]];
      sum[c] -= outSum[c];
      outSum[c] -= slot[c];
      slot[c] = incoming[c];
      inSum[c] += slot[c];
      sum[c] += inSum[c];
    }
    sp = (sp + 1 == t.div) ? 0 : sp + 1;
    const uint8_t* next = stack + sp * P;
    for (int c = 0; c < W; ++c) {
      outSum[c] += next[c];
      inSum[c] -= next[c];
    }
  }
}

// Runs fn(begin, end, worker) over [0, n) split into `threads` parts: part k covers
// k * (n / T) up to (k + 1) * (n / T), the last part up to n; part 0 runs on this thread.
template <typename Fn>
void RunSplit(uint64_t threads, int n, Fn fn) {
  const uint64_t chunk = threads < 2 ? 0 : static_cast<uint64_t>(n) / threads;
  if (chunk == 0) {
    // One thread, or more threads than lines: a single part does all of it.
    fn(0, n, 0);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  try {
    for (uint64_t k = 1; k < threads; ++k) {
      const int begin = static_cast<int>(k * chunk);
      const int end = (k + 1 == threads) ? n : static_cast<int>((k + 1) * chunk);
      workers.emplace_back(fn, begin, end, static_cast<std::size_t>(k));
    }
  } catch (...) {
    for (std::thread& w : workers) w.join();
    throw;
  }
  fn(0, static_cast<int>(chunk), 0);
  for (std::thread& w : workers) w.join();
}

// Both passes over one image of P-byte pixels; `threads` workers per pass.
template <int P, int W>
void BlurImage(uint8_t* data, int width, int height, std::ptrdiff_t stride,
               const BlurTables& t, uint64_t threads) {
  const ClampTables horizontal(width, t.radius, P);
  const ClampTables vertical(height, t.radius, stride);
  std::vector<uint8_t> intermediate(static_cast<std::size_t>(height) * stride);
  const uint64_t parts = threads < 2 ? 1 : threads;
  const uint64_t stacksNeeded =
      std::min<uint64_t>(parts, static_cast<uint64_t>(std::max(width, height)));
  std::vector<std::vector<uint8_t>> stacks(stacksNeeded, std::vector<uint8_t>(t.div * P));
  uint8_t* tmp = intermediate.data();

  RunSplit(parts, height, [&](int begin, int end, std::size_t worker) {
    uint8_t* stack = stacks[worker].data();
    for (int y = begin; y < end; ++y) {
      BlurLine<P, W>(data + y * stride, tmp + y * stride, P, width, horizontal, t, stack);
    }
  });
  RunSplit(parts, width, [&](int begin, int end, std::size_t worker) {
    uint8_t* stack = stacks[worker].data();
    for (int x = begin; x < end; ++x) {
      BlurLine<P, W>(tmp + x * P, data + x * P, stride, height, vertical, t, stack);
    }
  });
}

// Runs fn on a new thread; an exception it raises is kept for the caller.
template <typename Fn>
std::thread StartCapturing(std::exception_ptr& error, Fn fn) {
  return std::thread([&error, fn]() {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
  });
}

void StackBlurGray8(uint8_t* data, int width, int height, std::ptrdiff_t stride,
                    const BlurTables& t, uint64_t threads) {
  const uint64_t r = t.radius;
  const uint64_t half = static_cast<uint64_t>(height) / 2;
  if (!(threads > 1 && 4 * r < static_cast<uint64_t>(height) && half >= r + 2)) {
    BlurImage<1, 1>(data, width, height, stride, t, 1);
    return;
  }
  // The upper part (a copy, on a new thread) yields rows [0, half); the lower part, blurred
  // in place, rows [half, height). Each part carries R + 2 rows of margin past the seam.
  const int upperRows = static_cast<int>(half + r + 2);
  std::vector<uint8_t> upper(static_cast<std::size_t>(upperRows) * width);
  for (int y = 0; y < upperRows; ++y) {
    std::memcpy(upper.data() + static_cast<std::size_t>(y) * width, data + y * stride, width);
  }
  std::exception_ptr upperError;
  std::thread worker = StartCapturing(upperError, [&upper, width, upperRows, &t]() {
    BlurImage<1, 1>(upper.data(), width, upperRows, width, t, 1);
  });
  const int lowerStart = static_cast<int>(half - r - 2);
  try {
    BlurImage<1, 1>(data + lowerStart * stride, width, height - lowerStart, stride, t, 1);
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  if (upperError) std::rethrow_exception(upperError);
  for (int y = 0; y < static_cast<int>(half); ++y) {
    std::memcpy(data + y * stride, upper.data() + static_cast<std::size_t>(y) * width, width);
  }
}

enum class Member { kNone, kGray8, k24, k32FirstThree, k32 };

Member ChooseMember(int format, uint64_t mask) {
  const bool bit0 = (mask & 0x1) != 0;
  const bool bits1to3 = (mask & 0xE) != 0;
  if (format == PIX_GRAY8 && bit0) return Member::kGray8;
  if ((format == PIX_BGR888 || format == PIX_RGB888) && (mask & 0x7) != 0) return Member::k24;
  const bool fourChannels = format == PIX_RGBA8888 || format == PIX_BGRA8888;
  if (fourChannels && bits1to3) return Member::k32FirstThree;
  if (fourChannels && bit0) return Member::k32;
  return Member::kNone;
}

int PixelBytes(Member member) {
  switch (member) {
    case Member::kGray8:
      return 1;
    case Member::k24:
      return 3;
    case Member::k32FirstThree:
    case Member::k32:
      return 4;
    case Member::kNone:
      break;
  }
  return 0;
}

// Every row of plane 0, width x pixel bytes each, must lie inside the storage range.
bool RowsInStorage(const SharedImage& image, int pixelBytes) {
  if (image.plane0 == nullptr || image.width < 1 || image.height < 1) return false;
  const int64_t rowBytes = static_cast<int64_t>(image.width) * pixelBytes;
  if (image.stride0 < rowBytes) return false;
  if (image.plane0 < image.begin() || image.plane0 >= image.end()) return false;
  const int64_t available = image.end() - image.plane0;
  return static_cast<int64_t>(image.height - 1) * image.stride0 + rowBytes <= available;
}

// The largest radius used: (m / 2 - 1) / 2 for the smaller side m. A side of one pixel is
// left as it is by any radius, so an image one pixel wide or high is capped by its longer
// side instead; without that the tables would grow with the radius asked for, not with
// the image. A single pixel (or a longer side below 4) gives 0.
uint64_t RadiusCap(int width, int height) {
  const uint64_t shorter = static_cast<uint64_t>(std::max(0, std::min(width, height)));
  const uint64_t side =
      shorter >= 2 ? shorter : static_cast<uint64_t>(std::max({0, width, height}));
  return side < 4 ? 0 : (side / 2 - 1) / 2;
}

}  // namespace

int StackBlur(const StackBlurOptions& options, SharedImage& image, uint64_t radius,
              uint64_t channelMask) {
  if (radius == 0 || channelMask == 0 || image.begin() == nullptr ||
      image.begin() == image.end()) {
    return -1;
  }
  uint64_t threads = options.threadCount;
  if (threads == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    threads = online > 0 ? static_cast<uint64_t>(online) : 0;
  }
  const uint64_t r = std::min(radius, RadiusCap(image.width, image.height));

  const Member member = ChooseMember(image.format, channelMask);
  if (member == Member::kNone) return -1;
  const int pixelBytes = PixelBytes(member);
  if (!RowsInStorage(image, pixelBytes)) return -1;
  if (r == 0) return 0;

  try {
    const BlurTables tables(r, pixelBytes);
    uint8_t* data = image.plane0;
    const std::ptrdiff_t stride = image.stride0;
    switch (member) {
      case Member::kGray8:
        StackBlurGray8(data, image.width, image.height, stride, tables, threads);
        break;
      case Member::k24:
        BlurImage<3, 3>(data, image.width, image.height, stride, tables, threads);
        break;
      case Member::k32FirstThree:
        BlurImage<4, 3>(data, image.width, image.height, stride, tables, threads);
        break;
      case Member::k32:
        BlurImage<4, 4>(data, image.width, image.height, stride, tables, threads);
        break;
      case Member::kNone:
        break;
    }
  } catch (const std::exception&) {
    // Memory or a worker thread could not be had; every started worker has been joined.
    return -1;
  }
  return 0;
}

void StackBlurPlane(uint8_t* data, int width, int height, std::ptrdiff_t stride,
                    bool fourByte, uint64_t radius) {
  if (radius == 0 || width <= 0 || height <= 0) return;
  if (fourByte) {
    BlurImage<4, 3>(data, width, height, stride, BlurTables(radius, 4), 1);
  } else {
    BlurImage<1, 1>(data, width, height, stride, BlurTables(radius, 1), 1);
  }
}

}  // namespace LVCore
