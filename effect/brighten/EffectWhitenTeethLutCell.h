#pragma once
// Teeth whitening through a colour lookup image inside the teeth mask, face by face
// ("WhitenTeeth" of type "Lut").
//
// Keys: "Paths" entry 1 is the lookup image (entry 0 the teeth material, later ones unused),
// and the whiten-teeth base's.

#include <memory>
#include <string>

#include "effect/brighten/EffectWhitenTeethBaseCell.h"

namespace ServiceEngine {
class GLTexture;
}

namespace EffectEngine {

class GLWhitenTeethProcessWithLutFilter;

class EffectWhitenTeethLutCell : public EffectWhitenTeethBaseCell {
 public:
  EffectWhitenTeethLutCell();
  ~EffectWhitenTeethLutCell() override;

  // The base keys and the lookup path, then the face data and, with the tuning panel on, the
  // controls.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // The material, the lookup image, then the filters; retried until all three hold.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The lookup path, then the base's.
  void GenerateParamControls() override;
  // The warp filter, then the LUT filter of the mask options.
  bool CreateFilters() override;
  // Only with the material and the lookup image: both names under "Paths", both files into
  // `outputDirectory`, "RoiRect" and "ModelVersion".
  void WriteMaterial(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool IsReady() const override;

  std::shared_ptr<GLWhitenTeethProcessWithLutFilter> m_pLutFilter;
  std::string m_strLutPath;
  std::shared_ptr<ServiceEngine::GLTexture> m_pLutTexture;
};

}  // namespace EffectEngine
