#pragma once
// The lip masks of a frame on the GPU, in the two forms the lip, lip-colour and teeth cells
// read. Both belong to the 2D face service, which creates them when a lip mask is required.
//
// LipMaskTextureInfo: one texture of the lip-mask size holding the lips of every face, white
// on (0, 0, 0, 1). A face's network mouth mask is warped into place; a face without one gets
// the built-in closed or open lip material drawn over its lips through the template mesh.
//   info.SetServiceContext(context);  info.Initialize();       // once
//   info.Reset();  info.SetSize(w, h);  info.Update(items, n);  // per frame
//   GLTexture* lips = info.GetTexture();                        // null until drawn
//
// LipMaskRoiTextureInfo: per face id, the network mouth mask itself as a luminance texture,
// with the 3 x 3 matrix (row-major) that maps normalised frame positions into it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/Rect.h"

namespace ServiceEngine {

class GLAffineWarpFilter;
class GLFrameBufferObject;
class GLNormalWarpFilter;
class GLTexture;
class ServiceContext;
class WholeFaceRoiMeshBufferInfo;
struct FaceDataItem;

// `mapping` (2 x 3, row-major) takes region pixels to detection pixels. `out` (3 x 3,
// row-major) takes normalised frame positions to normalised region positions: the inverse of
// the mapping scaled by 1 / (detectWidth, detectHeight), its rows divided by the region's
// width and height, as the affine warp filters expect it. False, `out` untouched, for a size
// below 1 or a singular mapping.
bool MakeNormalisedInverse(const float mapping[6], int32_t detectWidth, int32_t detectHeight,
                           int32_t regionWidth, int32_t regionHeight, float out[9]);

class LipMaskTextureInfo {
 public:
  // The lip region of the template that the two materials cover, in template pixels.
  static constexpr float kRoiX = 360.0f;
  static constexpr float kRoiY = 792.0f;
  static constexpr float kRoiWidth = 292.0f;
  static constexpr float kRoiHeight = 132.0f;
  // Mouth openness above which the open material is drawn.
  static constexpr float kMouthOpenThreshold = 0.325f;

  LipMaskTextureInfo();
  virtual ~LipMaskTextureInfo();

  LipMaskTextureInfo(const LipMaskTextureInfo&) = delete;
  LipMaskTextureInfo& operator=(const LipMaskTextureInfo&) = delete;

  void SetServiceContext(ServiceContext* context) { m_pServiceContextRef = context; }
  // Makes the two warp filters, the lip-region mesh and the two materials. True when the
  // affine filter, both materials and the mesh filter are ready; true at once when already so.
  bool Initialize();
  // Takes a pooled RGBA frame buffer of that size when the size changes or there is none;
  // one that cannot be bound is dropped again. Nothing before Initialize.
  void SetSize(int32_t width, int32_t height);
  // Draws the lips of the first `count` items once per frame. False when not initialised,
  // without a frame buffer or without items; true when already drawn this frame.
  bool Update(const std::vector<FaceDataItem>& items, int32_t count);
  // Frame start: the texture counts as not drawn.
  void Reset() { m_bRendered = false; }
  // The output while drawn this frame, else null.
  GLTexture* GetTexture() const;

  bool IsInitialized() const { return m_bInit; }
  int32_t GetWidth() const { return m_nWidth; }
  int32_t GetHeight() const { return m_nHeight; }

 private:
  void DrawNetworkMask(const FaceDataItem& item);
  void DrawMaterial(const FaceDataItem& item, int32_t index);

  std::shared_ptr<GLAffineWarpFilter> m_pAffineWarpFilter;
  std::shared_ptr<GLNormalWarpFilter> m_pNormalWarpFilter;
  // The network mouth mask of the face being drawn, one 8-bit channel.
  std::shared_ptr<GLTexture> m_pMaskTexture;
  std::shared_ptr<GLTexture> m_pMaterialClosed;
  std::shared_ptr<GLTexture> m_pMaterialOpen;
  std::shared_ptr<WholeFaceRoiMeshBufferInfo> m_pRoiMeshBufferInfo;
  std::shared_ptr<GLFrameBufferObject> m_pOutputFbo;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  bool m_bInit = false;
  bool m_bMaterialReady = false;
  bool m_bRendered = false;
  ServiceContext* m_pServiceContextRef = nullptr;  // not owned
};

class LipMaskRoiTextureInfo {
 public:
  static constexpr float kRoiX = 360.0f;
  static constexpr float kRoiY = 792.0f;
  static constexpr float kRoiWidth = 291.0f;
  static constexpr float kRoiHeight = 132.0f;

  using Matrix3 = std::array<float, 9>;

  LipMaskRoiTextureInfo();
  virtual ~LipMaskRoiTextureInfo();

  LipMaskRoiTextureInfo(const LipMaskRoiTextureInfo&) = delete;
  LipMaskRoiTextureInfo& operator=(const LipMaskRoiTextureInfo&) = delete;

  void SetServiceContext(ServiceContext* context) { m_pServiceContextRef = context; }
  // Makes the lip-region mesh, the two materials and the mesh filter; true when the materials
  // and the filter exist, at once when already initialised.
  bool Initialize();
  // Once per frame: uploads the mouth mask of every item that has one and stores its matrix,
  // then forgets the face ids absent from the items. True when some face was processed (and,
  // later in the frame, at once); false when not initialised.
  bool Update(const std::vector<FaceDataItem>& items, int32_t count);
  // Frame start: the next Update processes the frame.
  void Reset() { m_bUpdated = false; }

  // The face's mask texture; an unknown id gets an empty entry (null).
  GLTexture* GetTexture(int32_t faceId);
  // The face's matrix; an unknown id gets the identity, which is stored.
  Matrix3 GetMatrix(int32_t faceId);

  bool IsInitialized() const { return m_bInit; }

 private:
  bool UpdateFace(const FaceDataItem& item, int32_t detectWidth, int32_t detectHeight);

  std::shared_ptr<GLNormalWarpFilter> m_pNormalWarpFilter;
  std::shared_ptr<GLTexture> m_pMaterialClosed;
  std::shared_ptr<GLTexture> m_pMaterialOpen;
  std::shared_ptr<WholeFaceRoiMeshBufferInfo> m_pRoiMeshBufferInfo;
  std::map<int32_t, std::shared_ptr<GLTexture>> m_mapTexture;
  std::map<int32_t, Matrix3> m_mapMatrix;
  bool m_bInit = false;
  bool m_bUpdated = false;
  ServiceContext* m_pServiceContextRef = nullptr;  // not owned
};

}  // namespace ServiceEngine
