#pragma once
// What the four colour-lookup cells share: the look-up image under "Path", the opacity under
// "Opacity" (percent in the file, a fraction in the cell), the look-up filter made for the
// image's layout, and the look-up image and opacity controls.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Json.h"
#include "effect/engine/CellFilterSupport.h"
#include "service/filter/GLNormalLutBaseFilter.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

class EffectBaseCell;

// The look-up image of `path` from the material-texture pool, as the image file is (not
// flipped); null for an empty path, without a resource service or when it cannot be loaded.
std::shared_ptr<ServiceEngine::GLTexture> LoadLutTexture(ServiceEngine::ServiceContext* context,
                                                         const std::string& path);

// "Path" (joined to `directory` as it stands) and "Opacity" (divided by 100, not clamped);
// an absent key keeps its member.
void ReadLutKeys(const LVCore::lv_json& json, const std::string& directory, std::string& lutPath,
                 float& opacity);

// "Path" as the bare file name of `lutPath`; with `outputDirectory` not empty a valid look-up
// texture is read back and saved there under that name.
void WriteLutPath(LVCore::lv_json& json, const std::string& outputDirectory,
                  const std::string& lutPath, const ServiceEngine::GLTexture* lutTexture);
// "Opacity" as the integer percent trunc(opacity x 100 + 0.5).
void WriteLutOpacity(LVCore::lv_json& json, float opacity);

// A look-up filter of type Filter for the layout of `lutTexture`'s size, given the context and
// the cell's fetch switch, with `setup` run before its Initialize; null when it cannot
// initialise.
template <class Filter, class Setup>
std::shared_ptr<Filter> MakeLutFilter(ServiceEngine::ServiceContext* context,
                                      bool forceDisableFetch,
                                      const ServiceEngine::GLTexture& lutTexture, Setup setup) {
  const int32_t layout = ServiceEngine::GetNormalLutType(lutTexture.m_nWidth, lutTexture.m_nHeight);
  return MakeInitializedFilter<Filter>(context, forceDisableFetch, [&](Filter& filter) {
    filter.m_nLutType = layout;
    setup(filter);
  });
}

// "基准图" (key "LutMaterial"): a path control starting at `lutPath`. A change to a path that
// is not empty takes it as `lutPath`, loads the look-up image again and sets the cell's
// initialised flag from `initFilter`; an empty path changes nothing. `lutPath` and
// `lutTexture` are the cell's members and outlive the control.
void AddLutPathControl(EffectBaseCell& cell, std::string& lutPath,
                       std::shared_ptr<ServiceEngine::GLTexture>& lutTexture,
                       std::function<bool()> initFilter);
// "透明度" (key "Opacity"): a slider over 0..1 starting at `opacity`, which takes each value.
void AddLutOpacityControl(EffectBaseCell& cell, float& opacity);

// The strength the look-up filter mixes by: the opacity times the cell's frame-wide degree
// (0 without a degree parameter).
float LutStrength(const EffectBaseCell& cell, float opacity);

}  // namespace EffectEngine
