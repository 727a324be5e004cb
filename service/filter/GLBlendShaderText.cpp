/*
 * Turns a blend program's table row and a define list into shader texts and a registered program.
 * Each text is a few #define lines, for the fragment stage also the mask channel selectors,
 * followed by a shared template; the define list then picks among the selector branches.
 * RegisterProgram ties this together and hands the registry a key, both file ids, both texts and
 * the defines. The define helpers read the program and state services of the context and cope with
 * either being null, and their table look-ups can add entries to the registry's maps.
 */
#include "service/filter/GLBlendShaderText.h"

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/ShaderTable.h"

namespace ServiceEngine {

namespace {

using Mapping = BlendMaskMapping;

// One row per program. Rows can share a fragment id and differ only in the vertex stage: the two
// one-mask ROI image programs reuse 4217933550 and change just eMaskMapping. The mask count
// decides which selectors are written, so it has to agree with the mappings and the texture names
// of the row.
const BlendProgramInfo kBlendPrograms[] = {
    {BlendProgram::kColorLayer, "BLEND_COLOR_LAYER", 3091453763u, 3095040284u, false, 0,
     Mapping::kPassThrough, Mapping::kPassThrough, "GLBlendColorLayerFilter", ""},
    {BlendProgram::kColorLayerWithMask, "BLEND_COLOR_LAYER_WITH_MASK", 983913u, 2144588747u, false,
     1, Mapping::kPassThrough, Mapping::kPassThrough, "GLBlendColorLayerWithMaskFilter", "Mask"},
    {BlendProgram::kColorLayerWithTwoMask, "BLEND_COLOR_LAYER_WITH_TWO_MASK", 448134520u,
     443590999u, false, 2, Mapping::kPassThrough, Mapping::kPassThrough,
     "GLBlendColorLayerWithTwoMaskFilter", "Mask/ExtraMask"},
    {BlendProgram::kColorLayerWithTwoMaskRoiFaceParsing,
     "BLEND_COLOR_LAYER_WITH_TWO_MASK_ROIFACEPARSING", 2049897016u, 443590999u, false, 2,
     Mapping::kPassThrough, Mapping::kProjective, "GLBlendColorLayerWithTwoMaskFilter",
     "Mask/ExtraMask"},
    {BlendProgram::kImageLayer, "BLEND_IMAGE_LAYER", 2236490789u, 2340815988u, true, 0,
     Mapping::kPassThrough, Mapping::kPassThrough, "GLBlendImageLayerFilter", "Material"},
    {BlendProgram::kImageLayerWithMask, "BLEND_IMAGE_LAYER_WITH_MASK", 4141934091u, 4217933550u,
     true, 1, Mapping::kPassThrough, Mapping::kPassThrough, "GLBlendImageLayerWithMaskFilter",
     "Material/Mask"},
    {BlendProgram::kImageLayerWithTwoMask, "BLEND_IMAGE_LAYER_WITH_TWO_MASK", 1313156525u,
     1076243555u, true, 2, Mapping::kPassThrough, Mapping::kPassThrough,
     "GLBlendImageLayerWithTwoMaskFilter", "Material/Mask/ExtraMask"},
    {BlendProgram::kImageLayerWithRoiMask, "BLEND_IMAGE_LAYER_WITH_ROIMASK", 3642405224u,
     4217933550u, true, 1, Mapping::kAffine, Mapping::kPassThrough,
     "GLBlendImageLayerWithMaskFilter", "Material/Mask"},
    {BlendProgram::kImageLayerWithFaceParsingRoiMask, "BLEND_IMAGE_LAYER_WITH_FACEPARSINFROIMASK",
     1646785711u, 4217933550u, true, 1, Mapping::kProjective, Mapping::kPassThrough,
     "GLBlendImageLayerWithMaskFilter", "Material/Mask"},
    {BlendProgram::kImageLayerWithFaceParsingRoiTwoMask,
     "BLEND_IMAGE_LAYER_WITH_FACEPARSINFROITWOMASK", 2835924672u, 1076243555u, true, 2,
     Mapping::kPassThrough, Mapping::kProjective, "GLBlendImageLayerWithTwoMaskFilter",
     "Material/Mask/ExtraMask"},
};

constexpr char kChannelTypePrefix[] = "CHANNEL_TYPE_";

// Line("BLEND_MASK_COUNT", 2) gives "#define BLEND_MASK_COUNT 2" and a newline, which is needed
// because a directive ends with its line.
std::string Line(const std::string& name, int value) {
  return "#define " + name + " " + std::to_string(value) + "\n";
}

// Lines common to both stages: which inputs the program has.
std::string InputLines(const BlendProgramInfo& info) {
  std::string lines;
  // Defined only for image layers, so its presence is the information. The mask count is written
  // even when it is 0 and can be compared in a plain #if.
  if (info.bImageLayer) lines += "#define BLEND_IMAGE_LAYER\n";
  lines += Line("BLEND_MASK_COUNT", info.nMaskCount);
  return lines;
}

// One macro `macro`(t) chosen by the defines `prefix` + channel-type name; the red channel
// when none of them is defined.
std::string SelectorBlock(const char* prefix, const char* macro,
                          const std::map<int32_t, std::string>& channelTypes) {
  // With the names CHANNEL_TYPE_R and CHANNEL_TYPE_SUM_RG under "MASK_", the block tests
  // MASK_CHANNEL_TYPE_R with #if, then MASK_CHANNEL_TYPE_SUM_RG with #elif, and ends with the red
  // fallback under #else. Branches follow the order of the ids in the map, so the lowest id wins
  // if several names are defined.
  std::string block;
  for (const auto& entry : channelTypes) {
    const std::string expression = GLBlendShaderText::ChannelSelectorExpression(entry.second);
    // Names without an expression get no branch; this also passes over the empty entries that
    // Lookup leaves in the table.
    if (expression.empty()) continue;
    // Testing for an empty block, not for the first map entry, gives the #if to the first usable
    // name even when earlier ones were skipped.
    block += (block.empty() ? "#if defined(" : "#elif defined(") + std::string(prefix) +
             entry.second + ")\n#define " + macro + "(t) " + expression + "\n";
  }
  const std::string fallback = std::string("#define ") + macro + "(t) ((t).r)\n";
  // No branch was opened, so there is no #if to close and the fallback stands alone.
  if (block.empty()) return fallback;
  return block + "#else\n" + fallback + "#endif\n";
}

}  // namespace

// Searches by eProgram, so the row order need not follow the enum. A value without a row gets the
// first one, the plain colour layer, and nothing is logged; a new enum value therefore needs its
// own row.
const BlendProgramInfo& GLBlendShaderText::GetProgramInfo(BlendProgram program) {
  for (const BlendProgramInfo& info : kBlendPrograms) {
    if (info.eProgram == program) return info;
  }
  return kBlendPrograms[0];
}

std::string GLBlendShaderText::BuildVertexText(BlendProgram program) {
  const BlendProgramInfo& info = GetProgramInfo(program);
  const char* text = ShaderTable::GetEmbeddedShader("Blend_vertex");
  // The defines precede the template because a macro takes effect only after its definition. The
  // mappings are written as their enum numbers, so renumbering BlendMaskMapping changes the shader
  // text.
  return InputLines(info) + Line("BLEND_MASK_MAP", static_cast<int>(info.eMaskMapping)) +
         Line("BLEND_EXTRA_MASK_MAP", static_cast<int>(info.eExtraMaskMapping)) +
         (text != nullptr ? text : "");
}

std::string GLBlendShaderText::BuildFragmentText(
    BlendProgram program, const std::map<int32_t, std::string>& channelTypes) {
  const BlendProgramInfo& info = GetProgramInfo(program);
  const char* text = ShaderTable::GetEmbeddedShader("Blend_fragment");
  std::string selectors;
  if (info.nMaskCount >= 1) selectors += SelectorBlock("MASK_", "LV_MASK_VALUE", channelTypes);
  if (info.nMaskCount >= 2) {
    selectors += SelectorBlock("EXTRA_MASK_", "LV_EXTRA_MASK_VALUE", channelTypes);
  }
  return InputLines(info) + selectors + (text != nullptr ? text : "");
}

std::string GLBlendShaderText::ChannelSelectorBlock(
    const char* prefix, const char* macro, const std::map<int32_t, std::string>& channelTypes) {
  return SelectorBlock(prefix, macro, channelTypes);
}

// CHANNEL_TYPE_A gives ((t).a), CHANNEL_TYPE_SUM_RG gives clamp((t).r + (t).g, 0.0, 1.0), and
// CHANNEL_TYPE_MAX_RGA gives clamp(max(max((t).r, (t).g), (t).a), 0.0, 1.0).
std::string GLBlendShaderText::ChannelSelectorExpression(const std::string& channelType) {
  const std::string prefix = kChannelTypePrefix;
  if (channelType.compare(0, prefix.size(), prefix) != 0) return std::string();
  const std::string rest = channelType.substr(prefix.size());
  const std::string order = "RGBA";
  // The parentheses round t keep a macro argument that is itself an expression in one piece.
  const auto channel = [](char letter) { return std::string("(t).") + char(letter - 'A' + 'a'); };
  if (rest.size() == 1 && order.find(rest[0]) != std::string::npos) {
    return "(" + channel(rest[0]) + ")";
  }
  // The shortest combined form has six characters, as in MIN_RG. The length test also keeps
  // rest[3] and substr(4) inside the string.
  if (rest.size() < 6 || rest[3] != '_') return std::string();
  const std::string operation = rest.substr(0, 3);
  const std::string letters = rest.substr(4);
  if (letters.size() < 2 || letters.size() > 4) return std::string();
  // The letters must be distinct channels in RGBA order.
  size_t last = 0;
  for (size_t i = 0; i < letters.size(); ++i) {
    const size_t position = order.find(letters[i]);
    // Each position must exceed the one before, which rejects repeats as well as wrong order: in
    // RR the second R is again at 0, and in GR position 0 follows 1. The test on i lets a leading
    // R at position 0 pass.
    if (position == std::string::npos || (i > 0 && position <= last)) return std::string();
    last = position;
  }
  std::string combined;
  if (operation == "SUM") {
    combined = channel(letters[0]);
    for (size_t i = 1; i < letters.size(); ++i) combined += " + " + channel(letters[i]);
  } else if (operation == "MIN" || operation == "MAX") {
    const std::string function = operation == "MIN" ? "min" : "max";
    combined = channel(letters[0]);
    // Calls are nested from the left because the GLSL min and max take two arguments.
    for (size_t i = 1; i < letters.size(); ++i) {
      combined = function + "(" + combined + ", " + channel(letters[i]) + ")";
    }
  } else {
    return std::string();
  }
  // Matters above all for sums: 0.7 + 0.6 yields 1.0 instead of 1.3.
  return "clamp(" + combined + ", 0.0, 1.0)";
}

namespace {

GLProgramService* ProgramService(ServiceContext* context) {
  return context != nullptr ? context->GetGLProgramService() : nullptr;
}

GLStateService* StateService(ServiceContext* context) {
  return context != nullptr ? context->GetGLStateService() : nullptr;
}

// Looked up with insertion, as every user of the registry's tables does: an id the table
// lacks names nothing and leaves an empty entry, which no selector or key ever uses.
std::string Lookup(std::map<int32_t, std::string>& table, int32_t id) { return table[id]; }

}  // namespace

std::string GLBlendShaderText::BlendModeDefine(ServiceContext* context, bool imageLayer,
                                               int32_t mode) {
  GLProgramService* programs = ProgramService(context);
  // JoinDefines drops the empty name, so without a program service the list simply has no blend
  // mode.
  if (programs == nullptr) return std::string();
  return Lookup(
      imageLayer ? programs->m_mapImageBlendModeDefine : programs->m_mapColorBlendModeDefine, mode);
}

std::string GLBlendShaderText::MaskChannelDefine(ServiceContext* context, const char* prefix,
                                                 int32_t channelType) {
  GLProgramService* programs = ProgramService(context);
  const std::string name =
      programs != nullptr ? Lookup(programs->m_mapChannelTypeDefine, channelType) : "";
  // The prefix comes back even when the name is empty. A bare MASK_ then stays in the define list,
  // but no branch written by SelectorBlock tests it, so the red channel is used.
  return prefix + name;
}

bool GLBlendShaderText::SupportsFramebufferFetch(ServiceContext* context) {
  const GLStateService* state = StateService(context);
  return state != nullptr && state->m_bSupportFramebufferFetch;
}

std::string GLBlendShaderText::FramebufferFetchDefine(ServiceContext* context) {
  const GLStateService* state = StateService(context);
  return state != nullptr ? state->m_strFramebufferFetchDefine : std::string();
}

std::string GLBlendShaderText::JoinDefines(std::initializer_list<std::string> entries) {
  std::string joined;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    // The separator depends on what has been written, not on the position, so skipped entries
    // leave no stray semicolon: an empty entry, A, another empty entry and B give "A;B".
    if (!joined.empty()) joined += ";";
    joined += entry;
  }
  return joined;
}

GLProgram* GLBlendShaderText::RegisterProgram(ServiceContext* context, BlendProgram program,
                                              const std::string& defines) {
  GLProgramService* programs = ProgramService(context);
  const BlendProgramInfo& info = GetProgramInfo(program);
  if (programs == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLBlendShaderText::%s:: program service is nullptr! (key %s)",
            "RegisterProgram", info.pFilterKey);
    return nullptr;
  }
  // The defines are part of the key, so that variants of one program with different define lists
  // are told apart.
  return programs->RegisterProgramByChose(
      GLProgramService::GenerateProgramKey(info.pFilterKey, defines),
      MakeIdPairKey(kShaderFileIdPrefix, info.nVertexId),
      MakeIdPairKey(kShaderFileIdPrefix, info.nFragmentId), BuildVertexText(program),
      BuildFragmentText(program, programs->m_mapChannelTypeDefine), defines);
}

}  // namespace ServiceEngine
