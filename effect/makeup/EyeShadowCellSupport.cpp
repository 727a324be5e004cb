/*
 * Prepares and draws eye shadow for one eye at a time, with the normal and the symmetric eye mesh
 * told apart by a table of constants and member pointers. A filter is first set up for the chosen
 * mask and then wrapped in an EyeShadowDraw, which hides whether it is a look-up or an image-layer
 * filter. In each frame the all-in-one mask is bound once, and then each eye refreshes its points
 * and goes through the drawing code shared with the eyebrows. The wrapper borrows the filter
 * through raw pointers, so the filter has to outlive it.
 */
#include "effect/makeup/EyeShadowCellSupport.h"

#include "config/log/Log.h"
#include "effect/makeup/EyeBrowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskWithFaceParsingFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

// The initialiser is positional, so its order has to follow the fields of EyeShadowMeshKind. The
// two index pairs name the same eyes in different numberings: material types 4 and 5 map to
// model-face regions 5 and 6, as FaceMaterialRegionIndex also gives. Changing one pair without the
// other would cut the material to another part's rectangle.
const EyeShadowMeshKind kNormalEyeShadowMesh = {
    "EffectMakeupEyeNormalBaseCell",
    "EffectMakeupEyeNormalGroupBaseCell",
    "NormalEyeMeshBuf",
    "通用-",
    {5, 6},
    {4, 5},
    &ServiceEngine::Face2DService::CheckNormalEyeMeshBuf,
    &ServiceEngine::Face2DService::GetNormalEyeMeshBuf,
    &ServiceEngine::Face2DInfo::UpdateNormalEyeInfoObj,
    &ServiceEngine::Face2DInfo::GetNormalEyePointInfo,
};

// Material types 6 and 7 belong to regions 7 and 8 here. The four member pointers must all be of
// the symmetric family, since the points and the mesh they deliver are drawn together.
const EyeShadowMeshKind kSymmetryEyeShadowMesh = {
    "EffectMakeupEyeSymmetryBaseCell",
    "EffectMakeupEyeSymmetryGroupBaseCell",
    "SymEyeMeshBuf",
    "对称-",
    {7, 8},
    {6, 7},
    &ServiceEngine::Face2DService::CheckSymEyeMeshBuf,
    &ServiceEngine::Face2DService::GetSymEyeMeshBuf,
    &ServiceEngine::Face2DInfo::UpdateSymEyeInfoObj,
    &ServiceEngine::Face2DInfo::GetSymEyePointInfo,
};

bool GetEyeShadowTemplateRect(const ServiceEngine::Face2DService* faces,
                              const EyeShadowMeshKind& kind, bool isLeft, int32_t rect[4]) {
  if (faces == nullptr || faces->m_pModelFace2D == nullptr) return false;
  // The pair is stored left then right, so a left eye reads element 0: region 5 for the normal
  // mesh, region 7 for the symmetric one.
  const ServiceEngine::ModelFace2D::RegionRect& eye =
      faces->m_pModelFace2D->m_aRegionRects[kind.templateRect[isLeft ? 0 : 1]];
  rect[0] = eye.x;
  rect[1] = eye.y;
  rect[2] = eye.width;
  rect[3] = eye.height;
  return true;
}

// The list lets a one-eye cell check just its own side while a both-eye cell checks two. An empty
// list passes.
bool CheckEyeShadowMeshes(ServiceEngine::Face2DService& faces, const EyeShadowMeshKind& kind,
                          const char* className, std::initializer_list<bool> eyes) {
  for (const bool isLeft : eyes) {
    // The parentheses around the member-pointer expression are required, because a call binds
    // tighter than the .* operator.
    if (!(faces.*kind.checkMesh)(isLeft)) {
      LV_LOGE(LV_TAG_EFFECT, "%s::%s::%s is invalid!", className, "CheckData", kind.meshName);
      return false;
    }
  }
  return true;
}

