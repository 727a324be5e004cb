/*
 * Colours the whole frame through a look-up image, with a mask deciding how strongly each pixel is
 * affected. Read stores the path, opacity and mask type; Initialize loads the image and passes on
 * to InitFilter, which builds the filters that suit both. Render then fetches the frame's mask,
 * inverting it for types 3 and 4, and draws with it. The filters depend on the loaded image and on
 * the mask type, so a change to either has to run InitFilter again.
 */
#include "effect/filters/EffectFilterLutDLMaskCell.h"

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/filters/EffectFilterLutCellSupport.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/filter/GLImageInvertFilter.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectFilterLutDLMaskCell";

// Must match the kInvertedSegment rows of the kLut table, because the invert filter is made only
// for the values named here.
bool IsInvertedMaskType(int32_t maskType) { return maskType == 3 || maskType == 4; }

}  // namespace

EffectFilterLutDLMaskCell::EffectFilterLutDLMaskCell() = default;

// Releases the filters before the textures they were bound to; plain member destruction runs in
// reverse order of declaration and would drop the inverted mask and the image first.
EffectFilterLutDLMaskCell::~EffectFilterLutDLMaskCell() {
  m_pLutFilter.reset();
  m_pInvertFilter.reset();
  m_pLutTexture.reset();
  m_pInvertedMask.reset();
}

void EffectFilterLutDLMaskCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // Works from m_strDirectory, not the argument, so the base Read has to come first.
  ReadLutKeys(json, m_strDirectory, m_strLutPath, m_fOpacity);
  ReadJsonInt(json, "MaskType", m_nMaskType);
  FinishCellRead(*this);
}

void EffectFilterLutDLMaskCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  // A disabled cell leaves json untouched, without even its name.
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  WriteLutPath(json, outputDirectory, m_strLutPath, m_pLutTexture.get());
  WriteLutOpacity(json, m_fOpacity);
  json["MaskType"] = m_nMaskType;
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectFilterLutDLMaskCell::InitFilter() {
  if (m_pLutTexture == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::Material Texture is nullptr", kClassName, "InitFilter");
    return false;
  }
  // Types 3 and 4 are real mask types, so this branch needs no check for a missing one. An invert
  // filter left from an earlier type does no harm: GetMaskTexture calls it only for inverted rows.
  if (IsInvertedMaskType(m_nMaskType)) {
    m_pInvertFilter = MakeInitializedFilter<ServiceEngine::GLImageInvertFilter>(
        m_pServiceContextRef, m_bForceDisableFBOFetch, [](ServiceEngine::GLImageInvertFilter&) {});
    if (m_pInvertFilter == nullptr) return false;
  } else if (!CheckMaskTypeSet(kClassName, m_nMaskType)) {
    return false;
  }
  // The channel is fixed when the filter is made. Type 7, the third face-parsing row, gives
  // channel 2, while segmentation masks and their inverses give 0.
  const int32_t channel = GetMaskChannelType(MaskNumbering::kLut, m_nMaskType);
  m_pLutFilter = MakeLutFilter<ServiceEngine::GLNormalLutWithMaskFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch, *m_pLutTexture,
      [channel](ServiceEngine::GLNormalLutWithMaskFilter& filter) {
        filter.m_nMaskChannelType = channel;
      });
  return m_pLutFilter != nullptr;
}

bool EffectFilterLutDLMaskCell::Initialize() {
  if (m_bIsInit) return true;
  if (!m_strLutPath.empty()) m_pLutTexture = LoadLutTexture(m_pServiceContextRef, m_strLutPath);
  // A failed attempt leaves the flag false, so the next call loads the image again.
  m_bIsInit = m_pLutTexture != nullptr && InitFilter();
  return m_bIsInit;
}

ServiceEngine::GLTexture* EffectFilterLutDLMaskCell::GetMaskTexture() {
  return EffectEngine::GetMaskTexture(
      m_pServiceContextRef, kClassName, MaskNumbering::kLut, m_nMaskType,
      [this](ServiceEngine::GLTexture* source) {
        // The inverted copy lives in m_pInvertedMask, so the pointer returned is borrowed and its
        // pixels change with the next call.
        return GetInvertedMask(m_pServiceContextRef, m_pInvertFilter.get(), m_pInvertedMask,
                               source);
      });
}

void EffectFilterLutDLMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || m_pLutFilter == nullptr || !HasActiveDegree()) {
    return;
  }
  // Fetched before the look-up filter is set up, because an inverted type runs a draw of its own
  // here. Without a mask the frame stays untouched.
  ServiceEngine::GLTexture* mask = GetMaskTexture();
  if (mask == nullptr) return;
  ServiceEngine::GLNormalLutWithMaskFilter& filter = *m_pLutFilter;
  filter.m_fAlpha = LutStrength(*this, m_fOpacity);
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  filter.BindMaterial(m_pLutTexture.get(), 0);
  filter.BindMask(mask, 0);
  DrawWholeFrame(filter, *doubleBuffer);
}

void EffectFilterLutDLMaskCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  DeclareMaskRequireData(*this, MaskNumbering::kLut, m_nMaskType);
}

void EffectFilterLutDLMaskCell::GenerateParamControls() {
  AddLutPathControl(*this, m_strLutPath, m_pLutTexture, [this]() { return InitFilter(); });
  // Passes InitFilter rather than Initialize, which would return at once on a cell that is already
  // initialised.
  AddMaskTypeControl(*this, MaskNumbering::kLut, m_nMaskType, [this]() { return InitFilter(); });
  AddLutOpacityControl(*this, m_fOpacity);
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
