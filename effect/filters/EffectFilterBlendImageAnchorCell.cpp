/*
 * Places an image as a rectangle on the frame and blends it there. Read and the controls fill the
 * placement members, FeedAnchor copies them to the anchor, and UpdateGeometry asks the anchor for
 * the four corners when Render needs them. Texture coordinates and indices are fixed and uploaded
 * once by Initialize, while positions change with canvas size or placement. A change to a
 * placement member therefore has to end in PlacementChanged, or Render goes on using the old
 * rectangle. Blend filter and textures are rebuilt separately, so a new blend mode does not reload
 * images.
 */
#include "effect/filters/EffectFilterBlendImageAnchorCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/filter/AnchorLocationAlgo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectFilterBlendImageAnchorCell";
// Every blend mode of the table, "ADD" included.
constexpr int32_t kOfferedBlendModes = 14;
constexpr int32_t kQuadVertices = 4;
// Two floats per vertex, 8 bytes, so the four corners take 32 bytes. Positions and texture
// coordinates share this layout.
constexpr int kPairStride = 2 * sizeof(float);
constexpr float kQuadTexcoords[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
// Two triangles with the same winding that share the edge between vertices 1 and 2. The positions
// from the anchor must follow the corner order of the texture coordinates, or the image comes out
// twisted.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 1, 3, 2};
constexpr int32_t kNoBufferType = -1;

// The reference sizes the size combo offers.
constexpr int32_t kRefSizePresets[5][2] = {
    {360, 480}, {480, 720}, {720, 960}, {960, 1080}, {1080, 1440}};

// The "AnchorOpt" array `key` when it holds at least two elements; null when absent, or,
// with a log line, when shorter. A value that is no array raises the reader's type error.
const LVCore::lv_json* FindPair(const LVCore::lv_json& options, const char* key) {
  const LVCore::lv_json* found = LVCore::JsonFind(options, key);
  if (found == nullptr) return nullptr;
  const LVCore::lv_json::array_t& values = found->get_ref<const LVCore::lv_json::array_t&>();
  // Further elements are ignored: [1, 2, 3] is taken as 1 and 2.
  if (values.size() < 2) {
    LV_LOGW(LV_TAG_SERVICE, "%s::%s::%s holds %d numbers, 2 are needed; kept", kClassName, "Read",
            key, static_cast<int>(values.size()));
    return nullptr;
  }
  return found;
}

void ReadIntPair(const LVCore::lv_json& options, const char* key, int32_t value[2]) {
  if (const LVCore::lv_json* found = FindPair(options, key)) {
    // Both numbers are converted before either is stored, so an error raised by the second leaves
    // the old pair whole instead of half replaced.
    const int32_t a = LVCore::JsonToCheckedInt32(found->at(0));
    const int32_t b = LVCore::JsonToCheckedInt32(found->at(1));
    value[0] = a;
    value[1] = b;
  }
}

void ReadFloatPair(const LVCore::lv_json& options, const char* key, float value[2]) {
  if (const LVCore::lv_json* found = FindPair(options, key)) {
    // Converted first and stored afterwards, for the same reason as in the integer pair.
    const float a = LVCore::JsonToCheckedFloat(found->at(0));
    const float b = LVCore::JsonToCheckedFloat(found->at(1));
    value[0] = a;
    value[1] = b;
  }
}

// "RefImageSize": one number sets both sides, two set width then height; another length is
// ignored.
void ReadRefImageSize(const LVCore::lv_json& options, int32_t size[2]) {
  const LVCore::lv_json* found = LVCore::JsonFind(options, "RefImageSize");
  if (found == nullptr) return;
  const LVCore::lv_json::array_t& values = found->get_ref<const LVCore::lv_json::array_t&>();
  if (values.size() == 1) {
    // [720] gives a reference of 720 x 720.
    size[0] = size[1] = LVCore::JsonToCheckedInt32(values.at(0));
  } else if (values.size() == 2) {
    const int32_t w = LVCore::JsonToCheckedInt32(values.at(0));
    const int32_t h = LVCore::JsonToCheckedInt32(values.at(1));
    size[0] = w;
    size[1] = h;
  } else {
    // An empty array ends up here too, as does one of three or more numbers.
    LV_LOGW(LV_TAG_SERVICE, "%s::%s::RefImageSize holds %d numbers, 1 or 2 are needed; kept",
            kClassName, "Read", static_cast<int>(values.size()));
  }
}

// Gives a buffer only when it was both created and filled; if the fill reports anything but 0, the
// local pointer releases it on return. The data must hold two floats for each vertex.
std::shared_ptr<ServiceEngine::GLVertexBufferObject> MakeFilledBuffer(
    ServiceEngine::GLResourceService* resources, const float* data, int32_t vertices,
    GLenum usage) {
  if (resources == nullptr) return nullptr;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> vbo =
      resources->GenIsolateVboAsSharedPtr(kNoBufferType);
  if (vbo == nullptr || vbo->FillData(static_cast<int64_t>(vertices) * kPairStride, data,
                                      kPairStride, vertices, 1, usage) != 0) {
    return nullptr;
  }
  return vbo;
}

}  // namespace

