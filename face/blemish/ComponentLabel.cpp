#include "face/blemish/ComponentLabel.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

namespace ManualSpotless {

namespace {

// Provisional labels in creation order; entry 0 stands for background.
class LabelTable {
 public:
  explicit LabelTable(std::size_t capacity) {
    // Provisional labels are int32; a table beyond that range cannot be indexed.
    if (capacity > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
      throw std::bad_alloc();
    }
    m_parent.resize(capacity);
    m_parent[0] = 0;
  }

  int32_t NewLabel() {
    ++m_last;
    m_parent[m_last] = m_last;
    return m_last;
  }

  int32_t Merge(int32_t a, int32_t b) { return MergeLabels(m_parent.data(), a, b); }

  // Resolves every provisional label to its final number 1 ... N; returns N.
  int32_t Flatten() {
    int32_t next = 0;
    for (int32_t k = 1; k <= m_last; ++k) {
      if (m_parent[k] < k) {
        m_parent[k] = m_parent[m_parent[k]];
      } else {
        m_parent[k] = ++next;
      }
    }
    return next;
  }

  // The final number of a flattened provisional label, minus one (-1 for background).
  int32_t Final(int32_t provisional) const { return m_parent[provisional] - 1; }

 private:
  std::vector<int32_t> m_parent;
  int32_t m_last = 0;
};

int32_t FindRoot(const int32_t* parent, int32_t label) {
  while (parent[label] < label) label = parent[label];
  return label;
}

// Points every entry from `label` up to its root (the root included) at r.
void SetRoot(int32_t* parent, int32_t label, int32_t r) {
  while (parent[label] < label) {
    const int32_t up = parent[label];
    parent[label] = r;
    label = up;
  }
  parent[label] = r;
}

}  // namespace

int32_t MergeLabels(int32_t* parent, int32_t a, int32_t b) {
  int32_t r = FindRoot(parent, a);
  if (a != b) {
    r = std::min(r, FindRoot(parent, b));
    SetRoot(parent, b, r);
    SetRoot(parent, a, r);
  }
  return r;
}

int LabelComponents4(const uint8_t* image, int32_t* labels, int width, int height) {
  if (image == nullptr || labels == nullptr || width <= 0 || height <= 0) return 0;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t count = w * static_cast<std::size_t>(height);
  LabelTable table((count + 1) / 2 + 1);

  // Row 0: only the left neighbour exists.
  for (std::size_t x = 0; x < w; ++x) {
    if (image[x] == 0) {
      labels[x] = 0;
    } else {
      labels[x] = (x > 0 && image[x - 1] != 0) ? labels[x - 1] : table.NewLabel();
    }
  }
  for (std::size_t y = 1; y < static_cast<std::size_t>(height); ++y) {
    const uint8_t* row = image + y * w;
    const uint8_t* above = row - w;
    int32_t* out = labels + y * w;
    const int32_t* outAbove = out - w;
    for (std::size_t x = 0; x < w; ++x) {
      if (row[x] == 0) {
        out[x] = 0;
        continue;
      }
      const bool up = above[x] != 0;
      const bool left = x > 0 && row[x - 1] != 0;
      if (up && left) {
        out[x] = table.Merge(out[x - 1], outAbove[x]);
      } else if (up) {
        out[x] = outAbove[x];
      } else if (left) {
        out[x] = out[x - 1];
      } else {
        out[x] = table.NewLabel();
      }
    }
  }

  const int32_t n = table.Flatten();
  for (std::size_t i = 0; i < count; ++i) labels[i] = table.Final(labels[i]);
  return n;
}

int LabelComponents8(const uint8_t* image, int32_t* labels, int width, int height) {
  if (image == nullptr || labels == nullptr || width <= 0 || height <= 0) return 0;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  LabelTable table((h + 1) / 2 * ((w + 1) / 2) + 1);

  // Pixels outside the plane (the missing half of an odd last block) read as background.
  auto fg = [&](std::size_t y, std::size_t x) { return y < h && x < w && image[y * w + x] != 0; };

  // First pass: each block's provisional label at its top-left pixel. Every pixel of a block
  // touches every other, so a block joins a neighbouring block when any of its foreground
  // pixels is 8-adjacent to one of the neighbour's.
  for (std::size_t y = 0; y < h; y += 2) {
    for (std::size_t x = 0; x < w; x += 2) {
      const bool x00 = fg(y, x), x01 = fg(y, x + 1), x10 = fg(y + 1, x), x11 = fg(y + 1, x + 1);
      int32_t& block = labels[y * w + x];
      if (!(x00 || x01 || x10 || x11)) {
        block = 0;
        continue;
      }
      int32_t label = 0;
      auto join = [&](std::size_t by, std::size_t bx) {
        const int32_t other = labels[by * w + bx];
        label = label == 0 ? other : table.Merge(label, other);
      };
      if (y > 0) {
        // Upper-left block through its bottom-right pixel.
        if (x > 0 && x00 && fg(y - 1, x - 1)) join(y - 2, x - 2);
        // Upper block through its bottom row.
        if ((x00 || x01) && (fg(y - 1, x) || fg(y - 1, x + 1))) join(y - 2, x);
        // Upper-right block through its bottom-left pixel.
        if (x01 && fg(y - 1, x + 2)) join(y - 2, x + 2);
      }
      // Left block through its right column.
      if (x > 0 && (x00 || x10) && (fg(y, x - 1) || fg(y + 1, x - 1))) join(y, x - 2);
      block = label == 0 ? table.NewLabel() : label;
    }
  }

  const int32_t n = table.Flatten();
  for (std::size_t y = 0; y < h; y += 2) {
    for (std::size_t x = 0; x < w; x += 2) {
      const int32_t final = table.Final(labels[y * w + x]);
      for (std::size_t dy = 0; dy < 2 && y + dy < h; ++dy) {
        for (std::size_t dx = 0; dx < 2 && x + dx < w; ++dx) {
          labels[(y + dy) * w + x + dx] = fg(y + dy, x + dx) ? final : -1;
        }
      }
    }
  }
  return n;
}

int LabelComponents(const uint8_t* image, int32_t* labels, int width, int height,
                    std::vector<ComponentBox>& boxes, int connectivity) {
  int n = 0;
  if (connectivity == 4) {
    n = LabelComponents4(image, labels, width, height);
  } else if (connectivity == 8) {
    n = LabelComponents8(image, labels, width, height);
  }
  boxes.clear();
  if (n <= 0) return n;
  boxes.resize(static_cast<std::size_t>(n));
  const std::size_t w = static_cast<std::size_t>(width);
  for (int32_t y = 0; y < height; ++y) {
    const int32_t* row = labels + static_cast<std::size_t>(y) * w;
    for (int32_t x = 0; x < width; ++x) {
      if (row[x] < 0) continue;
      ComponentBox& box = boxes[static_cast<std::size_t>(row[x])];
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
    }
  }
  return n;
}

}  // namespace ManualSpotless
