/*
 * Takes a makeup cell from its JSON settings to drawn pixels, and back to JSON. The functions are
 * free and keep no state of their own: results go into the caller's variables, the cell's control
 * list or the frame. Readers turn stored percentages and 0 to 255 colours into floats from 0 to 1,
 * and the writers round them back to whole numbers. For drawing, the material rectangle is cut
 * against the face, textures are loaded in path order, mask data is checked, and the draw runs
 * with the frame's front bound. The last functions build tuning controls, hand them to the cell
 * and pass changed values to a callback.
 */
#include "effect/makeup/MakeupCellSupport.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectEngineImpl.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/face/FaceFeatureShelterSmooth.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/filter/GLBaseFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"

namespace EffectEngine {

namespace {

// The integer part of `value`, saturated to 32 bits; 0 for NaN.
int32_t TruncToInt32(double value) {
  // NaN has to go first: it compares false with both limits below and would reach the cast, which
  // is undefined for it.
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  // Both 32-bit limits are exact in double, so past these two tests the cast is always in range.
  // 3e9 gives INT32_MAX, -2.7 gives -2.
  if (whole <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (whole >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(whole);
}

// Refers to the array inside `value` without copying it, so `value` must outlive the result. Any
// other JSON type raises the type error the readers pass on.
const LVCore::lv_json::array_t& ArrayOf(const LVCore::lv_json& value) {
  return value.get_ref<const LVCore::lv_json::array_t&>();
}

// Bytes of `text` that fit in `limit` without splitting a UTF-8 sequence.
std::size_t Utf8Prefix(const std::string& text, std::size_t limit) {
  // Past this line the text is longer than `limit`, so text[end] below is a valid index from the
  // start.
  if (text.size() <= limit) return text.size();
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back until it stands before
  // a first byte. With "abc" followed by a three-byte character and a limit of 4, text[4] is a
  // continuation and text[3] is not: the result is 3 and the character is dropped whole.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

void ReadMakeupPaths(const LVCore::lv_json& json, const std::string& directory,
                     std::vector<std::string>& paths) {
  const LVCore::lv_json* found = LVCore::JsonFind(json, "Paths");
  if (found == nullptr) return;
  // Entries are added to what `paths` already holds, so a second read extends the list. No
  // separator is inserted: `directory` must end with its own. If an entry is not a string, the
  // ones before it stay appended.
  for (const LVCore::lv_json& entry : ArrayOf(*found)) {
    paths.push_back(directory + entry.get<std::string>());
  }
}

void ReadMakeupRoiRect(const LVCore::lv_json& json, const char* className,
                       LVCore::Rect_<int>& rect) {
  const LVCore::lv_json* found = LVCore::JsonFind(json, "RoiRect");
  if (found == nullptr) return;
  const LVCore::lv_json::array_t& values = ArrayOf(*found);
  if (values.size() < 4) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::RoiRect holds %d numbers, 4 are needed; kept", className,
            "Read", static_cast<int>(values.size()));
    return;
  }
  // The four numbers are converted before `rect` is touched, so an error in a later one leaves the
  // old rectangle whole. Numbers after the fourth are ignored.
  int32_t v[4];
  for (std::size_t i = 0; i < 4; ++i) v[i] = LVCore::JsonToCheckedInt32(values.at(i));
  rect = LVCore::Rect_<int>(v[0], v[1], v[2], v[3]);
}

LVCore::lv_json MakeupRoiRectJson(const LVCore::Rect_<int>& rect) {
  return LVCore::lv_json::array({rect.x, rect.y, rect.width, rect.height});
}

void ReadMakeupOpacity(const LVCore::lv_json& json, float& opacity) {
  const LVCore::lv_json* found = LVCore::JsonFind(json, "Opacity");
  // There is no clamp: 50 becomes 0.5 and 150 becomes 1.5.
  if (found != nullptr) opacity = LVCore::JsonToCheckedFloat(*found) * 0.01f;
}

int32_t MakeupOpacityJson(float opacity) {
  // Adding 0.5 before truncation makes up for the float error of the 0.01 scale: an opacity read
  // from 29 may come out a hair below 0.29, and truncation alone could then write 28. The fused
  // form rounds once, after the addition.
  return TruncToInt32(std::fma(opacity, 100.0f, 0.5f));
}

void ReadMakeupMixColor(const LVCore::lv_json& json, const char* className, float color[3]) {
  const LVCore::lv_json* found = LVCore::JsonFind(json, "MixColor");
  if (found == nullptr) return;
  const LVCore::lv_json::array_t& values = ArrayOf(*found);
  if (values.size() < 3) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::MixColor holds %d numbers, 3 are needed; kept", className,
            "Read", static_cast<int>(values.size()));
    return;
  }
  // Read into a local array first, so that a wrong type in the second or third channel does not
  // leave `color` half changed.
  float read[3];
  for (std::size_t i = 0; i < 3; ++i) read[i] = LVCore::JsonToCheckedFloat(values.at(i));
  for (std::size_t i = 0; i < 3; ++i) color[i] = read[i] * (1.0f / 255.0f);
}

LVCore::lv_json MakeupMixColorJson(const float color[3]) {
  LVCore::lv_json values = LVCore::lv_json::array();
  // Undoes the 1/255 scale of the reader: 51 is read as about 0.2, and 0.2 * 255 + 0.5 = 51.5 is
  // written as 51. Channels are not clamped to 255.
  for (int i = 0; i < 3; ++i) values.push_back(TruncToInt32(color[i] * 255.0f + 0.5f));
  return values;
}

void ReadMakeupShelterList(const LVCore::lv_json& typeOpt, std::vector<int32_t>& parts) {
  if (const LVCore::lv_json* one = LVCore::JsonFind(typeOpt, "Shelter")) {
    // Replaces the whole list with this one part, also when "ShelterList" follows and replaces it
    // again.
    parts.assign(1, LVCore::JsonToCheckedInt32(*one));
  }
  if (const LVCore::lv_json* list = LVCore::JsonFind(typeOpt, "ShelterList")) {
    // Collected aside, so a bad entry does not leave a partial list in `parts`. An empty
    // "ShelterList" is still a present key and clears the parts, including one just taken from
    // "Shelter".
    std::vector<int32_t> read;
    for (const LVCore::lv_json& entry : ArrayOf(*list)) {
      read.push_back(LVCore::JsonToCheckedInt32(entry));
    }
    parts = std::move(read);
  }
}

void WriteMakeupShelterList(const std::vector<int32_t>& parts, LVCore::lv_json& typeOpt) {
  // An empty list leaves no key behind, so reading the object back keeps whatever parts the
  // reader's target held before.
  if (!parts.empty()) typeOpt["ShelterList"] = parts;
}

void ReadMakeupMaskTypeOpt(const LVCore::lv_json& typeOpt, std::vector<int32_t>& parts,
                           int32_t& mask, int32_t& form) {
  ReadMakeupShelterList(typeOpt, parts);
  ReadJsonInt(typeOpt, "Mask", mask);
  ReadJsonInt(typeOpt, "FaceParsingMaskType", form);
}

LVCore::lv_json MakeupMaskTypeOptJson(const std::vector<int32_t>& parts, int32_t mask,
                                      int32_t form) {
  LVCore::lv_json typeOpt = LVCore::lv_json::object();
  WriteMakeupShelterList(parts, typeOpt);
  typeOpt["Mask"] = mask;
  typeOpt["FaceParsingMaskType"] = form;
  return typeOpt;
}

void DumpMakeupCell(const EffectBaseCell& cell, const std::string& type) {
  // Leaves before any string is built, so the call costs little when verbose logging is off.
  if (LVCore::g_nLogLevel.load() > LVCore::kLogVerbose) return;
  const std::string name = cell.GetEffectName() + "(" + type + ")";
  LV_LOGV(LV_TAG_EFFECT, "Effect:%s isInit: %d.", name.c_str(), cell.m_bIsInit ? 1 : 0);
  if (cell.m_pDegreeParam != nullptr) cell.m_pDegreeParam->LogDegree(name);
}

void WriteMakeupMaterials(const std::vector<std::string>& paths,
                          const std::vector<std::shared_ptr<ServiceEngine::GLTexture>>& textures,
                          bool saveOrgData, LVCore::lv_json& json,
                          const std::string& outputDirectory) {
  // Textures are matched to paths by index below; with unequal counts nothing is exported and
  // `json` stays as it was.
  if (paths.empty() || paths.size() != textures.size()) return;
  LVCore::lv_json names = LVCore::lv_json::array();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string name = ServiceEngine::FileManager::GetFileNameFromPath(paths[i]);
    names.push_back(name);
    // The name is already in the list here, so "Paths" is complete even when no file is written.
    // An empty name is not exported because the target would then be the directory itself.
    if (outputDirectory.empty() || name.empty()) continue;
    // Joined without a separator, so `outputDirectory` must end with one.
    const std::string target = outputDirectory + name;
    if (saveOrgData) {
      ServiceEngine::FileManager::CopyFile(paths[i], target);
      continue;
    }
    const ServiceEngine::GLTexture* texture = textures[i].get();
    if (texture == nullptr || !texture->m_bIsValid) continue;
    // Reads the texture back from GL, so a cell saved without its original data needs the GL
    // context current on this thread. The returned image is owned here and freed after the save.
    std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
        texture->m_nTextureId, GL_RGBA, texture->m_nWidth, texture->m_nHeight));
    if (pixels != nullptr) pixels->Save(target.c_str());
  }
  json["Paths"] = std::move(names);
}

