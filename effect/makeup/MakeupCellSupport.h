#pragma once
// What the makeup cells share: their configuration keys and the export of their materials,
// the face-parsing data check of their masks, the occlusion factor over a part list, the
// material rectangle against the model face, the draw of one face into the frame and the
// tuning controls every makeup cell shows.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Json.h"
#include "core/Rect.h"

namespace ServiceEngine {
class Face2DService;
class GLBaseFilter;
class GLBlendImageLayerBaseFilter;
class GLDoubleBuffer;
class GLResourceService;
class GLTexture;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectBaseCell;
class ParamBoolControl;
class ParamComboBoxControl;
class ParamPathListControl;
class ParamRoiRectControl;
class ParamSelectItemControl;
class ParamSliderControl;

// A face whose opacity times strength is below this is not drawn.
constexpr float kMakeupMinStrength = 0.01f;
// The longest path-list label, in bytes.
constexpr std::size_t kMakeupPathLabelMaxBytes = 299;

// --- Keys. Each reader leaves its value as it was when the key is absent; a value of the wrong
// JSON type raises the reader's type error. `className` starts the log lines.

// "Paths": each entry appended to `paths` as `directory` followed directly by the entry.
void ReadMakeupPaths(const LVCore::lv_json& json, const std::string& directory,
                     std::vector<std::string>& paths);
// "RoiRect": x, y, width, height. Fewer than four numbers keep `rect`, with a log line.
void ReadMakeupRoiRect(const LVCore::lv_json& json, const char* className,
                       LVCore::Rect_<int>& rect);
LVCore::lv_json MakeupRoiRectJson(const LVCore::Rect_<int>& rect);
// "Opacity" 0 .. 100 as 0 .. 1; written back as trunc(opacity * 100 + 0.5).
void ReadMakeupOpacity(const LVCore::lv_json& json, float& opacity);
int32_t MakeupOpacityJson(float opacity);
// "MixColor" 0 .. 255 per channel as 0 .. 1. Fewer than three numbers keep `color`, with a log
// line; written back as trunc(c * 255 + 0.5) per channel.
void ReadMakeupMixColor(const LVCore::lv_json& json, const char* className, float color[3]);
LVCore::lv_json MakeupMixColorJson(const float color[3]);
// Of the "TypeOpt" object: "Shelter" (one part), then "ShelterList", which wins.
void ReadMakeupShelterList(const LVCore::lv_json& typeOpt, std::vector<int32_t>& parts);
// "ShelterList" into the "TypeOpt" object, only for a list that is not empty; "Shelter" is
// never written.
void WriteMakeupShelterList(const std::vector<int32_t>& parts, LVCore::lv_json& typeOpt);
// Of the "TypeOpt" object: the shelter list, "Mask" and "FaceParsingMaskType".
void ReadMakeupMaskTypeOpt(const LVCore::lv_json& typeOpt, std::vector<int32_t>& parts,
                           int32_t& mask, int32_t& form);
// A "TypeOpt" object of the shelter list, "Mask" and "FaceParsingMaskType", in that order.
LVCore::lv_json MakeupMaskTypeOptJson(const std::vector<int32_t>& parts, int32_t mask,
                                      int32_t form);
// "Effect:<name>(<type>) isInit: <flag>." and the degree, at the verbose level only.
void DumpMakeupCell(const EffectBaseCell& cell, const std::string& type);

// "Paths" (the file names of `paths`), only when there are paths and each has its texture
// entry. With `outputDirectory` not empty each file is written there under its file name:
// with `saveOrgData` a byte copy of the source, else the texture read back, skipped for an
// empty or invalid texture.
void WriteMakeupMaterials(const std::vector<std::string>& paths,
                          const std::vector<std::shared_ptr<ServiceEngine::GLTexture>>& textures,
                          bool saveOrgData, LVCore::lv_json& json,
                          const std::string& outputDirectory);

// --- Materials.

// `textures` made again, one entry per path (null without `resources` or for a file that does
// not load); with `cutFirst` the first material is drawn onto `canvas` and `region` cut from
// it. False when there are no paths.
bool LoadMakeupMaterials(ServiceEngine::GLResourceService* resources,
                         const std::vector<std::string>& paths, bool cutFirst,
                         const LVCore::Rect_<int>& canvas, const LVCore::Rect_<int>& region,
                         std::vector<std::shared_ptr<ServiceEngine::GLTexture>>& textures);

// --- Per frame.

// Whether the face parsing of `faces` holds what the mask form needs (0 the all-in-one normal
// data, 1 the isolated, 2 the isolated without warp); a miss is logged as
// "<className>::CheckData::FaceParsing ... is invalid!". Any other form passes.
bool CheckMakeupFaceParsing(const ServiceEngine::Face2DService& faces, int32_t form,
                            const char* className);
// The product of the face's smoothed occlusion weights over `parts`; 1 for an empty list.
float MakeupShelterFactor(const ServiceEngine::Face2DService& faces, int32_t faceId,
                          const std::vector<int32_t>& parts);
// Draws one face into the front buffer of `frame` through `filter`: without framebuffer fetch
// `region` (frame pixels) is first copied from the front to the back, whose texture is then
// source 0 of the filter. `draw` runs with the front bound and the filter told so.
void DrawMakeupFace(ServiceEngine::GLBaseFilter& filter, ServiceEngine::GLDoubleBuffer& frame,
                    const LVCore::Rect_<float>& region, const std::function<void()>& draw);

// --- Filters.

// The image-layer filter of a mask region code and mask form: the material is the layer and
// the mask (through its 3x3 matrix for form 2) mask 0, read in the region code's channel; no
// mask for a negative code; null for a form the filters do not know.
std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> MakeMakeupImageLayerFilter(
    int32_t regionCode, int32_t form);

// The two-mask filter of a mask region code and mask form: the material is mask 0 (red
// channel) and the mask (through its 3x3 matrix for form 2, `WithMatrix`) the extra mask, read
// in the region code's channel; `OneMask` for a negative code; null for a form the filters do
// not know.
template <typename Base, typename OneMask, typename TwoMask, typename WithMatrix>
std::shared_ptr<Base> MakeMakeupTwoMaskFilter(int32_t regionCode, int32_t form) {
  if (regionCode < 0) {
    auto filter = std::make_shared<OneMask>();
    filter->m_nMaskChannelType = 0;
    return filter;
  }
  std::shared_ptr<TwoMask> filter;
  if (form == 0 || form == 1) {
    filter = std::make_shared<TwoMask>();
  } else if (form == 2) {
    filter = std::make_shared<WithMatrix>();
  } else {
    return nullptr;
  }
  filter->m_nMaskChannelType = 0;
  filter->m_nExtraMaskChannelType = regionCode;
  return filter;
}

// Sets up `made`, or the filter `current` already holds when the mask form has none, with
// `context`, the fetch choice and what `configure` adds (false fails the set-up); `current`
// keeps the filter only when it initialised.
template <typename Filter, typename Configure>
bool SetUpMakeupFilter(std::shared_ptr<Filter> made, std::shared_ptr<Filter>& current,
                       ServiceEngine::ServiceContext* context, bool forceDisableFetch,
                       Configure&& configure) {
  std::shared_ptr<Filter> filter = made != nullptr ? std::move(made) : current;
  current.reset();
  if (filter == nullptr) return false;
  filter->m_pServiceContextRef = context;
  filter->SetForceDisableFBOFetch(forceDisableFetch);
  if (!configure(*filter) || !filter->Initialize()) return false;
  current = std::move(filter);
  return true;
}

// --- Material rectangle.

// `org` against the model face's whole-face rectangle `face` (right and bottom edges included):
// `refined` is `org` cut to the face, and the answer says whether it was cut. A rectangle
// inside the face, or one that misses it, is used whole.
bool RefineMakeupRoi(const LVCore::Rect_<int>& org, const LVCore::Rect_<int>& face,
                     LVCore::Rect_<int>& refined);
// The same against the whole-face rectangle of the model face of `faces`; without a model face
// the material is used whole.
bool RefineMakeupRoi(const LVCore::Rect_<int>& org, const ServiceEngine::Face2DService* faces,
                     LVCore::Rect_<int>& refined);

// The material rectangle `org` against the part's frame: when `holds` (the rectangle contains
// the frame), `valid` is set and `needsCut` says whether the frame differs from the rectangle;
// otherwise both stay false and "<className>::GetRefineRoiRect():: OrgRoi = [x, y, w, h] is
// invalid!" is logged.
void SettleMakeupMaterialFrame(const LVCore::Rect_<int>& org, const LVCore::Rect_<int>& frame,
                               bool holds, const char* className, bool& valid, bool& needsCut);

// --- Tuning controls, appended to the cell with the tag -1; each hands its new value to
// `apply` when dispatched.

// "%d.%s": the index and the file name of `path`, cut to kMakeupPathLabelMaxBytes at a
// character boundary.
std::string MakeupPathLabel(int32_t index, const std::string& path);
// "PathList": one item per path, item 0 current without a change. A selection outside the
// list changes nothing; else `apply` gets the index and the item's path.
ParamPathListControl* AddMakeupPathListControl(
    EffectBaseCell& cell, const std::vector<std::string>& paths,
    std::function<void(int32_t, const std::string&)> apply);
// "RoiRect": the rectangle as floats, handed back truncated toward zero.
ParamRoiRectControl* AddMakeupRoiRectControl(EffectBaseCell& cell, const LVCore::Rect_<int>& rect,
                                             std::function<void(const LVCore::Rect_<int>&)> apply);
// "SaveOrgData".
ParamBoolControl* AddMakeupSaveOrgDataControl(EffectBaseCell& cell, bool value,
                                              std::function<void(bool)> apply);
// "Opacity", 0 to 1.
ParamSliderControl* AddMakeupOpacityControl(EffectBaseCell& cell, float opacity,
                                            std::function<void(float)> apply);
// A combo of `items` (value, label), current the item of `value`; `key` may be null.
ParamComboBoxControl* AddMakeupComboControl(
    EffectBaseCell& cell, const char* label, const char* key,
    std::initializer_list<std::pair<int32_t, const char*>> items, int32_t value,
    std::function<void(int32_t)> apply);
// "BlendType": the blend modes 0 to 13, labelled with the tips the global state service holds
// for their names (empty when none is registered).
ParamComboBoxControl* AddMakeupBlendTypeControl(EffectBaseCell& cell, int32_t blendType,
                                                std::function<void(int32_t)> apply);
// "ShelterType": the occlusion parts with their names, `parts` selected; `apply` gets the
// selection in its order.
ParamSelectItemControl* AddMakeupShelterControl(
    EffectBaseCell& cell, const std::vector<int32_t>& parts,
    std::function<void(const std::vector<int32_t>&)> apply);
// "Maskdealtype": the face-parsing mask forms 0 to 2.
ParamComboBoxControl* AddMakeupFaceParsingFormControl(EffectBaseCell& cell, int32_t form,
                                                      std::function<void(int32_t)> apply);

}  // namespace EffectEngine
