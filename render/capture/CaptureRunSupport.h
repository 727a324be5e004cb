#pragma once
// Small helpers that the capture road's sources share: the texture-type tests, the upright
// size of a frame, a scope-exit action and the pending GL error check.

#include <GLES3/gl32.h>

#include <functional>
#include <utility>

namespace Lucernova {
namespace capture {

constexpr int kTypeRGBA = 0;
constexpr int kTypeNV21 = 1;
constexpr int kTypeNV12 = 2;
constexpr int kTypeP010 = 3;
constexpr int kTypeRGB10A2 = 4;

// Result codes of the capture road.
constexpr int kResultNotInit = -2000;
constexpr int kResultSpotless = -3000;
constexpr int kResultTypes = -3001;
constexpr int kResultConvert = -3002;
constexpr int kResultNoInput = -3003;
constexpr int kResultAllocate = -3004;
constexpr int kResultEglImage = -3005;
constexpr int kResultTexture = -3006;
constexpr int kResultWrite = -3007;
constexpr int kResultRead = -3008;
constexpr int kResultCopy = -3009;
constexpr int kResultTypePair = -3010;
constexpr int kResultGLError = -3041;
constexpr int kResultGLOutOfMemory = -3042;

// NV21, NV12 and P010.
inline bool IsYuvType(int type) {
  return type == kTypeNV21 || type == kTypeNV12 || type == kTypeP010;
}

// Width and height of the frame turned upright: swapped for orientations 5 to 8.
inline std::pair<int, int> UprightSize(int width, int height, int orientation) {
  return orientation > 4 ? std::make_pair(height, width) : std::make_pair(width, height);
}

// Runs its action when the scope ends, on every path.
class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> action) : m_action(std::move(action)) {}
  ~ScopeExit() {
    if (m_action) m_action();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  std::function<void()> m_action;
};

// Reads and logs a pending GL error: 0 without one, -3042 for GL_OUT_OF_MEMORY, -3041 for
// any other.
int CheckGLError(const char* function, int line);

}  // namespace capture
}  // namespace Lucernova
