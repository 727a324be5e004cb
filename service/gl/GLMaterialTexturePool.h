#pragma once
// Textures made from material image files, shared by everyone who asks for the same file at
// the same time. Each successful Alloc counts one user and needs exactly one Recycle; the
// texture is destroyed with its last user, so a file asked for again later is read again.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/Rect.h"
#include "service/gl/GLFunctions.h"

namespace ServiceEngine {

class GLTexture;

class GLMaterialTexturePool : public GLFunctions {
 public:
  struct Node {
    std::string m_strPath;
    bool m_bFlip = false;  // false for region entries
    bool m_bIsRegion = false;
    LVCore::Rect_<int> m_rectCanvas;  // region entries: the size the image was scaled to
    LVCore::Rect_<int> m_rectRegion;  // region entries: the part cut from the scaled image
    int32_t m_nUsers = 0;
    uint64_t m_nSerial = 0;
    std::shared_ptr<GLTexture> m_pTexture;

    ~Node() { m_pTexture.reset(); }
  };

  GLMaterialTexturePool() = default;
  ~GLMaterialTexturePool() override;

  // The texture of the whole file at `path` (a full path), flipped vertically when `flip`;
  // empty on failure. `serial`, when given, receives the entry's serial number.
  std::shared_ptr<GLTexture> Alloc(const std::string& path, bool flip, uint64_t* serial = nullptr);
  // An RGBA texture of `region` of the file's image scaled to the size of `canvas` (which
  // starts at 0, 0); empty on failure.
  std::shared_ptr<GLTexture> Alloc(const std::string& path, const LVCore::Rect_<int>& canvas,
                                   const LVCore::Rect_<int>& region, uint64_t* serial = nullptr);

  // Gives one user back and sets `texture` to null; the texture goes with its last user. A
  // texture this pool does not hold (or whose serial differs from a non-zero `serial`) is
  // refused and `texture` left alone; null does nothing.
  void Recycle(GLTexture*& texture, uint64_t serial = 0);

  // Destroys every entry, without a message.
  void Clear();

 private:
  // Adds one user to the first entry (in address order) that `matches`; null when none.
  template <typename Match>
  std::shared_ptr<GLTexture> Reuse(Match matches, uint64_t* serial);
  std::shared_ptr<GLTexture> Register(std::shared_ptr<Node> node, uint64_t* serial);

  std::mutex m_mutex;
  std::map<const GLTexture*, std::shared_ptr<Node>> m_mapRegistry;
};

}  // namespace ServiceEngine
