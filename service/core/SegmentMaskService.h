#pragma once
// The frame's segmentation masks as GPU textures, by mask index: textures of the segment
// images the engine hands over (skin mask 0 and the others), raw one-channel mask buffers,
// and masks derived on the GPU from them and from the faces of the 2D face service.
//
//   masks.ResetFrameData();                                   // frame start
//   masks.SetImageData(0, skinImage);  masks.Update();        // the required outputs
//   masks.UpdateSkinMaskHSV(frameTexture);                    // output 17, from the frame
//   GLTexture* skin = masks.GetTexture(0);                    // none when not built
//
// Derived masks (6, 14, 15, 16, 17, 18) are drawn into frame buffers of their own, kept
// between frames with the textures of the segment images and reused while sizes stay;
// the answers of GetTexture live for one frame. Needs the engine's EGL context current.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class GLFrameBufferObject;
class GLGaussTwoPassFilter;
class GLMaskThresholdFilter;
class GLSingleLabelFilter;
class GLSkinMaskHSVFilter;
class GLTexture;
class Image;

class SegmentMaskService : public ServiceContextProtocol {
 public:
  static constexpr int kSkinMaskIndex = 0;
  static constexpr int kThresholdMaskIndex = 6;
  static constexpr int kSkinFillFaceIndex = 14;
  static constexpr int kFaceShapeIndex = 15;
  static constexpr int kMouthShapeIndex = 16;
  static constexpr int kSkinHSVIndex = 17;
  static constexpr int kSkinFillEyeAndEyebrowIndex = 18;
  // The required-data type that asks for output 17 (UpdateSkinMaskHSV).
  static constexpr int kSkinHSVRequireType = 20;

  SegmentMaskService();
  ~SegmentMaskService() override;

  // Frame start: drops the segment images, the raw-buffer textures, every output and the
  // instance-mask valid flag. Textures and frame buffers made from images stay.
  void ResetFrameData();
  // Creates, on first need, the filters the required outputs draw with; they initialise at
  // their first draw. Makes no GL call.
  void Prepare();

  // Stores `image` (not owned, alive until the frame's Update) for mask `index`; false for a
  // missing or invalid image.
  bool SetImageData(int index, Image* image);
  // A new one-channel texture of `width` x `height` bytes from `data`, which becomes the
  // output of `index` for this frame; false without data or for a size below 1.
  bool SetTextureData(int index, const uint8_t* data, int width, int height);
  // Replaces the per-instance skin masks by copies of the `width` x `height` byte buffers,
  // one per instance id. Needs non-empty lists of equal length without null buffers and both
  // sizes above 10; else logs a warning and returns false.
  bool SetInsSkinMaskData(const std::vector<const uint8_t*>& buffers,
                          const std::vector<int32_t>& instanceIds, int width, int height);

  // Builds the outputs of the required types in the order of the types: 19, 22, 24, 26, 28,
  // 32, 34, 36, 38, 40 (outputs 0 to 9), 41 (14), 42 (15), 43 (16), 44 (18). An output that
  // cannot be made is logged and absent for the frame.
  void Update();
  // Output 17, the HSV skin mask of `texture` (the frame) at the texture's size, when type 20
  // is required; false when it is not built.
  bool UpdateSkinMaskHSV(GLTexture* texture);

  // The output of `index` for this frame, or null (always for an index this service does not
  // build, such as 19).
  GLTexture* GetTexture(int index) const;

  std::map<int, Image*> m_mapImageData;                          // not owned, this frame
  std::map<int, std::shared_ptr<GLTexture>> m_mapRawTexture;     // this frame
  std::map<int, std::shared_ptr<GLTexture>> m_mapImageTexture;   // kept, reused by size
  std::map<int, std::shared_ptr<GLFrameBufferObject>> m_mapFbo;  // kept, derived masks
  std::map<int, GLTexture*> m_mapOutputTexture;                  // this frame, not owned
  std::map<int32_t, std::vector<uint8_t>> m_mapInsSkinMask;      // instance id -> mask bytes
  int32_t m_nInsSkinMaskWidth = 0;
  int32_t m_nInsSkinMaskHeight = 0;
  bool m_bInsSkinMaskValid = false;
  // The sizes of outputs 15 and 16.
  int32_t m_nFaceShapeWidth = 1000;
  int32_t m_nFaceShapeHeight = 1000;
  int32_t m_nMouthShapeWidth = 256;
  int32_t m_nMouthShapeHeight = 256;

  // Output 6 blurs with the first Gaussian, outputs 14 and 18 with the second.
  std::shared_ptr<GLGaussTwoPassFilter> m_pThresholdGaussFilter;
  std::shared_ptr<GLGaussTwoPassFilter> m_pFaceGaussFilter;
  std::shared_ptr<GLMaskThresholdFilter> m_pMaskThresholdFilter;
  std::shared_ptr<GLSingleLabelFilter> m_pSingleLabelFilter;
  std::shared_ptr<GLSkinMaskHSVFilter> m_pSkinMaskHSVFilter;

 private:
  bool IsRequired(int type) const;
  void CreateFilters(int type);
  // The filter ready to draw: created when missing, initialised on first use; a failed
  // initialisation drops it (the next frame tries again) and gives null.
  GLGaussTwoPassFilter* ReadyGauss(std::shared_ptr<GLGaussTwoPassFilter>& slot, float sigma);
  GLMaskThresholdFilter* ReadyThreshold();
  GLSingleLabelFilter* ReadyLabel();
  GLSkinMaskHSVFilter* ReadyHSV();
  // The index's frame buffer at that size, re-created when the size differs; null when it
  // cannot be made.
  GLFrameBufferObject* DerivedFbo(int index, int width, int height);

  // The texture of the index's segment image, uploaded this call; null, logged, without one.
  GLTexture* TextureFromImage(int index);
  bool UpdateTextureFromImageData(int index);
  bool UpdateThresholdTexture();
  bool UpdateSkinFillFaceTexture();
  bool UpdateFaceShapeTexture(int index);
  bool UpdateSkinFillEyeAndEyebrowTexture();
  // Copies the skin mask into a work buffer, lets `drawShapes` fill white shapes into it and
  // blurs it into the frame buffer of `index`.
  template <typename DrawShapes>
  bool BlurSkinWithShapes(int index, DrawShapes drawShapes);
};

}  // namespace ServiceEngine
