/*
 * Holds the steps of bright-eye cells that do not depend on one cell class: reading and writing
 * their JSON keys, checking the face data, drawing, and building the controls. For a frame,
 * CheckBrightEyeFaceData decides whether drawing is possible, then DrawFaceEyes works out a
 * strength per eye and calls back into the cell. The callback is expected to fill the mask with
 * WarpEyeMaskToRoi and then blend it into the frame with DrawEyeBox, in that order. The control
 * builders hand ownership to the cell and keep raw pointers in their callbacks, so the cell must
 * outlive any call of them.
 */
#include "effect/brighten/EffectBrightEyeCellSupport.h"

#include <GLES3/gl32.h>

#include <cmath>
#include <memory>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EyeMaterialInfo.h"
#include "effect/brighten/GLBrightEyeProcessBaseFilter.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"
#include "service/image/PSContrastBrightness.h"

namespace EffectEngine {

namespace {

// The position in this table is the channel value that is stored and given to the filter, so
// reordering it would change the meaning of saved settings. Entries 0 to 3 are the single regions
// (skin, eyes, brows, mouth), 4 to 9 the pairs, 10 to 13 the triples and 14 all four; 1, for
// example, is the eyes alone.
const char* const kFaceParsingChannelCaptions[15] = {
    "五官分割:面部皮肤",           "五官分割:眼睛区域",      "五官分割:眉毛区域",
    "五官分割:嘴巴区域",           "五官分割:面部+眼睛",     "五官分割:面部+眉毛",
    "五官分割:面部+嘴巴",          "五官分割:眼睛+眉毛",     "五官分割:眼睛+嘴巴",
    "五官分割:眉毛+嘴巴",          "五官分割:面部+眼睛+眉毛", "五官分割:面部+眼睛+嘴巴",
    "五官分割:面部+眉毛+嘴巴",     "五官分割:眼睛+眉毛+嘴巴",
    "五官分割:面部+眼睛+眉毛+嘴巴"};

// Takes four numbers from index `first` on, in the order x, y, width, height. The access is
// checked and throws past the end, so callers test the list size beforehand.
void ReadRect(const LVCore::lv_json::array_t& values, std::size_t first, float rect[4]) {
  for (std::size_t i = 0; i < 4; ++i) rect[i] = LVCore::JsonToCheckedFloat(values.at(first + i));
}

// Writes the material of one eye into `outputDirectory`: its source file, or the loaded
// texture as an image.
void ExportEyeMaterial(const std::string& path, const ServiceEngine::GLTexture* texture,
                       bool saveOrgData, const std::string& outputDirectory) {
  // The target keeps the file name of the source in both modes, so the name listed under "Paths"
  // fits whichever form is exported. An empty directory means that just the JSON is wanted.
  const std::string name = ServiceEngine::FileManager::GetFileNameFromPath(path);
  if (outputDirectory.empty() || name.empty()) return;
  const std::string target = ServiceEngine::FileManager::WithTrailingSlash(outputDirectory) + name;
  // In this mode a missing source file is passed over silently; the loaded texture is not used in
  // its place.
  if (saveOrgData) {
    if (ServiceEngine::FileManager::CheckFileExist(path)) {
      ServiceEngine::FileManager::CopyFile(path, target);
    }
    return;
  }
  if (texture == nullptr || !texture->m_bIsValid) return;
  // Reading the texture back needs the GL context to be current on this thread. The returned image
  // is owned here and freed on leaving the function.
  std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
      texture->m_nTextureId, GL_RGBA, texture->m_nWidth, texture->m_nHeight));
  if (pixels != nullptr) pixels->Save(target.c_str());
}

}  // namespace

void BrightEyeStrengthPair(float s, float& bright, float& shadow) {
  if (s > 0.5f) {
    bright = 0.400001f + 0.100001f * s;
    shadow = 0.100001f + 0.400001f * s;
  } else {
    bright = 0.900001f * s;
    shadow = 0.600001f * s;
  }
}

