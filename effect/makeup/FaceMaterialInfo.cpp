/*
 * Loads the image of one makeup material and fits it to the template rectangle of its face part.
 * Each load goes through two steps in a fixed order: RefineRoiRect compares the material's
 * rectangle with the template and leaves two flags, and LoadMaterial reads those flags to decide
 * whether to load at all and whether to cut. The initialised state then follows from whether a
 * valid texture came out. Setters split on that state, some acting before initialisation and some
 * after it.
 */
#include "effect/makeup/FaceMaterialInfo.h"

#include <cmath>
#include <limits>

#include "config/log/Log.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/ModelFace2D.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "FaceMaterialInfo";

// Face material type -> the model face's region rectangle.
constexpr int32_t kTypeRegion[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 11, 12};
// This guards the length of the table alone; the order of its entries has to be kept right by
// hand.
static_assert(sizeof(kTypeRegion) / sizeof(kTypeRegion[0]) ==
                  static_cast<size_t>(ServiceEngine::ModelFace2D::kRegionCount),
              "one region per face material type");

// Toward zero, held to the int range so that a value from a tuning control is never an
// undefined conversion (NaN gives 0).
int32_t Truncated(float value) {
  // NaN fails both range tests below, so it has to be caught before the cast.
  if (std::isnan(value)) return 0;
  // The limit is 2 to the power 31, which a float holds exactly, while the largest int,
  // 2147483647, has no exact float. Hence >= against the next value up: 3e9 gives 2147483647, and
  // -3.7 falls through to the cast and gives -3.
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

LVCore::Rect_<int> TruncatedRect(float x, float y, float width, float height) {
  return LVCore::Rect_<int>(Truncated(x), Truncated(y), Truncated(width), Truncated(height));
}

bool SameRect(const LVCore::Rect_<int>& a, const LVCore::Rect_<int>& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

int32_t FaceMaterialRegionIndex(int32_t type) {
  if (type < 0 || type >= static_cast<int32_t>(sizeof(kTypeRegion) / sizeof(kTypeRegion[0]))) {
    return -1;
  }
  // For example, type 10, the lip, gives region 1, and type 1 gives region 2.
  return kTypeRegion[type];
}

FaceMaterialInfo::FaceMaterialInfo() = default;

FaceMaterialInfo::~FaceMaterialInfo() {
  m_pMaterialTexture.reset();
  m_strPath.clear();
}

bool FaceMaterialInfo::HasTexture() const {
  return m_pMaterialTexture != nullptr && m_pMaterialTexture->m_bIsValid;
}

void FaceMaterialInfo::SetType(FaceMaterialType type) {
  m_nType = type;
  if (!m_bIsInit) return;
  // Another face part has another template rectangle, so the fit has to be redone before the
  // reload.
  RefineRoiRect();
  LoadMaterial();
  m_bIsInit = HasTexture();
}

void FaceMaterialInfo::SetPath(const std::string& path) {
  // Ignored without a message once initialised; a live record takes a new file through UpdatePath.
  if (m_bIsInit) return;
  m_strPath = path;
}

void FaceMaterialInfo::SetRoiRect(float x, float y, float width, float height) {
  if (m_bIsInit) return;
  m_orgRoiRect = TruncatedRect(x, y, width, height);
}

bool FaceMaterialInfo::Initialize() {
  if (m_nType == MATERIAL_NONE) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: Invalid Type", kClassName, "Initialize");
    return false;
  }
  if (m_bIsInit) return true;
  if (m_strPath.empty()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: Material path is empty", kClassName, "Initialize");
    return false;
  }
  // The fit comes first because LoadMaterial acts on the flags it sets.
  RefineRoiRect();
  LoadMaterial();
  m_bIsInit = HasTexture();
  return m_bIsInit;
}

void FaceMaterialInfo::UpdatePath(const std::string& path) {
  if (!m_bIsInit || path.empty()) return;
  m_strPath = path;
  // The fit does not depend on the file, so the last one is reused. If this load fails, the record
  // is no longer initialised and further updates are ignored until SetPath and Initialize are
  // called again.
  LoadMaterial();
  m_bIsInit = HasTexture();
}

void FaceMaterialInfo::UpdateRoiRect(float x, float y, float width, float height) {
  if (!m_bIsInit) return;
  m_orgRoiRect = TruncatedRect(x, y, width, height);
  RefineRoiRect();
  LoadMaterial();
  m_bIsInit = HasTexture();
}

void FaceMaterialInfo::RefineRoiRect() {
  m_bNeedRefineRoi = false;
  m_bIsRoiValid = false;
  const int32_t region = FaceMaterialRegionIndex(m_nType);
  ServiceEngine::Face2DService* faces =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetFace2DService();
  if (region >= 0 && faces != nullptr && faces->m_pModelFace2D != nullptr) {
    const ServiceEngine::ModelFace2D::RegionRect& r = faces->m_pModelFace2D->m_aRegionRects[region];
    m_refineRoiRect = LVCore::Rect_<int>(r.x, r.y, r.width, r.height);
  }
  const LVCore::Rect_<int>& m = m_orgRoiRect;
  const LVCore::Rect_<int>& t = m_refineRoiRect;
  // A material of (0, 0, 1000, 1500) against a template of (300, 400, 200, 100) passes and is
  // marked for cutting. One starting at x = 310 fails, and nothing is loaded for it.
  if (m.x <= t.x && m.y <= t.y && m.width >= t.width && m.height >= t.height) {
    m_bIsRoiValid = true;
    // Equal rectangles need no cut, so the image is then loaded whole.
    m_bNeedRefineRoi = !SameRect(m, t);
    return;
  }
  LV_LOGE(LV_TAG_EFFECT, "%s::%s(FaceMaterialType:%d):: OrgRoi = [%d, %d, %d, %d] is invalid!",
          kClassName, "RefineRoiRect", static_cast<int>(m_nType), m.x, m.y, m.width, m.height);
}

void FaceMaterialInfo::LoadMaterial() {
  // Dropped before any early return, so that a failed reload cannot leave the previous image
  // looking like a success.
  m_pMaterialTexture.reset();
  if (!m_bIsRoiValid) return;
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService();
  if (resources == nullptr) return;
  if (m_bNeedRefineRoi) {
    m_pMaterialTexture =
        resources->GenMaterialTextureAsSharedPtr(m_strPath, m_orgRoiRect, m_refineRoiRect);
  } else {
    m_pMaterialTexture = resources->GenMaterialTextureAsSharedPtr(m_strPath, false);
  }
}

}  // namespace EffectEngine
