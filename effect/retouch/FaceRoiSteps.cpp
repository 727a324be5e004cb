/*
 * Drawing steps for retouching one face inside a square canvas cut from the frame: get a skin
 * mask, warp the material, smooth, and draw the result back. The functions keep no state of their
 * own; filters, buffers and textures come from the caller, and the settings made on a filter stay
 * there after the call. Two forms of rectangle are in use: the mask and warp steps take a box as
 * origin and size, the frame steps take corners as two opposite points.
 */
#include "effect/retouch/FaceRoiSteps.h"

#include <GLES3/gl32.h>

#include "effect/engine/CellFilterSupport.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "effect/smoothing/GLMedianBlur3x3Filter.h"
#include "service/filter/GLBaseFilter.h"
#include "service/filter/GLFixGaussKernelWithMask1DFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

void DrawRoiSkinMask(ServiceEngine::GLResourceService& resources,
                     ServiceEngine::GLTexture* segmentMask, const float maskScale[2],
                     const float box[4], ServiceEngine::GLSkinMaskHSVFilter& skin,
                     ServiceEngine::GLTexture* roiColor, int side,
                     ServiceEngine::GLFrameBufferObject* target) {
  // A segmentation mask is preferred and only needs cropping. The box is turned into two corners
  // and scaled to mask units: with scale 0.25 and box {100, 200, 400, 400} the region runs from
  // (25, 50) to (125, 150).
  if (segmentMask != nullptr) {
    resources.DrawTextureRegionToWholeFbo(segmentMask, target, maskScale[0] * box[0],
                                          maskScale[1] * box[1], maskScale[0] * (box[0] + box[2]),
                                          maskScale[1] * (box[1] + box[3]));
    return;
  }
  // Without a segmentation mask, the skin mask is computed from the colours of the region itself,
  // so roiColor must already be filled.
  skin.SetCanvasSize(side, side);
  skin.BindSource(roiColor, 0);
  DrawInto(skin, target);
  skin.FilterWholeCanvasToFBO();
}

void WarpMaterialToRoi(ServiceEngine::GLNormalWarpFilter& warp,
                       const WholeFaceMaterialInfo& material, ServiceEngine::Face2DInfo* face,
                       ServiceEngine::GLVertexBufferObject* coords,
                       ServiceEngine::GLElementBuffer* indices, const float box[4], int side,
                       ServiceEngine::GLFrameBufferObject* target) {
  // The target is bound and cleared here because the mesh covers only part of it; pixels outside
  // the mesh stay black, and nothing remains from a previous face.
  target->Bind();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  warp.SetRoiBox(box[0], box[1], box[2], box[3], side);
  warp.BindMaterial(material.m_pMaterialTexture.get(), 0);
  warp.m_bExternalFBO = true;
  warp.Warp(material.GetFaceVertexBuffer(face), coords, indices);
}

void MedianToRoi(ServiceEngine::GLMedianBlur3x3Filter& median, ServiceEngine::GLTexture* source,
                 float interval, int side, ServiceEngine::GLFrameBufferObject* target) {
  const float roiSide = static_cast<float>(side);
  median.SetCanvasSize(side, side);
  median.BindSource(source, 0);
  // The interval is given in canvas pixels and divided by the side to get texture coordinates: 2
  // pixels on a side of 256 give 0.0078125. The canvas is square, so both directions share the
  // value.
  median.m_fHorInterval = interval / roiSide;
  median.m_fVerInterval = interval / roiSide;
  DrawInto(median, target);
  median.FilterWholeCanvasToFBO();
}

void MaskedGaussToRoi(ServiceEngine::GLFixGaussKernelWithMask1DFilter& gauss,
                      ServiceEngine::GLTexture* mask, ServiceEngine::GLTexture* source,
                      float interval, int side, ServiceEngine::GLFrameBufferObject* scratch,
                      ServiceEngine::GLFrameBufferObject* target) {
  // One blur done as two one-dimensional passes, first along y into scratch, then along x into
  // target. Scratch must be a different buffer from both source and target, because the second
  // pass samples it. The mask stays bound in slot 0 for both passes.
  const float step = interval / static_cast<float>(side);
  gauss.SetCanvasSize(side, side);
  gauss.BindMask(mask, 0);
  gauss.BindSource(source, 0);
  gauss.m_fCoordOffset[0] = 0.0f;
  gauss.m_fCoordOffset[1] = step;
  DrawInto(gauss, scratch);
  gauss.FilterWholeCanvasToFBO();
  gauss.BindSource(TextureOf(scratch), 0);
  gauss.m_fCoordOffset[0] = step;
  gauss.m_fCoordOffset[1] = 0.0f;
  DrawInto(gauss, target);
  gauss.FilterWholeCanvasToFBO();
}

void BindRegionBackSource(ServiceEngine::GLBaseFilter& process,
                          ServiceEngine::GLDoubleBuffer& frame, const float corners[4]) {
  // A filter that fetches from the framebuffer sees the frame's pixels directly and needs no copy.
  // For the others only the given region is copied, so what they sample outside it is not brought
  // up to date here.
  if (process.m_bUseFBOFetch) return;
  frame.ResetRegion();
  frame.ExtendRegion(corners[0], corners[1], corners[2], corners[3], frame.m_nWidth,
                     frame.m_nHeight);
  frame.CopyRegionToBack();
  if (frame.m_pBackTexture != nullptr) process.BindSource(frame.m_pBackTexture, 0);
}

void DrawRoiBackToFrame(ServiceEngine::GLBaseFilter& process, ServiceEngine::GLDoubleBuffer& frame,
                        const float corners[4]) {
  // Positions and texture coordinates pair up by index: corners[1] goes with texture row 0 and
  // corners[3] with row 1. Changing the order in one array only would flip or twist the face.
  const float positions[8] = {corners[0], corners[3], corners[2], corners[3],
                              corners[0], corners[1], corners[2], corners[1]};
  const float texcoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  // When the front cannot be bound, nothing is drawn and the frame keeps its pixels.
  if (frame.BindFront()) {
    process.m_bExternalFBO = true;
    process.FilterRectangleToFBO(positions, texcoords);
  }
  frame.UnbindFront();
}

}  // namespace EffectEngine