bool CheckMakeupFaceParsing(const ServiceEngine::Face2DService& faces, int32_t form,
                            const char* className) {
  const ServiceEngine::FaceParsingDataInfo* parsing = faces.m_pFaceParsingDataInfo.get();
  const char* missing = nullptr;
  // Missing parsing data fails forms 0 to 2 alike. Other forms leave `missing` null and pass
  // without looking at the data.
  switch (form) {
    case 0:
      if (parsing == nullptr || !parsing->IsAllInOneNormalValid()) missing = "AllInOneNormalData";
      break;
    case 1:
      if (parsing == nullptr || !parsing->IsIsolateNormalValid()) missing = "IsolateNormalData";
      break;
    case 2:
      if (parsing == nullptr || !parsing->IsNoWarpNormalValid()) {
        missing = "IsolateNormalDataNoWarp";
      }
      break;
    default:
      break;
  }
  if (missing == nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::FaceParsing %s is invalid!", className, "CheckData", missing);
  return false;
}

float MakeupShelterFactor(const ServiceEngine::Face2DService& faces, int32_t faceId,
                          const std::vector<int32_t>& parts) {
  float factor = 1.0f;
  // Weights multiply, so a single 0 hides the makeup whatever the other parts say, and 0.5 with
  // 0.8 gives 0.4. A part listed twice counts twice.
  for (const int32_t part : parts) factor *= faces.GetShelterSmoothValue(faceId, part);
  return factor;
}

void DrawMakeupFace(ServiceEngine::GLBaseFilter& filter, ServiceEngine::GLDoubleBuffer& frame,
                    const LVCore::Rect_<float>& region, const std::function<void()>& draw) {
  // With framebuffer fetch the shader reads the destination pixel itself. Without it the filter
  // needs the old pixels as a texture, and sampling the texture being drawn into is undefined in
  // GL, hence the copy in the back buffer.
  if (!filter.m_bUseFBOFetch) {
    // Starts from an empty region, so the copy covers this face rather than the union with earlier
    // ones. ExtendRegion takes corners, not a size, which is why width and height are added to the
    // origin.
    frame.ResetRegion();
    frame.ExtendRegion(region.x, region.y, region.x + region.width, region.y + region.height,
                       frame.m_nWidth, frame.m_nHeight);
    frame.CopyRegionToBack();
    filter.BindSource(frame.m_bIsValid ? frame.m_pBackTexture : nullptr, 0);
  }
  // A front that cannot be bound is not drawn: the filter would draw into whatever is bound.
  if (frame.BindFront()) {
    filter.m_bExternalFBO = true;
    if (draw) draw();
  }
  // Reached on both paths, also when BindFront returned false and nothing was drawn.
  frame.UnbindFront();
}

bool LoadMakeupMaterials(ServiceEngine::GLResourceService* resources,
                         const std::vector<std::string>& paths, bool cutFirst,
                         const LVCore::Rect_<int>& canvas, const LVCore::Rect_<int>& region,
                         std::vector<std::shared_ptr<ServiceEngine::GLTexture>>& textures) {
  textures.clear();
  if (paths.empty()) return false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::shared_ptr<ServiceEngine::GLTexture> texture;
    if (resources != nullptr) {
      // The cut applies to index 0 alone; later materials are loaded whole.
      texture = i == 0 && cutFirst
                    ? resources->GenMaterialTextureAsSharedPtr(paths[i], canvas, region)
                    : resources->GenMaterialTextureAsSharedPtr(paths[i], false);
    }
    // A null entry is kept on purpose: index i must stay the texture of path i, which
    // WriteMakeupMaterials relies on too.
    textures.push_back(std::move(texture));
  }
  // True says there is one entry per path, not that the files loaded. Callers must still check the
  // entries for null.
  return textures.size() == paths.size();
}

