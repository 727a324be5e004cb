#pragma once
// The face-parsing planes of a frame on the GPU, in the forms the cells require (required-data
// types 9 to 14): per kind (normal, feature) one canvas texture of all faces, one canvas
// texture per face, and the face's parsing region itself with the matrix that maps normalised
// frame positions into it. Only what some cell requires is built.
//
// Texel layouts of the parsing region (P1 .. P5 the parsing planes 1 to 5 of the item):
//   normal:  (P1, P3, P2, P4)
//   feature: (S, P5, P4, S) with S = min(255, P1 + P2 + P3 + P4 + P5)
//
//   info.SetServiceContext(context);  info.Initialize();            // once
//   info.Reset();  info.SetCanvasSize(w, h);  info.Update(items, n); // per frame

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace ServiceEngine {

class GLAffineIncrementalWarpFilter;
class GLAffineWarpFilter;
class GLFrameBufferObject;
class GLTexture;
class Image;
class ServiceContext;
struct FaceDataItem;

class FaceParsingDataInfo {
 public:
  enum Type : int32_t {
    kAllInOneNormal = 9,
    kIsolateNormal = 10,
    kIsolateNormalNoWarp = 11,
    kAllInOneFeature = 12,
    kIsolateFeature = 13,
    kIsolateFeatureNoWarp = 14,
  };
  // Canvases and parsing regions of this many pixels or fewer in a direction are skipped.
  static constexpr int32_t kMinSize = 10;

  using Matrix3 = std::array<float, 9>;

  FaceParsingDataInfo();
  virtual ~FaceParsingDataInfo();

  FaceParsingDataInfo(const FaceParsingDataInfo&) = delete;
  FaceParsingDataInfo& operator=(const FaceParsingDataInfo&) = delete;

  void SetServiceContext(ServiceContext* context) { m_pServiceContextRef = context; }
  // Makes both warp filters; true when both exist, at once when already initialised.
  bool Initialize();
  // Stored once initialised.
  void SetCanvasSize(int32_t width, int32_t height);
  // Builds the required forms from the first `count` items. False when not initialised,
  // without items or with a canvas of kMinSize or less; true otherwise.
  bool Update(const std::vector<FaceDataItem>& items, int32_t count);
  // Frame start: the all-in-one and isolate forms count as not built; the no-warp ones stay.
  void Reset();

  // Null unless built this frame.
  GLTexture* GetAllInOneNormalTexture() const;
  GLTexture* GetAllInOneFeatureTexture() const;
  // Null unless built this frame; an unknown id gets an empty entry.
  GLTexture* GetIsolateNormalTexture(int32_t faceId);
  GLTexture* GetIsolateFeatureTexture(int32_t faceId);
  // Null unless a no-warp kind was ever built; an unknown id gets an empty entry.
  GLTexture* GetNoWarpTexture(int32_t faceId);
  // The identity for an unknown id.
  Matrix3 GetMatrix(int32_t faceId) const;

  // Whether the normal form was built: the all-in-one and isolate ones this frame, the
  // no-warp one ever.
  bool IsAllInOneNormalValid() const { return m_bAllInOneNormalValid; }
  bool IsIsolateNormalValid() const { return m_bIsolateNormalValid; }
  bool IsNoWarpNormalValid() const { return m_bNoWarpNormalValid; }

  bool IsInitialized() const { return m_bInit; }
  int32_t GetCanvasWidth() const { return m_nCanvasWidth; }
  int32_t GetCanvasHeight() const { return m_nCanvasHeight; }

 private:
  enum class Layout { kNormal, kFeature };
  struct CanvasRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  bool IsRequired(int32_t type) const;
  // The item's planes in `layout` in the CPU buffer; false when the item has too few planes.
  bool FillRoiImage(const FaceDataItem& item, Layout layout);
  // The CPU buffer uploaded into `texture`: in place when the size matches, else a new texture.
  bool UploadRoiImage(std::shared_ptr<GLTexture>& texture);
  // A canvas-size RGBA frame buffer in `slot`, re-made when the canvas size changed.
  bool EnsureCanvasFbo(std::shared_ptr<GLFrameBufferObject>& slot);
  void PrepareAllInOne(std::shared_ptr<GLFrameBufferObject>& target, bool& valid);
  void DrawIncremental(GLFrameBufferObject& target, const Matrix3& mapping, const CanvasRect& rect);
  void DrawIsolate(std::shared_ptr<GLFrameBufferObject>& target, const Matrix3& mapping,
                   const CanvasRect& rect);
  void UpdateFace(const FaceDataItem& item, int32_t detectWidth, int32_t detectHeight);
  void RemoveLostFaces(const std::vector<FaceDataItem>& items, int32_t count);

  std::shared_ptr<GLAffineWarpFilter> m_pAffineWarpFilter;
  std::shared_ptr<GLAffineIncrementalWarpFilter> m_pIncrementalWarpFilter;
  int32_t m_nCanvasWidth = 0;
  int32_t m_nCanvasHeight = 0;
  std::shared_ptr<GLTexture> m_pRoiTexture;
  std::shared_ptr<Image> m_pRoiImage;  // RGBA, 8 bits a channel
  std::shared_ptr<GLFrameBufferObject> m_pAllInOneNormal;
  bool m_bAllInOneNormalValid = false;
  std::shared_ptr<GLFrameBufferObject> m_pAllInOneFeature;
  bool m_bAllInOneFeatureValid = false;
  // The target's content for the incremental warp when the GPU has no framebuffer fetch.
  std::shared_ptr<GLFrameBufferObject> m_pAuxiliary;
  std::map<int32_t, std::shared_ptr<GLFrameBufferObject>> m_mapIsolateNormal;
  bool m_bIsolateNormalValid = false;
  std::map<int32_t, std::shared_ptr<GLFrameBufferObject>> m_mapIsolateFeature;
  bool m_bIsolateFeatureValid = false;
  // One map for both kinds: with both required, the feature layout is the one kept.
  std::map<int32_t, std::shared_ptr<GLTexture>> m_mapNoWarp;
  bool m_bNoWarpNormalValid = false;
  bool m_bNoWarpFeatureValid = false;
  std::map<int32_t, Matrix3> m_mapMatrix;
  bool m_bInit = false;
  ServiceContext* m_pServiceContextRef = nullptr;  // not owned
};

}  // namespace ServiceEngine