EffectFilterBlendImageAnchorCell::EffectFilterBlendImageAnchorCell() = default;

EffectFilterBlendImageAnchorCell::~EffectFilterBlendImageAnchorCell() {
  // The filter is let go before the textures and buffers that Render hands it as raw pointers.
  m_pBlendFilter.reset();
  m_vecMaterialTextures.clear();
  m_pReferenceTexture.reset();
  m_pPositionBuffer.reset();
  m_pTexCoordBuffer.reset();
  m_pIndexBuffer.reset();
  m_pAnchorAlgo.reset();
}

void EffectFilterBlendImageAnchorCell::Read(const LVCore::lv_json& json,
                                            const std::string& directory) {
  // The base goes first because the material paths are then read with m_strDirectory, an inherited
  // member.
  EffectBaseCell::Read(json, directory);
  ReadImageLayerPaths(json, m_strDirectory, m_vecMaterialPaths);
  ReadJsonBool(json, "IsMaterialFromRef", m_bIsMaterialFromRef);
  ReadImageLayerKeys(json, m_nBlendType, m_fOpacity);
  // Without this object the whole placement keeps its present values; inside it, each absent key
  // keeps its own.
  if (const LVCore::lv_json* options = LVCore::JsonFind(json, "AnchorOpt")) {
    ReadJsonInt(*options, "RefImageSizeType", m_nRefImageSizeType);
    ReadRefImageSize(*options, m_nRefImageSize);
    ReadFloatPair(*options, "AnchorPoint", m_fAnchorPoint);
    ReadFloatPair(*options, "Position", m_fPosition);
    ReadJsonBool(*options, "PositionNormalizedFlag", m_bPositionNormalized);
    ReadIntPair(*options, "MaterialSize", m_nMaterialSize);
  }
  // Makes the next UpdateGeometry recompute the rectangle even if the canvas size has not changed.
  m_bGeometryValid = false;
  FinishCellRead(*this);
}

void EffectFilterBlendImageAnchorCell::Write(LVCore::lv_json& json,
                                             const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  // A reference image comes from memory and has no path to save. The flag is still written below,
  // so reading the result back selects the same source.
  if (!m_bIsMaterialFromRef) {
    WriteImageLayerPaths(m_vecMaterialPaths, m_vecMaterialTextures, json, outputDirectory);
  }
  json["IsMaterialFromRef"] = m_bIsMaterialFromRef;
  WriteImageLayerKeys(json, m_nBlendType, m_fOpacity);
  LVCore::lv_json options = LVCore::lv_json::object();
  options["RefImageSizeType"] = m_nRefImageSizeType;
  // Two numbers are written even if one was read: [720] comes back as [720, 720], which means the
  // same.
  options["RefImageSize"] = {m_nRefImageSize[0], m_nRefImageSize[1]};
  options["AnchorPoint"] = {m_fAnchorPoint[0], m_fAnchorPoint[1]};
  options["Position"] = {m_fPosition[0], m_fPosition[1]};
  options["PositionNormalizedFlag"] = m_bPositionNormalized;
  options["MaterialSize"] = {m_nMaterialSize[0], m_nMaterialSize[1]};
  json["AnchorOpt"] = std::move(options);
  EffectBaseCell::Write(json, outputDirectory);
}

// Replaces only the filter. Textures, buffers and the anchor stay, which lets the blend-mode
// control call it alone.
bool EffectFilterBlendImageAnchorCell::CreateBlendFilter() {
  m_pBlendFilter = MakeBlendModeFilter<ServiceEngine::GLBlendImageLayerFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch, m_nBlendType);
  return m_pBlendFilter != nullptr;
}

