#pragma once
// Eye shadow on both eyes through a colour look-up image ("Type" "Lut"): each eye's material
// is a mask on that eye's template rectangle saying where and how strongly the look-up colour
// applies, and "Path" names the look-up image, whose size picks its layout. A face-parsing
// mask weighs it further when one is chosen. One body for the normal and the symmetric cell,
// over their group base.

#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupEyeNormalGroupBaseCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryGroupBaseCell.h"

namespace ServiceEngine {
class EyeMeshBufferInfo;
class GLNormalLutBaseFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

template <class GroupBase>
class EffectMakeupEyeGroupLutCell : public GroupBase {
 public:
  ~EffectMakeupEyeGroupLutCell() override;

  // The group keys, then "Path" joined to the effect's folder.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Type", the look-up image saved into `outputDirectory`, "Path" (its file
  // name), then the group keys; nothing while the cell is disabled.
  using GroupBase::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The look-up image, both filters, then both materials; retried in full until it succeeds.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, processing type and look-up path controls, then the group's.
  void GenerateParamControls() override;
  // One look-up filter per eye for the mask choice and form, laid out for the look-up image;
  // false unless both exist.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLNormalLutBaseFilter> m_pLeftProcessFilter;
  std::shared_ptr<ServiceEngine::GLNormalLutBaseFilter> m_pRightProcessFilter;
  std::string m_strLutPath;
  std::shared_ptr<ServiceEngine::GLTexture> m_pLutTexture;
  // Borrowed from the face service, looked up again by every Render.
  ServiceEngine::EyeMeshBufferInfo* m_pLeftEyeMeshBuf = nullptr;
  ServiceEngine::EyeMeshBufferInfo* m_pRightEyeMeshBuf = nullptr;

 protected:
  EffectMakeupEyeGroupLutCell();

 private:
  // The look-up image of `path` from the material pool; null without one.
  std::shared_ptr<ServiceEngine::GLTexture> LoadLut(const std::string& path) const;
};

extern template class EffectMakeupEyeGroupLutCell<EffectMakeupEyeNormalGroupBaseCell>;
extern template class EffectMakeupEyeGroupLutCell<EffectMakeupEyeSymmetryGroupBaseCell>;

}  // namespace EffectEngine