// A key that is absent leaves the matching setting of `eyes` untouched, and so does a list that is
// too short. A "Paths" or "RoiRects" value that is not an array makes get_ref throw instead of
// being skipped.
void ReadEyeMaterialKeys(EyeMaterialInfo& eyes, const LVCore::lv_json& json,
                         const std::string& directory, std::string* pupilPath) {
  if (const LVCore::lv_json* paths = LVCore::JsonFind(json, "Paths")) {
    const LVCore::lv_json::array_t& list = paths->get_ref<const LVCore::lv_json::array_t&>();
    if (list.size() >= 2) {
      // Directory and name are joined as they stand, so `directory` has to end in a separator:
      // "a/b/" and "left.png" give "a/b/left.png".
      eyes.SetMaterialPath(directory + list.at(0).get<std::string>(), true);
      eyes.SetMaterialPath(directory + list.at(1).get<std::string>(), false);
      // An empty third entry is no pupil material, not the directory.
      if (pupilPath != nullptr && list.size() >= 3) {
        const std::string pupil = list.at(2).get<std::string>();
        *pupilPath = pupil.empty() ? std::string() : directory + pupil;
      }
    }
  }
  if (const LVCore::lv_json* rects = LVCore::JsonFind(json, "RoiRects")) {
    const LVCore::lv_json::array_t& list = rects->get_ref<const LVCore::lv_json::array_t&>();
    // One flat list holds both rectangles: values 0 to 3 are the left eye's, 4 to 7 the right
    // eye's. With fewer than eight numbers neither is changed.
    if (list.size() >= 8) {
      float rect[4];
      ReadRect(list, 0, rect);
      eyes.SetOrgRoiRect(rect, true);
      ReadRect(list, 4, rect);
      eyes.SetOrgRoiRect(rect, false);
    }
  }
  if (const LVCore::lv_json* version = LVCore::JsonFind(json, "ModelVersion")) {
    eyes.SetModelVersion(LVCore::JsonToCheckedInt32(*version));
  }
  if (const LVCore::lv_json* grid = LVCore::JsonFind(json, "EnableEyeGrid")) {
    eyes.SetEnableEyeGridFlag(grid->get<bool>());
  }
}

void WriteEyeMaterialKeys(const EyeMaterialInfo& eyes, bool saveOrgData,
                          const std::string* pupilPath, LVCore::lv_json& json,
                          const std::string& outputDirectory) {
  using ServiceEngine::FileManager;
  ExportEyeMaterial(eyes.m_strLeftMaterialPath, eyes.m_pLeftMaterialTexture.get(), saveOrgData,
                    outputDirectory);
  ExportEyeMaterial(eyes.m_strRightMaterialPath, eyes.m_pRightMaterialTexture.get(), saveOrgData,
                    outputDirectory);
  LVCore::lv_json paths = LVCore::lv_json::array();
  // Names go in without their folder, since ReadEyeMaterialKeys puts its own directory in front of
  // them. The exported folder can therefore be moved.
  paths.push_back(FileManager::GetFileNameFromPath(eyes.m_strLeftMaterialPath));
  paths.push_back(FileManager::GetFileNameFromPath(eyes.m_strRightMaterialPath));
  if (pupilPath != nullptr) {
    // The pupil material is only ever the source file.
    ExportEyeMaterial(*pupilPath, nullptr, true, outputDirectory);
    paths.push_back(FileManager::GetFileNameFromPath(*pupilPath));
  }
  json["Paths"] = std::move(paths);
  // The rectangles must match the material exported above: the original ones belong to the copied
  // source file, the refined ones to the image read back from the loaded texture.
  const LVCore::Rect_<int>& left = saveOrgData ? eyes.m_LeftOrgRoiRect : eyes.m_LeftRefineRoiRect;
  const LVCore::Rect_<int>& right =
      saveOrgData ? eyes.m_RightOrgRoiRect : eyes.m_RightRefineRoiRect;
  LVCore::lv_json rects = LVCore::lv_json::array();
  // Left before right, four numbers apiece, which is the layout ReadEyeMaterialKeys splits at
  // index 4.
  for (const LVCore::Rect_<int>* r : {&left, &right}) {
    rects.push_back(static_cast<float>(r->x));
    rects.push_back(static_cast<float>(r->y));
    rects.push_back(static_cast<float>(r->width));
    rects.push_back(static_cast<float>(r->height));
  }
  json["RoiRects"] = std::move(rects);
  json["ModelVersion"] = eyes.m_nModelVersion;
  json["EnableEyeGrid"] = eyes.m_bEnableEyeGrid;
}

