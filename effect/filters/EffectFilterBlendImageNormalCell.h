#pragma once
// An image (the first of a material list) laid over the whole frame with a blend mode and an
// opacity scaled by the cell's degree ("FilterBlendImageNormal"). The image is stretched over
// the frame whatever its size. The keys, materials and controls every image-layer cell shares
// are here too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLBlendImageLayerBaseFilter;
class GLBlendImageLayerFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

using ImageLayerTextures = std::vector<std::shared_ptr<ServiceEngine::GLTexture>>;

// "Paths": when present the list is replaced by `directory` followed by each entry. A wrong
// JSON type raises the reader's type error.
void ReadImageLayerPaths(const LVCore::lv_json& json, const std::string& directory,
                         std::vector<std::string>& paths);
// "BlendType" and "Opacity" (percent, kept / 100, not clamped); absent keys keep the values.
void ReadImageLayerKeys(const LVCore::lv_json& json, int32_t& blendType, float& opacity);

// Every texture released, then one per path from the material-texture pool, in order; a path
// that does not load is skipped. True when every path loaded (an empty list loads).
bool LoadImageLayerTextures(ServiceEngine::ServiceContext* context,
                            const std::vector<std::string>& paths, ImageLayerTextures& textures);

// "Paths" as the bare file names, only when there are paths and each loaded; with
// `outputDirectory` not empty each file is copied byte for byte to it under its name.
void WriteImageLayerPaths(const std::vector<std::string>& paths, const ImageLayerTextures& textures,
                          LVCore::lv_json& json, const std::string& outputDirectory);
// "BlendType" and "Opacity" as the integer trunc(opacity x 100 + 0.5).
void WriteImageLayerKeys(LVCore::lv_json& json, int32_t blendType, float opacity);

// "素材列表" (key "PathList"): one item "%d.%s" per path, item 0 selected. A change of an
// item inside the list takes its path at that index and sets the cell's initialised flag
// from `reload`. `paths` is the cell's member and outlives the control.
void AddImageLayerPathList(EffectBaseCell& cell, std::vector<std::string>& paths,
                           std::function<bool()> reload);
// "叠加类型" (key "BlendType"): blend modes 0 .. offeredModes - 1 labelled with the tips
// registered for their names, selected at `blendType` (nothing for a mode without an item).
// A change stores the selected id and sets the initialised flag from `initFilter`.
void AddImageLayerBlendControl(EffectBaseCell& cell, int32_t& blendType, int32_t offeredModes,
                               std::function<bool()> initFilter);
// "透明度" (key "Opacity"): a slider over 0..1 starting at `opacity`, which takes each value.
void AddImageLayerOpacityControl(EffectBaseCell& cell, float& opacity);

// The canvas (the frame size), material slot 0 = `material` and the layer alpha, opacity
// times the cell's frame-wide degree (0 without a degree parameter).
void PrepareImageLayer(const EffectBaseCell& cell,
                       ServiceEngine::GLBlendImageLayerBaseFilter& filter,
                       ServiceEngine::GLTexture* material, float opacity, int width, int height);

class EffectFilterBlendImageNormalCell : public EffectBaseCell {
 public:
  EffectFilterBlendImageNormalCell();
  ~EffectFilterBlendImageNormalCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // Only with a degree parameter: the filter, then the materials; once initialised it stays so.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;

  // A new filter for the blend mode; false, with no filter, when it cannot initialise.
  bool InitFilter();
  bool LoadMaterialTextures();

  int32_t m_nBlendType = -1;
  float m_fOpacity = 0.0f;
  std::vector<std::string> m_vecMaterialPaths;
  ImageLayerTextures m_vecMaterialTextures;
  std::shared_ptr<ServiceEngine::GLBlendImageLayerFilter> m_pBlendFilter;
};

}  // namespace EffectEngine