bool EffectFilterBlendImageAnchorCell::LoadMaterialTextures() {
  // The old textures go before the new ones are loaded, so after a failed load no earlier image is
  // left to be drawn by mistake.
  m_vecMaterialTextures.clear();
  m_pReferenceTexture.reset();
  // Counts as success with no texture at all: the cell can be initialised, but Render logs an
  // error and draws nothing until SetReferenceImage has supplied one.
  if (m_bIsMaterialFromRef) return true;
  return LoadImageLayerTextures(m_pServiceContextRef, m_vecMaterialPaths, m_vecMaterialTextures);
}

// The anchor works on its own copies, so a changed member has no effect on the rectangle until
// this has run.
void EffectFilterBlendImageAnchorCell::FeedAnchor() {
  if (m_pAnchorAlgo == nullptr) return;
  ServiceEngine::AnchorLocationAlgo& anchor = *m_pAnchorAlgo;
  anchor.m_nScaleType = m_nRefImageSizeType;
  anchor.m_nRefWidth = m_nRefImageSize[0];
  anchor.m_nRefHeight = m_nRefImageSize[1];
  anchor.m_fAnchorPoint[0] = m_fAnchorPoint[0];
  anchor.m_fAnchorPoint[1] = m_fAnchorPoint[1];
  anchor.m_fPosition[0] = m_fPosition[0];
  anchor.m_fPosition[1] = m_fPosition[1];
  anchor.m_bPositionNormalized = m_bPositionNormalized;
  anchor.m_nMaterialWidth = m_nMaterialSize[0];
  anchor.m_nMaterialHeight = m_nMaterialSize[1];
  // Comes after the copies, so the position is normalised from the new reference size and flag and
  // not from the former ones.
  anchor.UpdateNormalizedPosition();
}

// Builds the fixed buffers and the anchor before checking for the degree parameter. A call that
// fails leaves the flag false, and the next one makes all of them again.
bool EffectFilterBlendImageAnchorCell::Initialize() {
  if (m_bIsInit) return true;
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  m_pTexCoordBuffer = MakeFilledBuffer(resources, kQuadTexcoords, kQuadVertices, GL_STATIC_DRAW);
  m_pIndexBuffer =
      resources == nullptr ? nullptr : resources->GenIsolateEboAsSharedPtr(kNoBufferType);
  // OpenGL never hands out 0 as a buffer name, so 0 means that no buffer was created and the
  // object is dropped.
  if (m_pIndexBuffer != nullptr && m_pIndexBuffer->m_nEboId != 0) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_pIndexBuffer->m_nEboId);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW);
    // The element binding is part of the bound vertex array's state, so it is cleared at once to
    // keep later draws from picking up these indices.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The upload used plain GL calls, so the object's record is filled by hand: 6 indices of 2
    // bytes are 12 bytes.
    m_pIndexBuffer->m_nSize = sizeof(kQuadIndices);
    m_pIndexBuffer->m_nCount = 6;
    m_pIndexBuffer->m_nUsage = GL_STATIC_DRAW;
  } else {
    m_pIndexBuffer.reset();
  }
  m_pAnchorAlgo = std::make_shared<ServiceEngine::AnchorLocationAlgo>();
  FeedAnchor();
  if (m_pDegreeParam == nullptr || m_pTexCoordBuffer == nullptr || m_pIndexBuffer == nullptr) {
    return false;
  }
  // Images are loaded only once the filter exists; if either step fails, the cell stays
  // uninitialised.
  if (CreateBlendFilter() && LoadMaterialTextures()) {
    m_bGeometryValid = false;
    m_bIsInit = true;
  }
  return m_bIsInit;
}