std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> MakeMakeupImageLayerFilter(
    int32_t regionCode, int32_t form) {
  if (regionCode < 0) return std::make_shared<ServiceEngine::GLBlendImageLayerFilter>();
  std::shared_ptr<ServiceEngine::GLBlendImageLayerWithMaskFilter> filter;
  // Forms 0 and 1 differ in the parsing data they need, not in the filter that draws them.
  if (form == 0 || form == 1) {
    filter = std::make_shared<ServiceEngine::GLBlendImageLayerWithMaskFilter>();
  } else if (form == 2) {
    filter = std::make_shared<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter>();
  } else {
    return nullptr;
  }
  filter->m_nMaskChannelType = regionCode;
  return filter;
}

bool RefineMakeupRoi(const LVCore::Rect_<int>& org, const LVCore::Rect_<int>& face,
                     LVCore::Rect_<int>& refined) {
  // Set first, so that each return of false below hands back the whole rectangle.
  refined = org;
  // 64 bits: a rectangle read from a file may reach the 32-bit limits.
  const int64_t right = static_cast<int64_t>(org.x) + org.width - 1;
  const int64_t bottom = static_cast<int64_t>(org.y) + org.height - 1;
  const int64_t faceRight = static_cast<int64_t>(face.x) + face.width;
  const int64_t faceBottom = static_cast<int64_t>(face.y) + face.height;
  // `right` is the last pixel of `org`, while `faceRight` is x + width and counts as still inside.
  // For a face (10, 20, 50, 60) the edges are 60 and 80, so (10, 20, 51, 61) is inside and is not
  // cut.
  if (org.x >= face.x && org.y >= face.y && right <= faceRight && bottom <= faceBottom) {
    return false;
  }
  const int64_t left = std::max<int64_t>(org.x, face.x);
  const int64_t top = std::max<int64_t>(org.y, face.y);
  const int64_t width = std::min(right, faceRight) - left;
  const int64_t height = std::min(bottom, faceBottom) - top;
  // A negative size means the rectangles do not meet; 0 is an overlap one pixel wide and is kept.
  if (width < 0 || height < 0) return false;
  // The sizes are differences of included edges, hence the + 1. Example: `org` (0, 0, 100, 100)
  // and face (10, 20, 50, 60) give width min(99, 60) - 10 = 50 and height min(99, 80) - 20 = 60,
  // so `refined` is (10, 20, 51, 61). The casts lose nothing, as neither size can exceed that of
  // `org`.
  refined = LVCore::Rect_<int>(static_cast<int>(left), static_cast<int>(top),
                               static_cast<int>(width + 1), static_cast<int>(height + 1));
  return true;
}

