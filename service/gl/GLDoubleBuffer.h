#pragma once
// A front and a back frame buffer of one size around two textures the caller owns. A cell
// either draws the front into the back and swaps, or copies the area it is about to change
// (the region, tracked here in pixels of the pair, exactly and with a 2-pixel margin) from
// the front into the back and then draws into the front reading the back.
//
// The texture and frame-buffer names given to SetData stay the caller's and are never
// deleted here.

#include <cstdint>

namespace ServiceEngine {

class GLFrameBufferObject;
class GLTexture;
class ServiceContext;

class GLDoubleBuffer {
 public:
  GLDoubleBuffer();
  virtual ~GLDoubleBuffer();
  GLDoubleBuffer(const GLDoubleBuffer&) = delete;
  GLDoubleBuffer& operator=(const GLDoubleBuffer&) = delete;

  // True when m_pServiceContextRef is set.
  bool Initialize();
  // Points both sides at the given names (a frame-buffer name of 0: one of its own; a back
  // texture of 0: one of its own). An unchanged size keeps the objects, another size
  // rebuilds both sides. Returns whether both frame buffers are complete.
  bool SetData(unsigned frontTexture, unsigned backTexture, int width, int height,
               unsigned frontFrameBuffer, unsigned backFrameBuffer, int format);
  // Puts `texture` (of the pair's size and format) in front of the pair for reading only, until
  // the next SetData: the cells sample it in place of the front texture. It is never drawn
  // into: the first swap leaves the pair's own front texture at the back, and a draw into the
  // front (BindFront, EnableFrontDepth) first copies it into the pair's own front texture.
  // False, leaving the pair as it was, when the pair is not valid, there is no resource
  // service for that copy, or no complete frame buffer can be made over the texture.
  bool SetReadOnlyFront(unsigned texture, int format);
  // True while the read-only texture is still in front.
  bool HasReadOnlyFront() const { return m_pOwnFrontFBO != nullptr; }
  // Takes the read-only texture out of the pair, without copying, and detaches it.
  void DropReadOnlyFront();
  // Exchanges the two frame buffers and their bound flags; the texture objects stay.
  GLDoubleBuffer& Swap();
  bool BindFront();
  void UnbindFront();
  bool BindBack();
  void UnbindBack();
  void EnableFrontDepth(bool enable);

  void ResetRegion();
  // A rectangle given in a reference size, scaled to the pair's size.
  void ExtendRegion(const float& xMin, const float& yMin, const float& xMax, const float& yMax,
                    int refWidth, int refHeight);
  // The bounding box of `count` (x, y) pairs given in a reference size.
  void ExtendRegionByPoints(const float* points, int count, int refWidth, int refHeight);
  // A rectangle in pixels of the pair; grows the region by it.
  void MergeRegion(const float& xMin, const float& yMin, const float& xMax, const float& yMax);
  // Copies the region with its margin from the front to the back frame buffer.
  void CopyRegionToBack();

  GLTexture* m_pFrontTexture = nullptr;
  GLFrameBufferObject* m_pFrontFBO = nullptr;
  bool m_bFrontBound = false;
  GLTexture* m_pBackTexture = nullptr;
  GLFrameBufferObject* m_pBackFBO = nullptr;
  bool m_bBackBound = false;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  // Pixels of the pair; least values at the size (32767 while invalid) when empty.
  float m_fRegionTop = 0.0f;
  float m_fRegionBottom = 0.0f;
  float m_fRegionLeft = 0.0f;
  float m_fRegionRight = 0.0f;
  float m_fMarginTop = 0.0f;
  float m_fMarginBottom = 0.0f;
  float m_fMarginLeft = 0.0f;
  float m_fMarginRight = 0.0f;
  bool m_bHasRegion = false;
  bool m_bIsValid = false;  // both frame buffers were complete at the last SetData
  ServiceContext* m_pServiceContextRef = nullptr;  // not owned

 private:
  static bool SetUpSide(GLTexture*& texture, GLFrameBufferObject*& fbo, unsigned textureName,
                        int width, int height, unsigned frameBufferName, int format);
  // The pair's own front back in front; with `copy`, holding the read-only texture's pixels.
  void LeaveReadOnlyFront(bool copy);

  // The read-only texture and its frame buffer, and the pair's own front while it is set aside.
  GLTexture* m_pReadOnlyTexture = nullptr;
  GLFrameBufferObject* m_pReadOnlyFBO = nullptr;
  GLFrameBufferObject* m_pOwnFrontFBO = nullptr;
  bool m_bOwnFrontBound = false;
};

}  // namespace ServiceEngine