void EffectFilterBlendImageAnchorCell::UpdateGeometry(int width, int height) {
  // Most frames end here. Size and flag are both checked, because a placement edit leaves the size
  // alone and a resize leaves the flag set.
  if (m_bGeometryValid && width == m_nLastCanvasWidth && height == m_nLastCanvasHeight) return;
  if (m_pAnchorAlgo == nullptr) return;
  m_nLastCanvasWidth = width;
  m_nLastCanvasHeight = height;
  ServiceEngine::AnchorQuadRecord quad;
  m_pAnchorAlgo->GenerateAnchorQuad(width, height, quad);
  const int64_t bytes = static_cast<int64_t>(quad.m_nVertexCount) * kPairStride;
  // A filled buffer of the same size is overwritten in place, 32 bytes for four vertices. At the
  // first call or after a change of vertex count a new one is made.
  if (m_pPositionBuffer != nullptr && m_pPositionBuffer->m_bIsFilled &&
      m_pPositionBuffer->m_nSize == bytes) {
    m_pPositionBuffer->UpdateData(0, quad.m_fPositions, bytes);
  } else {
    m_pPositionBuffer = MakeFilledBuffer(ResourceServiceOf(m_pServiceContextRef), quad.m_fPositions,
                                         quad.m_nVertexCount, GL_DYNAMIC_DRAW);
  }
  // The box is taken over all vertices, so it does not depend on which corner comes first.
  float minX = quad.m_fPositions[0], maxX = minX;
  float minY = quad.m_fPositions[1], maxY = minY;
  for (int i = 1; i < quad.m_nVertexCount; ++i) {
    minX = std::min(minX, quad.m_fPositions[2 * i]);
    maxX = std::max(maxX, quad.m_fPositions[2 * i]);
    minY = std::min(minY, quad.m_fPositions[2 * i + 1]);
    maxY = std::max(maxY, quad.m_fPositions[2 * i + 1]);
  }
  // For edges inside the frame this rounds the lower side outwards and the upper side to the
  // nearest pixel. Edges at 10.3 and 50.2 give x = 9 and a right side of 50, so a width of 41.
  const float x = std::trunc(minX - 0.5f);
  const float y = std::trunc(minY - 0.5f);
  m_fMaterialBounds[0] = x;
  m_fMaterialBounds[1] = y;
  // The width is measured between the rounded edges, so adding it to x in Render gives back
  // exactly the rounded right side.
  m_fMaterialBounds[2] = std::trunc(maxX + 0.5f) - x;
  m_fMaterialBounds[3] = std::trunc(maxY + 0.5f) - y;
  m_bGeometryValid = true;
}

void EffectFilterBlendImageAnchorCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || m_pBlendFilter == nullptr) {
    return;
  }
  // Only the first image of the list is drawn, even though every path is loaded.
  ServiceEngine::GLTexture* material =
      m_bIsMaterialFromRef
          ? m_pReferenceTexture.get()
          : (m_vecMaterialTextures.empty() ? nullptr : m_vecMaterialTextures.front().get());
  if (material == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::Material texture is nullptr", kClassName, "Render");
    return;
  }
  const int width = doubleBuffer->m_nWidth;
  const int height = doubleBuffer->m_nHeight;
  // Must run before the copy below, which uses the bounds, and before the draw, which uses the
  // positions.
  UpdateGeometry(width, height);
  ServiceEngine::GLBlendImageLayerFilter& filter = *m_pBlendFilter;
  PrepareImageLayer(*this, filter, material, m_fOpacity, width, height);
  if (!filter.m_bUseFBOFetch) {
    // Only the rectangle's box goes from front to back: the rest of the back is never read.
    const float* b = m_fMaterialBounds;
    // Cleared first, so that a region left by an earlier user of the buffer does not enlarge this
    // copy.
    doubleBuffer->ResetRegion();
    // Takes two corners, not a size: bounds of 9, 20, 41, 30 are passed as 9, 20, 50, 50.
    doubleBuffer->ExtendRegion(b[0], b[1], b[0] + b[2], b[1] + b[3], width, height);
    // Has to precede the draw. The shader needs the old pixels, and sampling the front texture
    // while rendering into it is undefined in OpenGL.
    doubleBuffer->CopyRegionToBack();
    filter.BindSource(doubleBuffer->m_bIsValid ? doubleBuffer->m_pBackTexture : nullptr, 0);
  }
  if (doubleBuffer->BindFront()) {
    filter.m_bExternalFBO = true;
    // The mesh covers just the rectangle, so pixels outside it keep what the front already holds.
    filter.FilterMeshTriGrid(m_pPositionBuffer.get(), m_pTexCoordBuffer.get(), nullptr, nullptr,
                             m_pIndexBuffer.get());
    doubleBuffer->UnbindFront();
  }
  // The images can be replaced between frames by the path control or SetReferenceImage, so the
  // filter must not hold on to their raw pointers.
  filter.BindMaterial(nullptr, 0);
  filter.BindSource(nullptr, 0);
}