bool RefineMakeupRoi(const LVCore::Rect_<int>& org, const ServiceEngine::Face2DService* faces,
                     LVCore::Rect_<int>& refined) {
  const ServiceEngine::ModelFace2D* model =
      faces == nullptr ? nullptr : faces->m_pModelFace2D.get();
  if (model == nullptr) {
    refined = org;
    return false;
  }
  const ServiceEngine::ModelFace2D::RegionRect& whole = model->m_aRegionRects[0];
  return RefineMakeupRoi(org, LVCore::Rect_<int>(whole.x, whole.y, whole.width, whole.height),
                         refined);
}

void SettleMakeupMaterialFrame(const LVCore::Rect_<int>& org, const LVCore::Rect_<int>& frame,
                               bool holds, const char* className, bool& valid, bool& needsCut) {
  valid = false;
  needsCut = false;
  if (holds) {
    valid = true;
    // Equal rectangles need no cut, so the material can be used as loaded.
    needsCut = !(org.x == frame.x && org.y == frame.y && org.width == frame.width &&
                 org.height == frame.height);
    return;
  }
  LV_LOGE(LV_TAG_EFFECT, "%s::%s():: OrgRoi = [%d, %d, %d, %d] is invalid!", className,
          "GetRefineRoiRect", org.x, org.y, org.width, org.height);
}