void ReadFaceParsingOptKeys(const LVCore::lv_json& json, bool& enable, int32_t& channel,
                            int32_t& maskType) {
  const LVCore::lv_json* parsing = LVCore::JsonFind(json, "FaceParsingOpt");
  if (parsing == nullptr) return;
  ReadJsonBool(*parsing, "Enable", enable);
  ReadJsonInt(*parsing, "ChannelType", channel);
  ReadJsonInt(*parsing, "FaceParsingMaskType", maskType);
}

void WriteFaceParsingOptKeys(bool enable, int32_t channel, int32_t maskType,
                             LVCore::lv_json& json) {
  LVCore::lv_json parsing = LVCore::lv_json::object();
  parsing["Enable"] = enable;
  // A channel or mask type chosen while parsing is off is not saved.
  if (enable) {
    parsing["ChannelType"] = channel;
    parsing["FaceParsingMaskType"] = maskType;
  }
  json["FaceParsingOpt"] = std::move(parsing);
}

int32_t ToneBrightnessIndex(float brightness) {
  const float scaled = brightness * 100.0f;
  return static_cast<int32_t>(brightness > 0.0f ? scaled + 0.5f : scaled - 0.5f);
}

// The two signs also round differently. A positive value is cut, so 0.507 gives 50, while a
// negative one is shifted up by 0.5 before the cut, so -0.5 gives -25 + 0.5 = -24.5 and then -24.
int32_t ToneContrastIndex(float contrast) {
  // Lowering contrast uses half the scale.
  return static_cast<int32_t>(contrast >= 0.0f ? contrast * 100.0f : contrast * 50.0f + 0.5f);
}

void BuildToneCurve(float brightness, float contrast, uint8_t curve[256]) {
  const ServiceEngine::PSContrastBrightness tables;
  uint8_t bright[256];
  uint8_t contrastTable[256];
  tables.GenerateBrightnessTable(bright, ToneBrightnessIndex(brightness));
  tables.GenerateContrastTable(contrastTable, ToneContrastIndex(contrast));
  // Brightness is applied first and contrast to its result, so the order of the lookups matters.
  // If the brightness table sends 100 to 120, curve[100] is the contrast table's entry 120.
  for (int i = 0; i < 256; ++i) curve[i] = contrastTable[bright[i]];
}

void AddFaceParsingChannelItems(ParamComboBoxControl& combo) {
  for (int i = 0; i < 15; ++i) combo.AddItem(i, kFaceParsingChannelCaptions[i]);
}

// Meant to run before the filter's Initialize. Settings that are not passed on keep the filter's
// own values: without `faceParsing` the extra-mask fields are untouched, and without `full` the
// fetch switch and the per-face flag are.
void ConfigureBrightEyeFilter(GLBrightEyeProcessBaseFilter& filter, const EffectBaseCell& cell,
                              bool full, bool faceParsing, int32_t channel, int32_t maskType) {
  filter.m_pServiceContextRef = cell.m_pServiceContextRef;
  if (full) filter.SetForceDisableFBOFetch(cell.m_bForceDisableFBOFetch);
  if (faceParsing) {
    filter.m_nExtraMaskChannel = channel;
    if (full) filter.m_bUseRoiExtraMask = maskType == 1;
  }
}

// The two mask types have different demands. The frame-wide one needs a valid texture, while for
// the per-face one a single face with a texture is enough, since BindFaceParsingOfFace covers the
// faces that have none.
bool HasFaceParsingData(ServiceEngine::Face2DService& faces, int32_t maskType) {
  ServiceEngine::FaceParsingDataInfo* parsing = faces.m_pFaceParsingDataInfo.get();
  if (parsing == nullptr) return false;
  if (maskType == 0) {
    const ServiceEngine::GLTexture* texture = parsing->GetAllInOneNormalTexture();
    return texture != nullptr && texture->m_bIsValid;
  }
  for (int i = 0; i < faces.m_nFaceCount; ++i) {
    const ServiceEngine::Face2DInfo* face = faces.GetFace2DInfo(i);
    if (face != nullptr && parsing->GetNoWarpTexture(face->m_nFaceId) != nullptr) return true;
  }
  return false;
}

ServiceEngine::GLTexture* FrameFaceParsingTexture(ServiceEngine::Face2DService& faces) {
  ServiceEngine::FaceParsingDataInfo* parsing = faces.m_pFaceParsingDataInfo.get();
  return parsing == nullptr ? nullptr : parsing->GetAllInOneNormalTexture();
}

