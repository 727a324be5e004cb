#pragma once
// What the two coloured-lens cells share: the lens filter of a mask choice, the face data a
// frame needs, the eye mesh of a model version, the warp of one eye's opening image into the
// square mask buffer with the matrix that reads it back, the draw of one lens over the pupil
// mesh, and the items of their tuning lists.
//
// Mask choice: 0 the eye-opening image warped through the eye mesh, 1 to 15 the face-parsing
// region of channel rule mask - 1 (13 builds its filter but draws nothing, above 15 nothing).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace ServiceEngine {
class EyeMeshBufferInfo;
class EyePointInfo;
class EyePupilPointInfo;
class Face2DService;
class FaceParsingDataInfo;
class GLBlendImageLayerBaseFilter;
class GLDoubleBuffer;
class GLFrameBufferObject;
class GLNormalWarpFilter;
class GLTexture;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectBaseCell;
class ParamComboBoxControl;
struct EyeShadowMeshKind;

// The side of the square mask buffer, in pixels.
constexpr int32_t kPupilDefaultRoiSize = 200;
// An eye box narrower or lower than this maps the warp and the mask matrix by an unbounded
// scale: that eye is not drawn.
constexpr float kPupilMinEyeBoxSide = 1.0f;

// The channel rule of a mask choice: 0 for the eye opening, mask - 1 for 1 to 15, else -1.
int32_t PupilChannelRule(int32_t mask);
// Whether `Render` draws through face parsing (1 to 12, 14, 15).
bool IsPupilFaceParsingMask(int32_t mask);

// The eye mesh kind of a model version: 1 the normal eye mesh, 2 the symmetric one; null else.
const EyeShadowMeshKind* PupilMeshKind(int32_t modelVersion);

// Makes the lens filter of the mask choice (the ROI-mask image layer for 0, the masked image
// layer for face-parsing forms 0 and 1, its face-parsing ROI form for 2; for another form the
// held one is set up again) and initialises it with the context, the fetch switch, the channel
// rule and the blend type. `filter` keeps it only when it initialised; the answer is whether
// it holds one.
bool SetUpPupilBlendFilter(std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter>& filter,
                           ServiceEngine::ServiceContext* context, bool forceDisableFetch,
                           int32_t mask, int32_t form, int32_t blendType);

// The frame's face data: a face (silently), the face parsing of `form` for a non-zero mask,
// the eye meshes of `eyes` for mask 0 and model version 1 or 2, and the pupil mesh. A miss is
// logged as "<className>::CheckData::..." under the service tag.
bool CheckPupilFaceData(ServiceEngine::Face2DService* faces, int32_t mask, int32_t form,
                        int32_t modelVersion, std::initializer_list<bool> eyes,
                        const char* className);

// Clears `roi` to (0, 0, 0, 1) and warps `opening` over the eye mesh of `eye` into it, the
// eye's box laid over the whole square; points the ROI-mask `filter` (when it is one) at the
// square through its matrix for a width x height frame. False, with nothing drawn, for an eye
// box thinner than kPupilMinEyeBoxSide or not finite.
bool WarpPupilOpening(ServiceEngine::GLNormalWarpFilter& warp,
                      ServiceEngine::GLBlendImageLayerBaseFilter& filter,
                      ServiceEngine::GLTexture* opening, const ServiceEngine::EyePointInfo& eye,
                      const ServiceEngine::EyeMeshBufferInfo& mesh, int32_t roiSize,
                      ServiceEngine::GLFrameBufferObject* roi, int width, int height);

// The column-major 3x3 matrix that maps a frame coordinate (0 .. 1) of a width x height frame
// into the square laid over the box (x, y, w, h).
void PupilMaskMatrix(float x, float y, float w, float h, int width, int height, float out[9]);

// For face-parsing forms 1 and 2, binds face `faceId`'s own parsing mask as mask 0 (for form 2
// with its matrix, when `filter` is the ROI form); false when the face has none, and the face
// is then left as it is. Other forms bind nothing and answer true.
bool BindPupilFaceParsingMask(ServiceEngine::GLBlendImageLayerBaseFilter& filter,
                              ServiceEngine::FaceParsingDataInfo* parsing, int32_t form,
                              int32_t faceId);

// Draws the lens over `pupil`'s mesh into the front of `frame` at `strength`; without
// framebuffer fetch the pupil's box is copied to the back first.
void DrawPupilLens(ServiceEngine::GLBlendImageLayerBaseFilter& filter,
                   ServiceEngine::Face2DService& faces, const ServiceEngine::EyePupilPointInfo& pupil,
                   float strength, ServiceEngine::GLDoubleBuffer& frame);

// "MaskType": the eye opening, then the fifteen face-parsing regions.
ParamComboBoxControl* AddPupilMaskControl(EffectBaseCell& cell, int32_t mask,
                                          std::function<void(int32_t)> apply);
// The model version list (no key): 1 the source model face, 2 the symmetric one.
ParamComboBoxControl* AddPupilModelVersionControl(EffectBaseCell& cell, int32_t version,
                                                  std::function<void(int32_t)> apply);

}  // namespace EffectEngine
