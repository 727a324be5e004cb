#pragma once
// One makeup material on one face part: the image file, the rectangle of the 1000 x 1500
// standard face canvas the image covers, the face part, and the texture cut to that part's
// template rectangle, so that a face-part mesh's texture coordinates 0 to 1 address it.
//
//   auto info = std::make_shared<FaceMaterialInfo>();
//   info->SetServiceContext(context);
//   info->SetType(MATERIAL_NORMAL_EYE_LEFT); info->SetPath(path); info->SetRoiRect(x, y, w, h);
//   info->Initialize();                       // on the rendering thread
//   live changes: UpdatePath, UpdateRoiRect, SetType
//
// SetPath and SetRoiRect act only before a successful Initialize; UpdatePath and
// UpdateRoiRect only after one. A reload that fails leaves the record not initialised.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Rect.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

// The face parts of the model face; the values are printed in the messages.
enum FaceMaterialType : int32_t {
  MATERIAL_NONE = -1,
  MATERIAL_WHOLE_FACE = 0,
  MATERIAL_SYM_EYEBROW = 1,
  MATERIAL_EYEBROW_LEFT = 2,
  MATERIAL_EYEBROW_RIGHT = 3,
  MATERIAL_NORMAL_EYE_LEFT = 4,
  MATERIAL_NORMAL_EYE_RIGHT = 5,
  MATERIAL_SYM_EYE_LEFT = 6,
  MATERIAL_SYM_EYE_RIGHT = 7,
  MATERIAL_EYELASH_LEFT = 8,
  MATERIAL_EYELASH_RIGHT = 9,
  MATERIAL_LIP = 10,
  MATERIAL_SILKWORM_LEFT = 11,
  MATERIAL_SILKWORM_RIGHT = 12,
};

// The model face's region rectangle of `type`, or -1 for a value outside 0 .. 12. The model
// face orders its regions differently (the mouth second), so a type is never an index.
int32_t FaceMaterialRegionIndex(int32_t type);

class FaceMaterialInfo : public ServiceEngine::ServiceContextProtocol {
 public:
  FaceMaterialInfo();
  ~FaceMaterialInfo() override;

  // Always sets the type; when initialised also refits, reloads and is initialised exactly
  // when the texture loaded.
  void SetType(FaceMaterialType type);
  // Before Initialize only.
  void SetPath(const std::string& path);
  // Before Initialize only; each value truncated toward zero.
  void SetRoiRect(float x, float y, float width, float height);

  // False, with a message, without a type or a path; true at once when initialised; else
  // refits and loads, and is initialised exactly when the texture loaded.
  bool Initialize();

  // When initialised and `path` is not empty: the new file loaded with the last fit.
  void UpdatePath(const std::string& path);
  // When initialised: the new rectangle, refitted and loaded.
  void UpdateRoiRect(float x, float y, float width, float height);

  // The type's template rectangle into m_refineRoiRect and the check of m_orgRoiRect
  // against it (x and y no greater, width and height no smaller); a failure is logged.
  void RefineRoiRect();
  // Drops the texture, then loads it (cut to the template rectangle when the material
  // rectangle is larger) when the last check passed.
  void LoadMaterial();

  FaceMaterialType GetType() const { return m_nType; }
  const std::string& GetPath() const { return m_strPath; }
  const LVCore::Rect_<int>& GetOrgRoiRect() const { return m_orgRoiRect; }
  const LVCore::Rect_<int>& GetRefineRoiRect() const { return m_refineRoiRect; }
  const std::shared_ptr<ServiceEngine::GLTexture>& GetMaterialTexture() const {
    return m_pMaterialTexture;
  }
  bool IsInit() const { return m_bIsInit; }

  FaceMaterialType m_nType = MATERIAL_NONE;
  // As the owner composed it (the owners prefix the effect file's directory).
  std::string m_strPath;
  // Canvas pixels the image covers; the whole canvas by default.
  LVCore::Rect_<int> m_orgRoiRect{0, 0, 1000, 1500};
  std::shared_ptr<ServiceEngine::GLTexture> m_pMaterialTexture;
  bool m_bNeedRefineRoi = false;
  bool m_bIsRoiValid = false;
  LVCore::Rect_<int> m_refineRoiRect{0, 0, 0, 0};
  bool m_bIsInit = false;

 private:
  bool HasTexture() const;
};

}  // namespace EffectEngine