// The pixels must hold width x height x 4 bytes, 20000 for an image of 100 x 50. Creating the
// texture needs a current GL context.
void EffectFilterBlendImageAnchorCell::SetReferenceImage(const uint8_t* pixels, int width,
                                                         int height) {
  if (pixels == nullptr || width < 1 || height < 1) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::reference image of %d x %d at %p refused; texture kept",
            kClassName, "SetReferenceImage", width, height, static_cast<const void*>(pixels));
    return;
  }
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr) return;
  std::shared_ptr<ServiceEngine::GLTexture> texture =
      resources->GenIsolateTextureAsSharedPtr(width, height, const_cast<uint8_t*>(pixels), GL_RGBA);
  // The earlier texture is given up only once the new one exists, so a failed creation leaves the
  // old image on screen.
  if (texture != nullptr) m_pReferenceTexture = std::move(texture);
}

// Treats the sliders as the source of truth and works the position out again in the current unit.
// Call it after changing the flag or the reference size and before PlacementChanged, which passes
// the result on.
void EffectFilterBlendImageAnchorCell::PositionFromSliders() {
  for (int k = 0; k < 2; ++k) {
    // There are no sliders until the controls have been generated; the position then stays as it
    // was.
    if (m_pPositionSliders[k] == nullptr) continue;
    const float value = m_pPositionSliders[k]->GetValue();
    // A slider at 0.25 gives 0.25 when normalised, and 180 with a reference width of 720 when not.
    m_fPosition[k] = m_bPositionNormalized ? value : value * static_cast<float>(m_nRefImageSize[k]);
  }
}

// Only marks the rectangle as stale. The corners depend on the canvas size, which is known in
// Render, and several edits between two frames cost a single update.
void EffectFilterBlendImageAnchorCell::PlacementChanged() {
  FeedAnchor();
  m_bGeometryValid = false;
}

