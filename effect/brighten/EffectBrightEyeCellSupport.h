#pragma once
// What the two bright-eye cells share: the eye material keys, the strength pair of the first
// filter, the tone curves of the second, the face-parsing items and checks, the warp of one
// eye's material into a square mask buffer and the draw of one eye's box of the frame.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "core/Json.h"
#include "core/Rect.h"

namespace ServiceEngine {
class Face2DInfo;
class Face2DService;
class GLDoubleBuffer;
class GLElementBuffer;
class GLFrameBufferObject;
class GLNormalWarpFilter;
class GLTexture;
class GLVertexBufferObject;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectBaseCell;
class EyeMaterialInfo;
class GLBrightEyeProcessBaseFilter;
class ParamBoolControl;
class ParamControlBase;
class ParamCheckControl;
class ParamComboBoxControl;
class ParamPathControl;
class ParamRoiRectControl;
class ParamSliderControl;

// Faces weaker than this are not drawn.
constexpr float kBrightEyeMinDegree = 0.01f;
// Shelter parts of the eyes in the 2D face service: the eye of the left material, the other.
constexpr int kLeftEyeShelterPart = 3;
constexpr int kRightEyeShelterPart = 4;

// The first filter's (bright alpha, shadow alpha) for strength s.
void BrightEyeStrengthPair(float s, float& bright, float& shadow);

// "Paths" (two entries and more: left, right, and the pupil path when `pupilPath` is given and
// a third entry is there), "RoiRects" (eight numbers and more), "ModelVersion", "EnableEyeGrid".
void ReadEyeMaterialKeys(EyeMaterialInfo& eyes, const LVCore::lv_json& json,
                         const std::string& directory, std::string* pupilPath);
// The same keys. "Paths" holds the file names; with `outputDirectory` not empty the files go
// there: the source files with `saveOrgData` (and "RoiRects" the org ROIs), else the loaded
// textures as images (and the refined ROIs). The pupil file is always copied.
void WriteEyeMaterialKeys(const EyeMaterialInfo& eyes, bool saveOrgData,
                          const std::string* pupilPath, LVCore::lv_json& json,
                          const std::string& outputDirectory);

// "FaceParsingOpt": "Enable", "ChannelType", "FaceParsingMaskType"; the last two are written
// only when the mask is enabled.
void ReadFaceParsingOptKeys(const LVCore::lv_json& json, bool& enable, int32_t& channel,
                            int32_t& maskType);
void WriteFaceParsingOptKeys(bool enable, int32_t channel, int32_t maskType,
                             LVCore::lv_json& json);

// nb and nc of the tone tables for a brightness and a contrast in -1 .. 1.
int32_t ToneBrightnessIndex(float brightness);
int32_t ToneContrastIndex(float contrast);
// curve[i] = contrast table[brightness table[i]].
void BuildToneCurve(float brightness, float contrast, uint8_t curve[256]);

// The fifteen face-parsing channel items (values 0 .. 14).
void AddFaceParsingChannelItems(ParamComboBoxControl& combo);

// The settings a bright-eye filter takes before its Initialize: the cell's context and the
// parsing channel when face parsing is on; with `full` also the cell's fetch switch and
// whether the parsing mask is each face's own.
void ConfigureBrightEyeFilter(GLBrightEyeProcessBaseFilter& filter, const EffectBaseCell& cell,
                              bool full, bool faceParsing, int32_t channel, int32_t maskType);

// Whether the frame's face-parsing data can feed the extra mask of `maskType` (0 the
// frame-wide texture, 1 each face's own).
bool HasFaceParsingData(ServiceEngine::Face2DService& faces, int32_t maskType);
// The frame-wide face-parsing texture; null when it was not built this frame.
ServiceEngine::GLTexture* FrameFaceParsingTexture(ServiceEngine::Face2DService& faces);
// Binds the face's own parsing texture as mask `slot` of `filter` and its matrix, or the
// all-zero texture (logged under `cellName`) when the face has none.
void BindFaceParsingOfFace(ServiceEngine::ServiceContext& context,
                           ServiceEngine::Face2DService& faces,
                           const ServiceEngine::Face2DInfo& face,
                           GLBrightEyeProcessBaseFilter& filter, int slot, const char* cellName);

// The face data of a bright-eye cell: 0, 1, 2; 9 (frame-wide) or 11 (per face) with face
// parsing; 15 with the eye grid.
void DeclareBrightEyeRequireData(EffectBaseCell& cell, bool faceParsing, int32_t maskType,
                                 const EyeMaterialInfo* eyes);
// Whether the frame's face data allow drawing: a face, the face-parsing data of `maskType` when
// `faceParsing`, the eye meshes of the model version when the eye grid is on, and the
// material's grid mesh. A refusal other than no face is logged under `cellName`.
bool CheckBrightEyeFaceData(ServiceEngine::Face2DService* faces, EyeMaterialInfo& eyes,
                            bool faceParsing, int32_t maskType, const char* cellName);

// Draws the face's two eyes at `degree` on a width x height frame through
// `renderEye(box, left, strength)`, an eye of strength 0 not at all. Without face parsing each
// eye's strength is scaled by how far the eye is uncovered; with the per-face parsing mask the
// face's own parsing texture is bound as mask `parsingSlot` of `filter` first.
void DrawFaceEyes(ServiceEngine::ServiceContext& context, ServiceEngine::Face2DService& faces,
                  const ServiceEngine::Face2DInfo& face, const EyeMaterialInfo& eyes,
                  GLBrightEyeProcessBaseFilter& filter, bool faceParsing, int32_t maskType,
                  int parsingSlot, const char* cellName, int width, int height, float degree,
                  const std::function<void(const LVCore::Rect_<float>&, bool, float)>& renderEye);

// The eye's box on a width x height frame: false for a box that covers no pixel or is not
// finite.
bool IsDrawableEyeBox(const LVCore::Rect_<float>& box);

// Clears `target` to (0, 0, 0, 1) and warps `material` over the face's eye mesh into it, the
// box mapped onto the whole side x side square.
void WarpEyeMaskToRoi(ServiceEngine::GLNormalWarpFilter& warp, ServiceEngine::GLTexture* material,
                      ServiceEngine::GLVertexBufferObject* facePositions,
                      ServiceEngine::GLVertexBufferObject* materialCoords,
                      ServiceEngine::GLElementBuffer* indices, const LVCore::Rect_<float>& box,
                      int side, ServiceEngine::GLFrameBufferObject* target);

// Copies the box from the front to the back, binds the back as source 0, calls `prepare`, and
// draws the box into the front through `filter` (mask coordinates 0 .. 1 over the box, extra
// coordinates the frame's).
void DrawEyeBox(GLBrightEyeProcessBaseFilter& filter, ServiceEngine::GLDoubleBuffer& frame,
                const LVCore::Rect_<float>& box);

// Tuning controls appended to `cell`, each starting at the value given and handing its new
// value to `apply` when dispatched.
ParamComboBoxControl* AddBrightEyeCombo(
    EffectBaseCell& cell, const char* label, const char* key,
    std::initializer_list<std::pair<int32_t, const char*>> items, int32_t value,
    std::function<void(int32_t)> apply);
ParamPathControl* AddBrightEyePath(EffectBaseCell& cell, const char* label,
                                   const std::string& path,
                                   std::function<void(const std::string&)> apply);
ParamRoiRectControl* AddBrightEyeRoiRect(EffectBaseCell& cell, const char* label,
                                         const LVCore::Rect_<int>& rect,
                                         std::function<void(const float*)> apply);
ParamBoolControl* AddBrightEyeBool(EffectBaseCell& cell, const char* label, const char* key,
                                   bool value, std::function<void(bool)> apply);
ParamCheckControl* AddBrightEyeCheck(EffectBaseCell& cell, const char* label, const char* key,
                                     bool value, std::function<void(bool)> apply);
ParamSliderControl* AddBrightEyeSlider(EffectBaseCell& cell, const char* label, const char* key,
                                       float minimum, float maximum, float value,
                                       std::function<void(float)> apply);

// The path and ROI controls of the two eye materials (left path, left ROI, right path, right
// ROI), the right eye's hidden; a change updates `eyes` and the cell's readiness.
std::array<ParamControlBase*, 4> AddEyeMaterialControls(
    EffectBaseCell& cell, const std::shared_ptr<EyeMaterialInfo>& eyes);
// The eye-grid switch under `gridKey`, the keep-original-data switch over `saveOrgData` and
// the model-version choice; the grid and the version declare the cell's face data again.
void AddEyeModelControls(EffectBaseCell& cell, const std::shared_ptr<EyeMaterialInfo>& eyes,
                         const char* gridKey, bool& saveOrgData);

// The face-parsing switch and its channel choice, starting at `enable` and `channel` (their
// changes are the cell's to handle), and the mask-type choice over `maskType`, whose change
// declares the face data again and remakes the cell's filters through `createFilters`.
struct FaceParsingControls {
  ParamCheckControl* enable;
  ParamComboBoxControl* channel;
  ParamComboBoxControl* maskType;
};
FaceParsingControls AddFaceParsingControls(EffectBaseCell& cell, bool enable, int32_t channel,
                                           int32_t& maskType,
                                           std::function<bool()> createFilters);

// Withdraws the cell's required data, declares it again and registers it again.
void ReRegisterRequireData(EffectBaseCell& cell);

}  // namespace EffectEngine
