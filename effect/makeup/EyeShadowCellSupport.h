#pragma once
// What the eye-shadow cells share, whether they dress one eye or both: what differs between
// the normal and the symmetric eye mesh, the data check of the eye meshes, the look-up and
// image-layer filters of a mask choice, the face-parsing mask of a frame and of a face, and the
// drawing of one eye of one face into the frame.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace ServiceEngine {
class EyeMeshBufferInfo;
class EyePointInfo;
class Face2DInfo;
class Face2DService;
class GLBaseFilter;
class GLBlendImageLayerBaseFilter;
class GLDoubleBuffer;
class GLElementBuffer;
class GLNormalLutBaseFilter;
class GLTexture;
class GLVertexBufferObject;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

// The points where the cells on the normal eye mesh and those on the symmetric one differ.
struct EyeShadowMeshKind {
  const char* singleClassName;  // heads the messages of the one-eye cells
  const char* groupClassName;   // heads the messages of the both-eye cells
  const char* meshName;         // "<class>::CheckData::<meshName> is invalid!"
  const char* partPrefix;       // of the "MakeUpPart" item: "通用-" or "对称-"
  // Model-face rectangle index of each eye's texture frame, left then right.
  int32_t templateRect[2];
  // Face material types of the both-eye cells, left then right.
  int32_t materialType[2];
  bool (ServiceEngine::Face2DService::*checkMesh)(bool isLeft);
  ServiceEngine::EyeMeshBufferInfo* (ServiceEngine::Face2DService::*getMesh)(bool isLeft) const;
  bool (ServiceEngine::Face2DInfo::*updateEye)(bool isLeft, bool fitUpper);
  ServiceEngine::EyePointInfo* (ServiceEngine::Face2DInfo::*getEye)(bool isLeft,
                                                                     bool fitUpper) const;
};

extern const EyeShadowMeshKind kNormalEyeShadowMesh;
extern const EyeShadowMeshKind kSymmetryEyeShadowMesh;

// The texture frame of one eye on the standard face canvas, from the model face of `faces`;
// false (rect untouched) without a model face. rect is x, y, width, height.
bool GetEyeShadowTemplateRect(const ServiceEngine::Face2DService* faces,
                              const EyeShadowMeshKind& kind, bool isLeft, int32_t rect[4]);

// The eye mesh of each eye in `eyes`, built on first use; at the first that is missing
// "<className>::CheckData::<meshName> is invalid!" is logged and the rest are not checked.
bool CheckEyeShadowMeshes(ServiceEngine::Face2DService& faces, const EyeShadowMeshKind& kind,
                          const char* className, std::initializer_list<bool> eyes);

// --- Filters. A mask region code of -1 is no face-parsing mask; the form is the face-parsing
// mask form (0 all-in-one, 1 per face warped, 2 per face unwarped). A form the filters do not
// know makes no new filter: the one `filter` holds, if any, is set up again. `filter` keeps
// only a filter that initialised; the answer is whether it holds one.

// The look-up filter: the material is mask 0 (red channel), the face-parsing mask the extra
// mask in the region code's channel; laid out for the look-up texture. No filter without it.
bool InitEyeShadowLutFilter(std::shared_ptr<ServiceEngine::GLNormalLutBaseFilter>& filter,
                            ServiceEngine::ServiceContext* context, bool forceDisableFetch,
                            const ServiceEngine::GLTexture* lut, int32_t regionCode,
                            int32_t form);
// The image-layer filter: the material is the layer, the face-parsing mask mask 0 in the
// region code's channel, blended by `blendMode`.
bool InitEyeShadowImageFilter(std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter>& filter,
                              ServiceEngine::ServiceContext* context, bool forceDisableFetch,
                              int32_t blendMode, int32_t regionCode, int32_t form);

// --- Per frame.

// How one eye is handed to a filter.
struct EyeShadowDraw {
  ServiceEngine::GLBaseFilter* filter = nullptr;
  float* alpha = nullptr;       // the filter's strength
  float* maskMatrix = nullptr;  // the face-parsing filter's 3x3 matrix; null for other kinds
  int32_t parsingMaskSlot = 0;  // the mask slot the face-parsing mask is bound to
  bool useMask = false;         // a face-parsing mask is chosen
  int32_t form = 0;             // its form
  // Runs with the front bound: positions, the mesh's material coordinates, the eye's mask
  // coordinates and the mesh's triangles.
  std::function<void(ServiceEngine::GLVertexBufferObject* positions,
                     ServiceEngine::GLVertexBufferObject* materialCoords,
                     ServiceEngine::GLVertexBufferObject* maskCoords,
                     ServiceEngine::GLElementBuffer* elements)>
      drawMesh;
};

// How an image-layer filter takes one eye or side: the face-parsing mask in slot 0 and, for
// the unwarped form, the filter's matrix; the mesh is drawn as the layer.
EyeShadowDraw ImageLayerEyeShadowDraw(ServiceEngine::GLBlendImageLayerBaseFilter& filter,
                                      bool useMask, int32_t form);

// How one eye's look-up filter takes the face-parsing mask: the extra mask (slot 1) and, for
// the unwarped form, the filter's matrix; the mesh's material coordinates feed the material
// mask and the eye's mask coordinates the extra one.
EyeShadowDraw LutEyeShadowDraw(ServiceEngine::GLNormalLutBaseFilter& filter, bool useMask,
                               int32_t form);

// The all-in-one face-parsing mask into the draw's slot, once a frame, for form 0.
void BindEyeShadowFrameMask(const EyeShadowDraw& draw, const ServiceEngine::Face2DService& faces);

// Draws one eye of `face` at `strength` (opacity times degree times occlusion): skipped below
// the least strength (NaN too) or when the face's eye points cannot be updated. Binds the
// face's own face-parsing mask (forms 1 and 2, with its matrix for 2), sets the strength,
// copies the eye's rectangle to the back without framebuffer fetch and draws the mesh into the
// front. True when the eye was drawn.
bool DrawEyeShadowEye(const EyeShadowMeshKind& kind, const EyeShadowDraw& draw,
                      ServiceEngine::Face2DService& faces, ServiceEngine::Face2DInfo& face,
                      bool isLeft, bool fitUpper, float strength,
                      const ServiceEngine::EyeMeshBufferInfo& mesh,
                      ServiceEngine::GLDoubleBuffer& frame);

}  // namespace EffectEngine