bool InitEyeShadowLutFilter(std::shared_ptr<ServiceEngine::GLNormalLutBaseFilter>& filter,
                            ServiceEngine::ServiceContext* context, bool forceDisableFetch,
                            const ServiceEngine::GLTexture* lut, int32_t regionCode,
                            int32_t form) {
  // The layout is worked out from the texture's size, so without a texture the function leaves
  // before the held filter is touched.
  if (lut == nullptr) return false;
  return SetUpMakeupFilter(
      MakeMakeupTwoMaskFilter<ServiceEngine::GLNormalLutBaseFilter,
                              ServiceEngine::GLNormalLutWithMaskFilter,
                              ServiceEngine::GLNormalLutWithTwoMaskFilter,
                              ServiceEngine::GLNormalLutWithTwoMaskWithFaceParsingFilter>(
          regionCode, form),
      filter, context, forceDisableFetch,
      [lut, regionCode](ServiceEngine::GLNormalLutBaseFilter& made) {
        // The layout depends on the width and height of this particular texture, so a look-up
        // texture of another size needs this set-up to run again.
        made.m_nLutType = ServiceEngine::GetNormalLutType(lut->m_nWidth, lut->m_nHeight);
        // A filter set up again keeps its kind; its channels follow the current choice.
        if (auto* two = dynamic_cast<ServiceEngine::GLNormalLutWithTwoMaskFilter*>(&made)) {
          two->m_nMaskChannelType = 0;
          // With code -1 the extra channel keeps its earlier value. A code of 2, for example,
          // makes the filter read the parsing mask from channel 2, while the material stays in
          // channel 0.
          if (regionCode >= 0) two->m_nExtraMaskChannelType = regionCode;
        } else if (auto* one = dynamic_cast<ServiceEngine::GLNormalLutWithMaskFilter*>(&made)) {
          // This kind has room for the material mask alone, so the region code plays no part.
          one->m_nMaskChannelType = 0;
        }
        return true;
      });
}

bool InitEyeShadowImageFilter(std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter>& filter,
                              ServiceEngine::ServiceContext* context, bool forceDisableFetch,
                              int32_t blendMode, int32_t regionCode, int32_t form) {
  // The region code is used twice: the factory picks the filter kind from it together with the
  // form, and the set-up step then writes it as the mask channel.
  return SetUpMakeupFilter(
      MakeMakeupImageLayerFilter(regionCode, form), filter, context, forceDisableFetch,
      [blendMode, regionCode](ServiceEngine::GLBlendImageLayerBaseFilter& made) {
        made.m_nBlendMode = blendMode;
        if (regionCode >= 0) {
          // A filter kept from an earlier set-up may be of a kind without a mask, in which case
          // the cast gives null and just the blend mode is applied.
          if (auto* masked = dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(&made)) {
            masked->m_nMaskChannelType = regionCode;
          }
        }
        return true;
      });
}

// The result points into the filter: its strength, its matrix and the filter itself inside the
// callback. Build it anew once the filter is replaced, or those pointers dangle.
EyeShadowDraw ImageLayerEyeShadowDraw(ServiceEngine::GLBlendImageLayerBaseFilter& filter,
                                      bool useMask, int32_t form) {
  EyeShadowDraw draw;
  draw.filter = &filter;
  draw.alpha = &filter.m_fAlpha;
  auto* parsing =
      dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(&filter);
  // A null matrix tells the drawing code that this filter kind takes none.
  draw.maskMatrix = parsing == nullptr ? nullptr : parsing->m_fMaskMatrix;
  draw.parsingMaskSlot = 0;
  draw.useMask = useMask;
  draw.form = form;
  // A pointer is captured because capturing the reference by value would try to copy the filter.
  ServiceEngine::GLBlendImageLayerBaseFilter* target = &filter;
  draw.drawMesh = [target](ServiceEngine::GLVertexBufferObject* positions,
                           ServiceEngine::GLVertexBufferObject* materialCoords,
                           ServiceEngine::GLVertexBufferObject* maskCoords,
                           ServiceEngine::GLElementBuffer* elements) {
    target->FilterMeshTriGrid(positions, materialCoords, maskCoords, nullptr, elements);
  };
  return draw;
}

