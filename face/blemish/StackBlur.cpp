#include "face/blemish/StackBlur.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "core/StackBlur.h"

namespace ManualSpotless {

namespace {

// dst[i * step] = the largest src[j * step] for |j - i| <= r, j inside [0, n); a running
// window of candidate positions keeps it linear whatever the radius.
void MaxLine(const uint8_t* src, uint8_t* dst, std::ptrdiff_t step, int n, int r,
             std::vector<int>& window) {
  window.resize(static_cast<std::size_t>(n));
  std::size_t head = 0;
  std::size_t tail = 0;
  int next = 0;
  for (int i = 0; i < n; ++i) {
    const int last = r >= n - 1 - i ? n - 1 : i + r;
    for (; next <= last; ++next) {
      const uint8_t v = src[next * step];
      while (tail > head && src[window[tail - 1] * step] <= v) --tail;
      window[tail++] = next;
    }
    while (window[head] < i - r) ++head;
    dst[i * step] = src[window[head] * step];
  }
}

// The clipped-window maximum, separable into rows then columns.
void MaxFilter(uint8_t* mask, int width, int height, int radius) {
  const std::size_t w = static_cast<std::size_t>(width);
  std::vector<uint8_t> rows(w * static_cast<std::size_t>(height));
  std::vector<int> window;
  for (int y = 0; y < height; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * w;
    MaxLine(mask + offset, rows.data() + offset, 1, width, radius, window);
  }
  for (int x = 0; x < width; ++x) {
    MaxLine(rows.data() + x, mask + x, static_cast<std::ptrdiff_t>(w), height, radius, window);
  }
}

// Every pixel becomes min(255, the sum of the mask over its clipped window), the sums read
// from a summed-area table. Sums are taken modulo 2^32, exact for every window of fewer
// than 2^24 pixels.
void SumFilter(uint8_t* mask, int width, int height, int radius) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::size_t tableStep = w + 1;
  std::vector<uint32_t> table(tableStep * (h + 1), 0);
  std::vector<uint32_t> rowSum(w + 1, 0);
  for (std::size_t y = 0; y < h; ++y) {
    const uint8_t* row = mask + y * w;
    for (std::size_t x = 0; x < w; ++x) rowSum[x + 1] = rowSum[x] + row[x];
    const uint32_t* above = table.data() + y * tableStep;
    uint32_t* out = table.data() + (y + 1) * tableStep;
    for (std::size_t x = 0; x <= w; ++x) out[x] = above[x] + rowSum[x];
  }
  for (int y = 0; y < height; ++y) {
    const std::size_t y0 = static_cast<std::size_t>(std::max(0, y - radius));
    const std::size_t y1 = static_cast<std::size_t>(std::min(height - 1, y + radius)) + 1;
    const uint32_t* top = table.data() + y0 * tableStep;
    const uint32_t* bottom = table.data() + y1 * tableStep;
    uint8_t* row = mask + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < width; ++x) {
      const std::size_t x0 = static_cast<std::size_t>(std::max(0, x - radius));
      const std::size_t x1 = static_cast<std::size_t>(std::min(width - 1, x + radius)) + 1;
      const uint32_t sum = bottom[x1] - bottom[x0] - top[x1] + top[x0];
      row[x] = static_cast<uint8_t>(std::min<uint32_t>(sum, 255));
    }
  }
}

void Invert(uint8_t* plane, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) plane[i] = static_cast<uint8_t>(~plane[i]);
}

// Positions still to propagate; taken in order of arrival, the consumed front dropped once
// it outweighs what is left.
class PositionQueue {
 public:
  bool Empty() const { return m_head == m_items.size(); }
  void Push(uint32_t p) { m_items.push_back(p); }
  uint32_t Pop() {
    const uint32_t p = m_items[m_head++];
    if (m_head >= 4096 && 2 * m_head >= m_items.size()) {
      m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(m_head));
      m_head = 0;
    }
    return p;
  }

 private:
  std::vector<uint32_t> m_items;
  std::size_t m_head = 0;
};

}  // namespace

void CStackBlur::Blur(uint8_t* plane, int width, int height, int stride, int radius) {
  if (plane == nullptr || radius <= 0 || width <= 0 || height <= 0) return;
  const int perPixel = stride / width;
  // Rows narrower than four bytes a pixel would be read past their end by the four-byte form.
  if (perPixel == 1) {
    BlurSingleChannel(plane, width, height, radius);
  } else if (perPixel >= 4) {
    BlurFourChannel(plane, width, height, radius);
  }
}

void CStackBlur::BlurSingleChannel(uint8_t* plane, int width, int height, int radius) {
  if (plane == nullptr || radius <= 0 || width <= 0 || height <= 0) return;
  LVCore::StackBlurPlane(plane, width, height, width, false, static_cast<uint64_t>(radius));
}

void CStackBlur::BlurFourChannel(uint8_t* plane, int width, int height, int radius) {
  if (plane == nullptr || radius <= 0 || width <= 0 || height <= 0) return;
  LVCore::StackBlurPlane(plane, width, height, static_cast<std::ptrdiff_t>(width) * 4, true,
                         static_cast<uint64_t>(radius));
}