std::string MakeupPathLabel(int32_t index, const std::string& path) {
  std::string label = std::to_string(index) + "." +
                      ServiceEngine::FileManager::GetFileNameFromPath(path);
  // The limit covers the index and the dot as well as the file name.
  label.resize(Utf8Prefix(label, kMakeupPathLabelMaxBytes));
  return label;
}

ParamPathListControl* AddMakeupPathListControl(
    EffectBaseCell& cell, const std::vector<std::string>& paths,
    std::function<void(int32_t, const std::string&)> apply) {
  auto owned = std::make_unique<ParamPathListControl>();
  // Stays valid after the move below, since ownership changes hands but the object does not move.
  // The callback captures this pointer and is stored in the control itself.
  ParamPathListControl* control = owned.get();
  control->SetParamFlag(-1);
  control->SetLabel("素材列表");
  control->SetKeyName("PathList");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    control->AddItem(MakeupPathLabel(static_cast<int32_t>(i), paths[i]), paths[i]);
  }
  control->SetDefaultIndex(0);
  const std::size_t count = paths.size();
  if (apply) {
    control->SetDispatchFunction([control, count, apply]() {
      const int32_t index = control->GetCurrentIndex();
      // Checked against the path count at creation and against the current items, which may have
      // changed since. With no paths the count is 0 and every index is refused, although 0 was set
      // as the default.
      if (index < 0 || static_cast<std::size_t>(index) >= count ||
          static_cast<std::size_t>(index) >= control->GetItems().size()) {
        return;
      }
      apply(index, control->GetPath(index));
    });
  }
  cell.AddParamControl(std::move(owned));
  return control;
}

ParamRoiRectControl* AddMakeupRoiRectControl(
    EffectBaseCell& cell, const LVCore::Rect_<int>& rect,
    std::function<void(const LVCore::Rect_<int>&)> apply) {
  // Created without a callback because the callback needs the control's address, which exists only
  // after this call.
  ParamRoiRectControl* control = AddBrightEyeRoiRect(cell, "素材Roi", rect, nullptr);
  control->SetKeyName("RoiRect");
  if (apply) {
    control->SetDispatchFunction([control, apply]() {
      const float* v = control->GetValue();
      // The values passed through float, so coordinates beyond 2^24 may come back rounded:
      // 16777217 returns as 16777216.
      apply(LVCore::Rect_<int>(TruncToInt32(v[0]), TruncToInt32(v[1]), TruncToInt32(v[2]),
                               TruncToInt32(v[3])));
    });
  }
  return control;
}