// Like the image-layer variant, this borrows the filter. The difference lies in the masks: the
// material already takes slot 0, which moves the parsing mask to slot 1.
EyeShadowDraw LutEyeShadowDraw(ServiceEngine::GLNormalLutBaseFilter& filter, bool useMask,
                               int32_t form) {
  EyeShadowDraw draw;
  draw.filter = &filter;
  draw.alpha = &filter.m_fAlpha;
  auto* parsing =
      dynamic_cast<ServiceEngine::GLNormalLutWithTwoMaskWithFaceParsingFilter*>(&filter);
  draw.maskMatrix = parsing == nullptr ? nullptr : parsing->m_fMaskMatrix;
  draw.parsingMaskSlot = 1;
  draw.useMask = useMask;
  draw.form = form;
  // Settled once here, so that the callback needs no cast for each mesh it draws.
  const bool twoMasks =
      dynamic_cast<ServiceEngine::GLNormalLutWithTwoMaskFilter*>(&filter) != nullptr;
  ServiceEngine::GLNormalLutBaseFilter* target = &filter;
  draw.drawMesh = [target, twoMasks](ServiceEngine::GLVertexBufferObject* positions,
                                     ServiceEngine::GLVertexBufferObject* materialCoords,
                                     ServiceEngine::GLVertexBufferObject* maskCoords,
                                     ServiceEngine::GLElementBuffer* elements) {
    // Mask coordinates are passed on just for a filter with an extra mask; the others get null in
    // their place.
    target->FilterMeshTriGrid(positions, materialCoords, twoMasks ? maskCoords : nullptr,
                              elements);
  };
  return draw;
}

void BindEyeShadowFrameMask(const EyeShadowDraw& draw, const ServiceEngine::Face2DService& faces) {
  // Forms 1 and 2 use a mask of their own for each face, which is bound while that face is drawn,
  // so a frame-wide binding is limited to form 0.
  if (draw.filter == nullptr || !draw.useMask || draw.form != 0) return;
  const ServiceEngine::FaceParsingDataInfo* parsing = faces.m_pFaceParsingDataInfo.get();
  // When there is no parsing data, null is handed to the filter instead of the call being skipped.
  draw.filter->BindMask(parsing == nullptr ? nullptr : parsing->GetAllInOneNormalTexture(),
                        draw.parsingMaskSlot);
}

bool DrawEyeShadowEye(const EyeShadowMeshKind& kind, const EyeShadowDraw& draw,
                      ServiceEngine::Face2DService& faces, ServiceEngine::Face2DInfo& face,
                      bool isLeft, bool fitUpper, float strength,
                      const ServiceEngine::EyeMeshBufferInfo& mesh,
                      ServiceEngine::GLDoubleBuffer& frame) {
  // The test is written as a negated >= because each comparison with NaN is false; a plain
  // strength < minimum would let NaN through.
  if (draw.filter == nullptr || !(strength >= kMakeupMinStrength)) return false;
  // The update has to come before the read below, and both take the same side and fitUpper, so
  // that the points fetched are the ones just refreshed.
  if (!(face.*kind.updateEye)(isLeft, fitUpper)) return false;
  const ServiceEngine::EyePointInfo* eye = (face.*kind.getEye)(isLeft, fitUpper);
  if (eye == nullptr || !eye->m_bValid) return false;

  // The per-face mask, strength, copy and draw are those of every face part.
  const LVCore::Rect_<float> region(eye->m_aRoi[0], eye->m_aRoi[1], eye->m_aRoi[2],
                                    eye->m_aRoi[3]);
  return DrawBrowPart(draw, faces, face, strength, *eye, mesh, 0, region, frame);
}

}  // namespace EffectEngine
