#pragma once
// The ten blend programs of the colour-layer and image-layer filters, and the texts they are
// built from. All share one vertex and one fragment template (Blend_vertex.glsl,
// Blend_fragment.glsl); a program's text puts before the template the few lines that say
// which inputs it has, and, in the fragment text, the mask channel selectors. The filter's
// define list then picks the variant: the blend mode, the selector of each mask,
// REFINE_MATERIAL_COLOR, BLEND_ALPHA and the framebuffer-fetch form.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

namespace ServiceEngine {

class GLProgram;
class ServiceContext;

enum class BlendProgram : int32_t {
  kColorLayer = 0,
  kColorLayerWithMask,
  kColorLayerWithTwoMask,
  kColorLayerWithTwoMaskRoiFaceParsing,
  kImageLayer,
  kImageLayerWithMask,
  kImageLayerWithTwoMask,
  kImageLayerWithRoiMask,
  kImageLayerWithFaceParsingRoiMask,
  kImageLayerWithFaceParsingRoiTwoMask,
};

// How a mask coordinate reaches the fragment stage.
enum class BlendMaskMapping : int32_t {
  kPassThrough = 0,
  kAffine = 1,      // (M * (u, v, 1)).xy
  kProjective = 2,  // p.xy / p.z with p = M * (u, v, 1)
};

struct BlendProgramInfo {
  BlendProgram eProgram;
  const char* pFilterKey;
  uint32_t nVertexId;  // second number of the shader file names
  uint32_t nFragmentId;
  bool bImageLayer;    // a material image instead of a colour
  int32_t nMaskCount;  // 0, 1 or 2
  BlendMaskMapping eMaskMapping;
  BlendMaskMapping eExtraMaskMapping;
  // The filter class that logs for the program (a ROI member under the one it derives from),
  // and the textures its missing-texture message names after the source.
  const char* pClassName;
  const char* pMissingTextures;
};

class GLBlendShaderText {
 public:
  static const BlendProgramInfo& GetProgramInfo(BlendProgram program);

  static std::string BuildVertexText(BlendProgram program);
  // `channelTypes` are the registry's channel-type names; each gets a selector under the
  // "MASK_" and "EXTRA_MASK_" prefixes.
  static std::string BuildFragmentText(BlendProgram program,
                                       const std::map<int32_t, std::string>& channelTypes);

  // The GLSL expression over the texel `t` that a channel-type name selects: one channel
  // as it is, or the clamped sum, minimum or maximum of two to four channels in RGBA order.
  // Empty for a name that follows no such rule.
  static std::string ChannelSelectorExpression(const std::string& channelType);
  // Preprocessor lines defining `macro`(t) by the first defined `prefix` + channel-type name
  // of `channelTypes`, the red channel when none is defined; for the masked programs of other
  // filters.
  static std::string ChannelSelectorBlock(const char* prefix, const char* macro,
                                          const std::map<int32_t, std::string>& channelTypes);

  // Parts of the filters' define lists, from the context's registry and GL state; a table
  // look-up adds an empty entry for an id the table does not hold. The name of a blend mode
  // in the colour-layer or image-layer table, empty for an id it does not hold.
  static std::string BlendModeDefine(ServiceContext* context, bool imageLayer, int32_t mode);
  // `prefix` ("MASK_", "EXTRA_MASK_") and the name of the channel type (empty for an id the
  // table does not hold).
  static std::string MaskChannelDefine(ServiceContext* context, const char* prefix,
                                       int32_t channelType);
  static bool SupportsFramebufferFetch(ServiceContext* context);
  // "FRAMEBUFFER_FETCH_ADRENO", "FRAMEBUFFER_FETCH_MALI" or empty.
  static std::string FramebufferFetchDefine(ServiceContext* context);

  // Entries joined by ";", empty entries left out.
  static std::string JoinDefines(std::initializer_list<std::string> entries);

  // Builds (or finds) the program of `program` with `defines` in the context's registry, from
  // the built-in texts or, with the shader-name switch, from its shader files. Null, logged
  // by the registry, on failure.
  static GLProgram* RegisterProgram(ServiceContext* context, BlendProgram program,
                                    const std::string& defines);
};

}  // namespace ServiceEngine