ParamBoolControl* AddMakeupSaveOrgDataControl(EffectBaseCell& cell, bool value,
                                              std::function<void(bool)> apply) {
  ParamBoolControl* control =
      AddBrightEyeBool(cell, "保存原始数据", "SaveOrgData", value, std::move(apply));
  // Bool controls start changed, so the first dispatch hands the value over.
  control->SetChanged(true);
  return control;
}

ParamSliderControl* AddMakeupOpacityControl(EffectBaseCell& cell, float opacity,
                                            std::function<void(float)> apply) {
  // Works on the 0 to 1 value the cell keeps, not on the 0 to 100 of the configuration key with
  // the same name.
  return AddBrightEyeSlider(cell, "透明度", "Opacity", 0.0f, 1.0f, opacity, std::move(apply));
}

ParamComboBoxControl* AddMakeupComboControl(
    EffectBaseCell& cell, const char* label, const char* key,
    std::initializer_list<std::pair<int32_t, const char*>> items, int32_t value,
    std::function<void(int32_t)> apply) {
  return AddBrightEyeCombo(cell, label, key, items, value, std::move(apply));
}

ParamComboBoxControl* AddMakeupBlendTypeControl(EffectBaseCell& cell, int32_t blendType,
                                                std::function<void(int32_t)> apply) {
  // Starts with no items, because the labels are looked up at run time and added below.
  ParamComboBoxControl* combo = AddMakeupComboControl(cell, "叠加类型", "BlendType", {}, blendType,
                                                      std::move(apply));
  const ServiceEngine::GlobalStateService* state =
      cell.m_pServiceContextRef == nullptr ? nullptr
                                           : cell.m_pServiceContextRef->GetGlobalStateService();
  const std::vector<EffectEngineImpl::BlendModeTip>& modes = EffectEngineImpl::BlendModeTips();
  for (std::size_t i = 0; i < modes.size(); ++i) {
    // The item's value is its position in the mode table, so reordering that table would change
    // the meaning of stored blend types.
    combo->AddItem(static_cast<int32_t>(i),
                   state == nullptr ? std::string() : state->GetTip(modes[i].pKey));
  }
  // Set again now that the items exist; the value given at creation had no item to match.
  combo->SetDefaultValue(blendType);
  return combo;
}

ParamSelectItemControl* AddMakeupShelterControl(
    EffectBaseCell& cell, const std::vector<int32_t>& parts,
    std::function<void(const std::vector<int32_t>&)> apply) {
  auto owned = std::make_unique<ParamSelectItemControl>();
  ParamSelectItemControl* control = owned.get();
  control->SetParamFlag(-1);
  control->SetLabel("遮挡平滑");
  control->SetKeyName("ShelterType");
  control->m_vecItems = ServiceEngine::GetShelterPartIndices();
  control->m_mapItemNames = ServiceEngine::GetShelterPartLabels();
  control->m_vecSelectedItems = parts;
  if (apply) {
    // `apply` gets a reference to the control's own list and must copy it to keep the selection
    // beyond the call.
    control->SetDispatchFunction([control, apply]() { apply(control->m_vecSelectedItems); });
  }
  cell.AddParamControl(std::move(owned));
  return control;
}

ParamComboBoxControl* AddMakeupFaceParsingFormControl(EffectBaseCell& cell, int32_t form,
                                                      std::function<void(int32_t)> apply) {
  // The values are the forms that CheckMakeupFaceParsing and MakeMakeupImageLayerFilter branch on,
  // so a new form has to be added in all three places. The control's key differs from
  // "FaceParsingMaskType", under which the configuration stores the same number.
  return AddMakeupComboControl(cell, "蒙版处理类型", "Maskdealtype",
                               {{0, "AllInOneMask"}, {1, "独立MaskWarp"}, {2, "独立Mask不Warp"}},
                               form, std::move(apply));
}

}  // namespace EffectEngine