void MorphMask(uint8_t* mask, int width, int height, int radius, bool dilate) {
  if (mask == nullptr || width <= 0 || height <= 0) return;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (!dilate) Invert(mask, count);
  if (radius < 0) {
    // An empty window sums to nothing.
    std::fill(mask, mask + count, 0);
  } else if (2 * static_cast<int64_t>(radius) + 1 < width &&
             2 * static_cast<int64_t>(radius) + 1 < height) {
    SumFilter(mask, width, height, radius);
  } else {
    MaxFilter(mask, width, height, radius);
  }
  if (!dilate) Invert(mask, count);
}

void FillHoles(uint8_t* mask, int width, int height) {
  if (mask == nullptr || width <= 0 || height <= 0) return;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::size_t pw = w + 2;
  const std::size_t ph = h + 2;
  // The inverted mask inside a frame of 255, and a marker that is 255 on the frame only.
  std::vector<uint8_t> image(pw * ph, 255);
  std::vector<uint8_t> marker(pw * ph, 255);
  for (std::size_t y = 0; y < h; ++y) {
    const uint8_t* row = mask + y * w;
    uint8_t* in = image.data() + (y + 1) * pw + 1;
    uint8_t* mk = marker.data() + (y + 1) * pw + 1;
    for (std::size_t x = 0; x < w; ++x) {
      in[x] = static_cast<uint8_t>(~row[x]);
      mk[x] = 0;
    }
  }
  ReconstructByDilation(image.data(), marker.data(), 4, marker.data(), static_cast<int>(pw),
                        static_cast<int>(ph));
  for (std::size_t y = 0; y < h; ++y) {
    const uint8_t* rec = marker.data() + (y + 1) * pw + 1;
    uint8_t* row = mask + y * w;
    for (std::size_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(~rec[x]);
  }
}

void ReconstructByDilation(const uint8_t* maskImage, const uint8_t* marker, int connectivity,
                           uint8_t* output, int width, int height) {
  if (connectivity != 4 && connectivity != 8) return;
  if (maskImage == nullptr || marker == nullptr || output == nullptr || width <= 0 ||
      height <= 0) {
    return;
  }
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::size_t pw = w + 2;
  const std::size_t ph = h + 2;
  // Queued positions are 32-bit.
  if (ph > std::numeric_limits<uint32_t>::max() / pw) throw std::bad_alloc();

  // Both images inside a frame of 0, which neither rises nor lets anything pass.
  std::vector<uint8_t> I(pw * ph, 0);
  std::vector<uint8_t> J(pw * ph, 0);
  for (std::size_t y = 0; y < h; ++y) {
    std::copy(maskImage + y * w, maskImage + (y + 1) * w, I.begin() + (y + 1) * pw + 1);
    std::copy(marker + y * w, marker + (y + 1) * w, J.begin() + (y + 1) * pw + 1);
  }

  const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(pw);
  // Neighbour offsets: the ones before p in raster order, then the ones after, together in
  // the propagation order (upper, left, right, lower or the eight in raster order).
  const std::ptrdiff_t before4[] = {-s, -1};
  const std::ptrdiff_t after4[] = {1, s};
  const std::ptrdiff_t before8[] = {-s - 1, -s, -s + 1, -1};
  const std::ptrdiff_t after8[] = {1, s - 1, s, s + 1};
  const bool eight = connectivity == 8;
  const std::ptrdiff_t* before = eight ? before8 : before4;
  const std::ptrdiff_t* after = eight ? after8 : after4;
  const int half = eight ? 4 : 2;

  for (std::size_t y = 1; y <= h; ++y) {
    for (std::size_t x = 1; x <= w; ++x) {
      const std::size_t p = y * pw + x;
      uint8_t v = J[p];
      for (int k = 0; k < half; ++k) v = std::max(v, J[p + before[k]]);
      J[p] = std::min(I[p], v);
    }
  }

  PositionQueue queue;
  for (std::size_t y = h; y >= 1; --y) {
    for (std::size_t x = w; x >= 1; --x) {
      const std::size_t p = y * pw + x;
      uint8_t v = J[p];
      for (int k = 0; k < half; ++k) v = std::max(v, J[p + after[k]]);
      v = std::min(I[p], v);
      J[p] = v;
      for (int k = 0; k < half; ++k) {
        const std::size_t q = p + after[k];
        if (J[q] < v && J[q] < I[q]) {
          queue.Push(static_cast<uint32_t>(p));
          break;
        }
      }
    }
  }

  while (!queue.Empty()) {
    const std::size_t p = queue.Pop();
    const uint8_t v = J[p];
    for (int k = 0; k < 2 * half; ++k) {
      const std::size_t q = p + (k < half ? before[k] : after[k - half]);
      if (J[q] < v && I[q] != J[q]) {
        J[q] = std::min(v, I[q]);
        queue.Push(static_cast<uint32_t>(q));
      }
    }
  }

  for (std::size_t y = 0; y < h; ++y) {
    const uint8_t* row = J.data() + (y + 1) * pw + 1;
    std::copy(row, row + w, output + y * w);
  }
}

}  // namespace ManualSpotless