void EffectFilterBlendImageAnchorCell::GenerateParamControls() {
  // Pointers from an earlier generation may refer to controls that no longer exist, so they are
  // cleared before new ones are made.
  m_pPositionSliders[0] = m_pPositionSliders[1] = nullptr;
  AddMakeupPathListControl(*this, m_vecMaterialPaths,
                           [this](int32_t index, const std::string& path) {
                             // The cast turns a negative index into a huge one, so this single
                             // test refuses both ends of the range.
                             if (static_cast<std::size_t>(index) >= m_vecMaterialPaths.size())
                               return;
                             m_vecMaterialPaths[static_cast<std::size_t>(index)] = path;
                             // All images are loaded again, not just the changed one; if any
                             // fails, the cell stops drawing.
                             m_bIsInit = LoadMaterialTextures();
                             if (index == 0 && !m_vecMaterialTextures.empty()) {
                               // A new first image is its own reference size.
                               m_nRefImageSize[0] = m_vecMaterialTextures.front()->m_nWidth;
                               m_nRefImageSize[1] = m_vecMaterialTextures.front()->m_nHeight;
                               // Keeps the fraction and not the pixel position: with the slider at
                               // 0.5, a width going from 720 to 1000 moves the position from 360
                               // to 500.
                               PositionFromSliders();
                             }
                             PlacementChanged();
                           });
  AddImageLayerBlendControl(*this, m_nBlendType, kOfferedBlendModes,
                            [this]() { return CreateBlendFilter(); });
  AddImageLayerOpacityControl(*this, m_fOpacity);

  // The ids go unchanged into the anchor's scale type, so they must keep their numbers even if the
  // labels are reordered.
  AddMakeupComboControl(*this, "参考尺寸类型", "RefImageSizeType",
                        {{0, "图片宽做参考"},
                         {1, "图片高做参考"},
                         {2, "图片长边做参考"},
                         {3, "图片短边做参考"},
                         {4, "无参考"}},
                        m_nRefImageSizeType, [this](int32_t type) {
                          m_nRefImageSizeType = type;
                          PlacementChanged();
                        });

  // Created empty and without a callback, since the items depend on the list built below and the
  // callback needs the returned pointer.
  ParamComboBoxControl* sizes =
      AddMakeupComboControl(*this, "参考尺寸大小", "RefImageSize", {}, 0, nullptr);
  std::vector<std::pair<int32_t, int32_t>> presets;
  for (const auto& preset : kRefSizePresets) presets.emplace_back(preset[0], preset[1]);
  const std::pair<int32_t, int32_t> current(m_nRefImageSize[0], m_nRefImageSize[1]);
  int32_t selected = 0;
  const auto found = std::find(presets.begin(), presets.end(), current);
  // A known size selects its preset, 720 x 960 being item 2. Another size is appended and
  // selected, so 1000 x 1000 becomes item 5; one with a zero side is not listed and item 0 is
  // selected.
  if (found != presets.end()) {
    selected = static_cast<int32_t>(found - presets.begin());
  } else if (current.first != 0 && current.second != 0) {
    presets.push_back(current);
    selected = static_cast<int32_t>(presets.size() - 1);
  }
  for (std::size_t k = 0; k < presets.size(); ++k) {
    char label[64];
    // Item 2 reads "02-720 * 960". The number in front is the id that the callback gets back.
    std::snprintf(label, sizeof(label), "%02d-%d * %d", static_cast<int>(k), presets[k].first,
                  presets[k].second);
    sizes->AddItem(static_cast<int32_t>(k), label);
  }
  sizes->SetDefaultValue(selected);
  // The list is captured by value because the local one ends with this function, and it includes
  // the size appended above.
  sizes->SetDispatchFunction([this, sizes, presets]() {
    const int32_t id = sizes->GetCurrentValue();
    if (id < 0 || static_cast<std::size_t>(id) >= presets.size()) return;
    m_nRefImageSize[0] = presets[static_cast<std::size_t>(id)].first;
    m_nRefImageSize[1] = presets[static_cast<std::size_t>(id)].second;
    PlacementChanged();
  });

  const char* const positionLabels[2] = {"位置X", "位置Y"};
  const char* const positionKeys[2] = {"PositionX", "PositionY"};
  for (int k = 0; k < 2; ++k) {
    const float reference = static_cast<float>(m_nRefImageSize[k]);
    // The inverse of the slider callback: 180 over a reference of 720 shows as 0.25. A zero
    // reference would divide by zero, so the position is then shown as it is.
    const float value =
        m_bPositionNormalized || reference == 0.0f ? m_fPosition[k] : m_fPosition[k] / reference;
    // The reference size is read when the slider moves, not when it is made, so a size chosen
    // later counts. The index is captured by value because the loop variable is gone by then.
    m_pPositionSliders[k] = AddMakeupOpacityControl(*this, value, [this, k](float v) {
      m_fPosition[k] = m_bPositionNormalized ? v : v * static_cast<float>(m_nRefImageSize[k]);
      PlacementChanged();
    });
    // The helper makes an opacity slider, so both label and key are replaced here to tell the two
    // position sliders apart.
    m_pPositionSliders[k]->SetLabel(positionLabels[k]);
    m_pPositionSliders[k]->SetKeyName(positionKeys[k]);
  }

  auto flagOwned = std::make_unique<ParamBoolControl>();
  ParamBoolControl* flag = flagOwned.get();
  flag->SetLabel("位置数据归一化");
  flag->SetKeyName("PositionNormFlag");
  flag->SetDefaultValue(m_bPositionNormalized);
  flag->SetValue(m_bPositionNormalized);
  flag->SetDispatchFunction([this, flag]() {
    // The flag has to change first, because PositionFromSliders uses it to choose the unit. With a
    // slider at 0.25 and a reference of 720, switching it on turns 180 into 0.25, and switching it
    // off turns it back.
    m_bPositionNormalized = flag->GetValue();
    PositionFromSliders();
    PlacementChanged();
  });
  AddParamControl(std::move(flagOwned));

  const char* const anchorLabels[2] = {"锚点X", "锚点Y"};
  const char* const anchorKeys[2] = {"AnchorX", "AnchorY"};
  for (int k = 0; k < 2; ++k) {
    // Anchor coordinates are fractions whatever the position flag says, so they are stored without
    // any scaling by the reference size.
    AddSliderControl(*this, anchorLabels[k], anchorKeys[k], 0.0f, 1.0f, m_fAnchorPoint[k],
                     [this, k](float v) {
                       m_fAnchorPoint[k] = v;
                       PlacementChanged();
                     });
  }
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
