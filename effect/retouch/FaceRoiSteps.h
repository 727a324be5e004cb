#pragma once
// Steps of the per-face cells that work in a square region (the ROI, side x side pixels) cut
// out of the frame around each face. A face box is (x, y, width, height) in frame pixels; its
// corners (x0, y0, x1, y1) are the box clamped to the frame.

namespace ServiceEngine {
class Face2DInfo;
class GLBaseFilter;
class GLDoubleBuffer;
class GLElementBuffer;
class GLFixGaussKernelWithMask1DFilter;
class GLFrameBufferObject;
class GLMedianBlur3x3Filter;
class GLNormalWarpFilter;
class GLResourceService;
class GLSkinMaskHSVFilter;
class GLTexture;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class WholeFaceMaterialInfo;

// The skin mask of the face box into `target`: the box's region of `segmentMask`, whose size
// over the frame's is `maskScale`, or without one the HSV skin filter over `roiColor`.
void DrawRoiSkinMask(ServiceEngine::GLResourceService& resources,
                     ServiceEngine::GLTexture* segmentMask, const float maskScale[2],
                     const float box[4], ServiceEngine::GLSkinMaskHSVFilter& skin,
                     ServiceEngine::GLTexture* roiColor, int side,
                     ServiceEngine::GLFrameBufferObject* target);

// Clears `target` to opaque black and paints `material` over `face` through its mesh, the
// unclamped box mapped onto the whole square.
void WarpMaterialToRoi(ServiceEngine::GLNormalWarpFilter& warp,
                       const WholeFaceMaterialInfo& material, ServiceEngine::Face2DInfo* face,
                       ServiceEngine::GLVertexBufferObject* coords,
                       ServiceEngine::GLElementBuffer* indices, const float box[4], int side,
                       ServiceEngine::GLFrameBufferObject* target);

// The 3 x 3 median of `source` into `target`, `interval` ROI pixels between taps.
void MedianToRoi(ServiceEngine::GLMedianBlur3x3Filter& median, ServiceEngine::GLTexture* source,
                 float interval, int side, ServiceEngine::GLFrameBufferObject* target);

// The skin-masked Gaussian of `source`: down into `scratch`, then across into `target`,
// `interval` ROI pixels between taps.
void MaskedGaussToRoi(ServiceEngine::GLFixGaussKernelWithMask1DFilter& gauss,
                      ServiceEngine::GLTexture* mask, ServiceEngine::GLTexture* source,
                      float interval, int side, ServiceEngine::GLFrameBufferObject* scratch,
                      ServiceEngine::GLFrameBufferObject* target);

// Without framebuffer fetch, copies the corners' region of the front to the back and binds
// the back as `process`'s source 0.
void BindRegionBackSource(ServiceEngine::GLBaseFilter& process,
                          ServiceEngine::GLDoubleBuffer& frame, const float corners[4]);

// Draws `process` over the corners' rectangle of the front, the whole ROI mapped onto it.
void DrawRoiBackToFrame(ServiceEngine::GLBaseFilter& process, ServiceEngine::GLDoubleBuffer& frame,
                        const float corners[4]);

}  // namespace EffectEngine