// Sets the mask and its matrix together for one face. Both stay in the filter until the next face
// replaces them, so this has to run before the eyes of that face are drawn.
void BindFaceParsingOfFace(ServiceEngine::ServiceContext& context,
                           ServiceEngine::Face2DService& faces,
                           const ServiceEngine::Face2DInfo& face,
                           GLBrightEyeProcessBaseFilter& filter, int slot, const char* cellName) {
  ServiceEngine::FaceParsingDataInfo* parsing = faces.m_pFaceParsingDataInfo.get();
  ServiceEngine::GLTexture* texture =
      parsing == nullptr ? nullptr : parsing->GetNoWarpTexture(face.m_nFaceId);
  if (texture == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::FaceParsing texture of face %d is missing, none is used.",
            cellName, "Render", face.m_nFaceId);
    // Binding the black texture replaces the mask of the previous face, which would otherwise
    // remain in the slot and be applied to this one.
    texture = context.GetGLResourceService()->GetBlackTexture();
  }
  filter.BindMask(texture, slot);
  if (parsing != nullptr) {
    const ServiceEngine::FaceParsingDataInfo::Matrix3 matrix = parsing->GetMatrix(face.m_nFaceId);
    for (int i = 0; i < 9; ++i) filter.m_fMaskMatrix[i] = matrix[i];
  }
}

// The indices follow from the settings at the time of the call, so a change of the parsing flag,
// the mask type or the eye grid takes effect after ReRegisterRequireData. A null `eyes` simply
// counts as no grid.
void DeclareBrightEyeRequireData(EffectBaseCell& cell, bool faceParsing, int32_t maskType,
                                 const EyeMaterialInfo* eyes) {
  cell.AddUniqueIndex(0);
  cell.AddUniqueIndex(1);
  cell.AddUniqueIndex(2);
  if (faceParsing) cell.AddUniqueIndex(maskType == 0 ? 9 : 11);
  if (eyes != nullptr && eyes->m_bEnableEyeGrid) cell.AddUniqueIndex(15);
}

bool CheckBrightEyeFaceData(ServiceEngine::Face2DService* faces, EyeMaterialInfo& eyes,
                            bool faceParsing, int32_t maskType, const char* cellName) {
  // A frame without faces returns false without a log line, unlike the failures below.
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  if (faceParsing && !HasFaceParsingData(*faces, maskType)) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::FaceParsing Data is invalid.", cellName, "CheckData");
    return false;
  }
  if (eyes.m_bEnableEyeGrid) {
    const int32_t version = eyes.m_nModelVersion;
    for (bool left : {true, false}) {
      // Version 2 uses the symmetric mesh buffers and version 1 the normal ones, for both eyes.
      // Another version touches neither, and the outcome rests on SetGridMeshInfo.
      if (version == 2) {
        faces->CheckSymEyeMeshBuf(left);
      } else if (version == 1) {
        faces->CheckNormalEyeMeshBuf(left);
      }
    }
  }
  // Called with or without the eye grid, so its failure stops the drawing in both cases.
  if (!eyes.SetGridMeshInfo()) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::m_pEyeMaterialInfo->SetGridMeshInfo() return false.",
            cellName, "CheckData");
    return false;
  }
  return true;
}

// Derives one strength per eye from the face's degree and calls `renderEye` directly, left eye
// first. The callback works on the same `filter`, so whatever is bound here is in place when it
// draws.
void DrawFaceEyes(ServiceEngine::ServiceContext& context, ServiceEngine::Face2DService& faces,
                  const ServiceEngine::Face2DInfo& face, const EyeMaterialInfo& eyes,
                  GLBrightEyeProcessBaseFilter& filter, bool faceParsing, int32_t maskType,
                  int parsingSlot, const char* cellName, int width, int height, float degree,
                  const std::function<void(const LVCore::Rect_<float>&, bool, float)>& renderEye) {
  float leftDegree = degree;
  float rightDegree = degree;
  if (!faceParsing) {
    // Without face parsing a covered eye is faded by its own factor: a degree of 0.8 with a factor
    // of 0.5 draws at 0.4, and a factor of 0 skips that eye below. With parsing both eyes keep the
    // full degree and the mask does this work instead.
    leftDegree *= faces.GetShelterSmoothValue(face.m_nFaceId, kLeftEyeShelterPart);
    rightDegree *= faces.GetShelterSmoothValue(face.m_nFaceId, kRightEyeShelterPart);
  } else if (maskType == 1) {
    // Mask type 0 needs nothing here, because its frame-wide texture is bound by the cell before
    // the faces are walked.
    BindFaceParsingOfFace(context, faces, face, filter, parsingSlot, cellName);
  }
  if (leftDegree > 0.0f) renderEye(eyes.GetLeftEyeRect(&face, width, height), true, leftDegree);
  if (rightDegree > 0.0f) {
    renderEye(eyes.GetRightEyeRect(&face, width, height), false, rightDegree);
  }
}

// The comparisons with zero already reject NaN sizes, but an infinite width would pass them, and x
// and y have no other test. A box that lies outside the frame still passes, as no frame size is
// known here.
bool IsDrawableEyeBox(const LVCore::Rect_<float>& box) {
  return std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) &&
         std::isfinite(box.height) && box.width > 0.0f && box.height > 0.0f;
}

void WarpEyeMaskToRoi(ServiceEngine::GLNormalWarpFilter& warp, ServiceEngine::GLTexture* material,
                      ServiceEngine::GLVertexBufferObject* facePositions,
                      ServiceEngine::GLVertexBufferObject* materialCoords,
                      ServiceEngine::GLElementBuffer* indices, const LVCore::Rect_<float>& box,
                      int side, ServiceEngine::GLFrameBufferObject* target) {
  if (target->Bind() && target->IsValid()) {
    // Clearing wipes the mask of the previous eye and leaves black wherever the mesh of this one
    // does not reach, so nothing of the old shape is carried over.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The box is stretched to the whole square whatever its proportions, and DrawEyeBox spreads the
  // square over the same box again. A box of 120 by 60 with a side of 200 is scaled by about 1.67
  // across and 3.33 down.
  warp.SetRoiBox(box.x, box.y, box.width, box.height, side);
  warp.BindMaterial(material, 0);
  target->Bind();
  // The target is bound by hand just above, and the flag marks it as a framebuffer the filter does
  // not own; DrawEyeBox does the same with the front buffer.
  warp.m_bExternalFBO = true;
  warp.Warp(facePositions, materialCoords, indices);
  warp.BindMaterial(nullptr, 0);
  // The mask texture is sampled next, and in OpenGL ES reading a texture that is attached to the
  // framebuffer being drawn gives undefined results, so the target is released first.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void DrawEyeBox(GLBrightEyeProcessBaseFilter& filter, ServiceEngine::GLDoubleBuffer& frame,
                const LVCore::Rect_<float>& box) {
  const float w = static_cast<float>(frame.m_nWidth);
  const float h = static_cast<float>(frame.m_nHeight);
  const float x0 = box.x;
  const float y0 = box.y;
  const float x1 = x0 + box.width;
  const float y1 = y0 + box.height;
  // The region is narrowed to this eye's box before the copy, so no more of the frame than needed
  // is moved. The copy lets the filter read the back texture while it writes the front one, and it
  // is renewed for each eye, so that boxes which overlap build on each other.
  frame.ResetRegion();
  frame.ExtendRegion(x0, y0, x1, y1, frame.m_nWidth, frame.m_nHeight);
  frame.CopyRegionToBack();
  filter.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  filter.BindSource(frame.m_pBackFBO != nullptr && frame.m_pBackFBO->IsValid()
                        ? frame.m_pBackTexture
                        : nullptr,
                    0);
  // The three arrays list the same corners in the same order and must be changed together.
  // Positions stay in frame pixels, mask coordinates cover the whole square and frame coordinates
  // are fractions: a box at (100, 50) of 200 by 100 in a 1000 by 500 frame spans 0.1 to 0.3 both
  // ways.
  const float positions[8] = {x0, y1, x1, y1, x0, y0, x1, y0};
  const float maskCoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  const float frameCoords[8] = {x0 / w, y1 / h, x1 / w, y1 / h, x0 / w, y0 / h, x1 / w, y0 / h};
  if (frame.BindFront()) {
    filter.m_bExternalFBO = true;
    filter.FilterToFBO(positions, maskCoords, frameCoords);
  }
  frame.UnbindFront();
}

namespace {

template <class Control>
Control* Append(EffectBaseCell& cell, std::unique_ptr<Control> owned, const char* label,
                const char* key) {
  // The raw pointer is taken before the move, since `owned` is empty afterwards. It stays usable
  // as long as the cell keeps the control.
  Control* control = owned.get();
  control->SetParamFlag(-1);
  control->SetLabel(label);
  if (key != nullptr) control->SetKeyName(key);
  cell.AddParamControl(std::move(owned));
  return control;
}

}  // namespace

ParamComboBoxControl* AddBrightEyeCombo(
    EffectBaseCell& cell, const char* label, const char* key,
    std::initializer_list<std::pair<int32_t, const char*>> items, int32_t value,
    std::function<void(int32_t)> apply) {
  auto owned = std::make_unique<ParamComboBoxControl>();
  for (const auto& item : items) owned->AddItem(item.first, item.second);
  ParamComboBoxControl* combo = Append(cell, std::move(owned), label, key);
  // With an empty list there is nothing to select yet: the caller adds the items and sets the
  // default afterwards, as AddFaceParsingControls does.
  if (items.size() != 0) combo->SetDefaultValue(value);
  // The callback is installed after the default value, so setting that value cannot run `apply`.
  // The current value is read when the callback runs, not when it is made.
  if (apply) combo->SetDispatchFunction([combo, apply]() { apply(combo->GetCurrentValue()); });
  return combo;
}

ParamPathControl* AddBrightEyePath(EffectBaseCell& cell, const char* label,
                                   const std::string& path,
                                   std::function<void(const std::string&)> apply) {
  ParamPathControl* control =
      Append(cell, std::make_unique<ParamPathControl>(), label, nullptr);
  control->SetPath(path);
  if (apply) control->SetDispatchFunction([control, apply]() { apply(control->GetPath()); });
  return control;
}

ParamRoiRectControl* AddBrightEyeRoiRect(EffectBaseCell& cell, const char* label,
                                         const LVCore::Rect_<int>& rect,
                                         std::function<void(const float*)> apply) {
  ParamRoiRectControl* control =
      Append(cell, std::make_unique<ParamRoiRectControl>(), label, nullptr);
  const float values[4] = {static_cast<float>(rect.x), static_cast<float>(rect.y),
                           static_cast<float>(rect.width), static_cast<float>(rect.height)};
  control->SetDefaultValue(values, 4);
  control->SetValue(values, 4);
  // SetValue above only shows the starting rectangle, so the changed mark is cleared to keep it
  // from counting as an edit.
  control->SetChanged(false);
  if (apply) control->SetDispatchFunction([control, apply]() { apply(control->GetValue()); });
  return control;
}

ParamBoolControl* AddBrightEyeBool(EffectBaseCell& cell, const char* label, const char* key,
                                   bool value, std::function<void(bool)> apply) {
  ParamBoolControl* control = Append(cell, std::make_unique<ParamBoolControl>(), label, key);
  control->SetDefaultValue(value);
  control->SetValue(value);
  if (apply) control->SetDispatchFunction([control, apply]() { apply(control->GetValue()); });
  return control;
}

ParamCheckControl* AddBrightEyeCheck(EffectBaseCell& cell, const char* label, const char* key,
                                     bool value, std::function<void(bool)> apply) {
  ParamCheckControl* control = Append(cell, std::make_unique<ParamCheckControl>(), label, key);
  control->SetDefaultValue(value);
  if (apply) control->SetDispatchFunction([control, apply]() { apply(control->GetValue()); });
  return control;
}

// Range and value are in the slider's own unit, which need not be that of the setting; the ROI
// size, for example, is passed as hundreds of pixels and converted back in `apply`.
ParamSliderControl* AddBrightEyeSlider(EffectBaseCell& cell, const char* label, const char* key,
                                       float minimum, float maximum, float value,
                                       std::function<void(float)> apply) {
  ParamSliderControl* control = Append(cell, std::make_unique<ParamSliderControl>(), label, key);
  control->SetRange(minimum, maximum);
  control->SetDefaultValue(value);
  control->SetValue(value);
  if (apply) control->SetDispatchFunction([control, apply]() { apply(control->GetValue()); });
  return control;
}

// The result is ordered left path, left ROI, right path, right ROI, and callers rely on these
// positions to show one eye's pair at a time. The callbacks share ownership of `eyes`, so the
// object lives on even if the cell takes another one.
std::array<ParamControlBase*, 4> AddEyeMaterialControls(
    EffectBaseCell& cell, const std::shared_ptr<EyeMaterialInfo>& eyes) {
  EffectBaseCell* owner = &cell;
  std::array<ParamControlBase*, 4> controls = {};
  for (bool left : {true, false}) {
    controls[left ? 0 : 2] =
        AddBrightEyePath(cell, left ? "左眼素材" : "右眼素材",
                         left ? eyes->m_strLeftMaterialPath : eyes->m_strRightMaterialPath,
                         [owner, eyes, left](const std::string& path) {
                           if (path.empty()) return;
                           eyes->UpdateMaterialPath(path, left);
                           // The cell follows the state of the materials, so Render stops when the
                           // new material could not be made ready.
                           owner->m_bIsInit = eyes->m_bIsInit;
                         });
    controls[left ? 1 : 3] =
        AddBrightEyeRoiRect(cell, left ? "左眼Roi框" : "右眼Roi框",
                            left ? eyes->m_LeftOrgRoiRect : eyes->m_RightOrgRoiRect,
                            [owner, eyes, left](const float* rect) {
                              eyes->UpdateOrgRoiRect(rect, left);
                              owner->m_bIsInit = eyes->m_bIsInit;
                            });
  }
  // The right pair starts hidden to agree with a selector that starts on the left eye.
  controls[2]->SetVisible(false);
  controls[3]->SetVisible(false);
  return controls;
}

// `saveOrgData` is kept by reference in a callback, so it must be a member of the cell or
// something that lives as long, not a local variable.
void AddEyeModelControls(EffectBaseCell& cell, const std::shared_ptr<EyeMaterialInfo>& eyes,
                         const char* gridKey, bool& saveOrgData) {
  EffectBaseCell* owner = &cell;
  AddBrightEyeBool(cell, "使用眼睛网格", gridKey, eyes->m_bEnableEyeGrid,
                   [owner, eyes](bool value) {
                     // The flag changes before the data are declared again, because
                     // DeclareRequireData reads it to decide on index 15.
                     eyes->UpdateEnableEyeGridFlag(value);
                     owner->m_bIsInit = eyes->m_bIsInit;
                     ReRegisterRequireData(*owner);
                   });
  AddBrightEyeBool(cell, "保存原始数据", "SaveOrgData", saveOrgData,
                   [&saveOrgData](bool value) { saveOrgData = value; });
  AddBrightEyeCombo(cell, "模特图版本", nullptr, {{1, "Ver01-原始模特图"}, {2, "Ver02-左右对称"}},
                    eyes->m_nModelVersion, [owner, eyes](int32_t value) {
                      eyes->UpdateModelVersion(value);
                      owner->m_bIsInit = eyes->m_bIsInit;
                      ReRegisterRequireData(*owner);
                    });
}

// The enable and channel controls come back without callbacks, for the cell to install its own.
// The mask-type control is complete; it writes through `maskType`, which therefore has to live as
// long as the control.
FaceParsingControls AddFaceParsingControls(EffectBaseCell& cell, bool enable, int32_t channel,
                                           int32_t& maskType, std::function<bool()> createFilters) {
  FaceParsingControls controls;
  controls.enable =
      AddBrightEyeCheck(cell, "使用FaceParsing", "EnableFaceParsing", enable, nullptr);
  controls.channel = AddBrightEyeCombo(cell, "通道选项", "ChannelType", {}, channel, nullptr);
  AddFaceParsingChannelItems(*controls.channel);
  // The default is set here because the combo was created without items and skipped it.
  controls.channel->SetDefaultValue(channel);
  EffectBaseCell* owner = &cell;
  controls.maskType = AddBrightEyeCombo(cell, "蒙版处理类型", "Maskdealtype",
                                        {{0, "AllInOneMask"}, {1, "独立Mask不Warp"}}, maskType,
                                        [owner, &maskType, createFilters](int32_t value) {
                                          // The new type is stored before the other two steps,
                                          // which both depend on it: the declared index moves
                                          // between 9 and 11, and the filter's per-face flag is
                                          // fixed when it is built.
                                          maskType = value;
                                          ReRegisterRequireData(*owner);
                                          owner->m_bIsInit = createFilters();
                                        });
  return controls;
}

// Withdraws the registration made under the old settings before the new ones are declared. A
// disabled cell updates its declaration but registers nothing.
void ReRegisterRequireData(EffectBaseCell& cell) {
  cell.UnregisterRequireData();
  cell.DeclareRequireData();
  if (cell.m_bEnable) cell.RegisterRequireData();
}

}  // namespace EffectEngine
