// The image-based-light records: their defaults and resets, the JSON forms of the switches,
// parameters and samplers read and written, the name tables, the sampler paths and the
// level files of a mip-mapped texture.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/makeup/ImageBasedLightConfig.h"
#include "service/core/ServiceTestSupport.h"
#include "support/LogCapture.h"
#include "support/JsonKeys.h"

namespace {

using EffectEngine::IBLSamplerTable;
using EffectEngine::IBLTextureTable;
using EffectEngine::SIBLParam;
using EffectEngine::SIBLSampler;
using EffectEngine::SIBLSwitchOption;
using LVCore::lv_json;

using lvtest::JsonKeys;

// The tests call the reading and writing functions on small JSON values and check the records,
// tables and files that result. Three helpers wrap a fragment in its section, read it into a new
// record or table and return that. The first test is a table of lambdas, each a separate
// configuration; the next two cover names and paths. The last three go the other way: they write a
// record or table, check keys and values, and read the JSON back, so that reader and writer are
// held to the same format.
std::shared_ptr<SIBLParam> ReadParams(const lv_json& parameters) {
  auto param = std::make_shared<SIBLParam>();
  EffectEngine::ReadParam(lv_json{{"Parameters", parameters}}, param);
  return param;
}

// Takes the members of "SwitchOpt" without the section around them. An error raised by the reader
// passes through, which the wrong-type case relies on.
std::shared_ptr<SIBLSwitchOption> ReadSwitches(const lv_json& switches) {
  auto option = std::make_shared<SIBLSwitchOption>();
  EffectEngine::ReadSwitchOption(lv_json{{"SwitchOpt", switches}}, option);
  return option;
}

// Starts from an empty table on every call; a test that needs to merge two readings calls
// ReadSamplers itself. The directory is put in front of each "Path" to form the full path, so it
// has to end in a slash.
IBLSamplerTable ReadSamplerArray(const lv_json& samplers, const std::string& directory = "/fx/") {
  IBLSamplerTable table;
  EffectEngine::ReadSamplers(lv_json{{"Samplers", samplers}}, directory, table);
  return table;
}

// The records table: each line reads one configuration and checks what the record holds.
struct RecordCase {
  const char* name;
  // A failed ASSERT inside a check leaves only that lambda, so the remaining cases still run.
  std::function<void()> check;
};

TEST(ImageBasedLightConfigTest, RecordsReadAsTheirKeysSay) {
  const RecordCase cases[] = {
      {"no SwitchOpt keeps the constructed record",
       [] {
         auto option = std::make_shared<SIBLSwitchOption>();
         EffectEngine::ReadSwitchOption(lv_json::object(), option);
         // The constructed record holds 0, not the 5 of a reset, which shows that an absent
         // section causes no reset.
         EXPECT_EQ(option->m_fIBLMaxMipLevel, 0.0f);
         std::shared_ptr<SIBLSwitchOption> none;
         EffectEngine::ReadSwitchOption(lv_json::object(), none);
         // An absent section does not create a record either, so a caller that passed null still
         // has null.
         EXPECT_EQ(none, nullptr);
       }},
      {"an empty SwitchOpt resets to mip level 5",
       [] {
         auto option = std::make_shared<SIBLSwitchOption>();
         // Dirty the record first, so that the checks below see a reset and not just constructed
         // values.
         option->m_bEnableScatter = true;
         option->m_nDirectionLightNum = 3;
         EffectEngine::ReadSwitchOption(lv_json{{"SwitchOpt", lv_json::object()}}, option);
         EXPECT_EQ(option->m_fIBLMaxMipLevel, 5.0f);
         EXPECT_FALSE(option->m_bEnableScatter);
         EXPECT_EQ(option->m_nDirectionLightNum, 0);
         // A missing record is made.
         std::shared_ptr<SIBLSwitchOption> none;
         EffectEngine::ReadSwitchOption(lv_json{{"SwitchOpt", lv_json::object()}}, none);
         ASSERT_NE(none, nullptr);
         EXPECT_EQ(none->m_fIBLMaxMipLevel, 5.0f);
       }},
      {"every switch key",
       [] {
         // The order must match that of the values array below, because the two are compared index
         // by index.
         const char* keys[] = {"EnableScatter",   "FlipPanoTexCoord", "UseDiffuseTex",
                               "UsePBRTex",       "UseRoughnessTex",  "UseMetallicTex",
                               "UseAOTex",        "EnableIrrandiance", "EnableClearCoat",
                               "EnableGlitter",   "UseOpacityTex"};
         for (const char* key : keys) {
           SCOPED_TRACE(key);
           // Just one switch is named in each round, so every other one has to come out false.
           auto o = ReadSwitches({{key, true}, {"IBL_MAX_MIP_LEVEL", 7.5}});
           const bool values[] = {o->m_bEnableScatter,   o->m_bFlipPanoTexCoord,
                                  o->m_bUseDiffuseTex,   o->m_bUsePBRTex,
                                  o->m_bUseRoughnessTex, o->m_bUseMetallicTex,
                                  o->m_bUseAOTex,        o->m_bEnableIrrandiance,
                                  o->m_bEnableClearCoat, o->m_bEnableGlitter,
                                  o->m_bUseOpacityTex};
           int on = 0;
           for (std::size_t i = 0; i < std::size(values); ++i) {
             // A bool adds 0 or 1. The sum catches a key that also turns on a second switch, which
             // the check on its own index would miss.
             on += values[i];
             if (std::string(keys[i]) == key) {
               EXPECT_TRUE(values[i]);
             }
           }
           EXPECT_EQ(on, 1);
           EXPECT_EQ(o->m_fIBLMaxMipLevel, 7.5f);
         }
       }},
      {"an empty Parameters is zero with specular alpha 1",
       [] {
         auto param = std::make_shared<SIBLParam>();
         param->m_fRoughness = 0.7f;
         // An old light has to disappear on a reset; otherwise reading a second configuration
         // would add its lights to those of the first.
         param->m_vecDirLightPositions.push_back({1, 2, 3});
         EffectEngine::ReadParam(lv_json{{"Parameters", lv_json::object()}}, param);
         EXPECT_EQ(param->m_fLightingSpecularAlpha, 1.0f);
         EXPECT_EQ(param->m_fRoughness, 0.0f);
         EXPECT_EQ(param->m_fIBLLuminance, 0.0f);
         EXPECT_EQ(param->m_aBaseColor[3], 0.0f);
         EXPECT_EQ(param->m_aIBLSH[26], 0.0f);
         EXPECT_TRUE(param->m_vecDirLightPositions.empty());
         EXPECT_TRUE(param->m_vecDirLightColors.empty());
       }},
      {"whole lights only",
       [] {
         // A position takes three numbers and a colour four. Five position numbers make one light
         // and the 4 and 5 are dropped; three colour numbers make none.
         auto param = ReadParams({{"DirLightPositions", {1, 2, 3, 4, 5}},
                                  {"DirLightColors", {1, 1, 1}}});
         ASSERT_EQ(param->m_vecDirLightPositions.size(), 1u);
         EXPECT_EQ(param->m_vecDirLightPositions[0][0], 1.0f);
         EXPECT_EQ(param->m_vecDirLightPositions[0][2], 3.0f);
         EXPECT_TRUE(param->m_vecDirLightColors.empty());
         // Nine numbers make two colours and the last is dropped. Element [1][2] is the seventh
         // number, 1.
         auto two = ReadParams({{"DirLightColors", {1, 0.5, 0.25, 2, 0, 0, 1, 1, 9}}});
         ASSERT_EQ(two->m_vecDirLightColors.size(), 2u);
         EXPECT_EQ(two->m_vecDirLightColors[1][2], 1.0f);
       }},
      {"every parameter key",
       [] {
         // Thirty coefficients, three more than the record holds, each one above its index, so
         // that a shift or an overrun shows up in the value.
         lv_json sh = lv_json::array();
         for (int i = 0; i < 30; ++i) sh.push_back(i + 1);
         auto p = ReadParams({{"ViewPos", {1, 2, 3}},
                              {"LightingSpecularAlpha", 0.5},
                              {"BumpTextureAlpha", 0.25},
                              {"BaseColor", {0.1, 0.2, 0.3, 0.4}},
                              {"Roughness", 0.3},
                              {"Metallic", 0.6},
                              {"AODegree", 0.7},
                              {"AOTextureAlpha", 0.8},
                              {"Reflectance", 0.9},
                              {"ClearCoat", 1.5},
                              {"ClearCoatRoughness", 0.45},
                              {"EnvMapRotate", 90},
                              {"IBLLuminance", 2},
                              {"IBLSH", sh},
                              {"GlitterScale", {4, 5, 6}},
                              {"GlitterDepth", {7, 8, 9}},
                              {"GlitterIntensity", 3}});
         EXPECT_EQ(p->m_aViewPos[2], 3.0f);
         EXPECT_EQ(p->m_fLightingSpecularAlpha, 0.5f);
         EXPECT_EQ(p->m_fBumpTextureAlpha, 0.25f);
         EXPECT_EQ(p->m_aBaseColor[3], 0.4f);
         EXPECT_EQ(p->m_fRoughness, 0.3f);
         EXPECT_EQ(p->m_fMetallic, 0.6f);
         EXPECT_EQ(p->m_fAODegree, 0.7f);
         EXPECT_EQ(p->m_fAOTextureAlpha, 0.8f);
         EXPECT_EQ(p->m_fReflectance, 0.9f);
         // A value above 1 is kept as it stands; the reader does not clamp.
         EXPECT_EQ(p->m_fClearCoat, 1.5f);
         EXPECT_EQ(p->m_fClearCoatRoughness, 0.45f);
         // An integer in the JSON is accepted for a float field, and the number is stored
         // unconverted.
         EXPECT_EQ(p->m_fEnvMapRotate, 90.0f);
         EXPECT_EQ(p->m_fIBLLuminance, 2.0f);
         // The first 27 numbers only.
         EXPECT_EQ(p->m_aIBLSH[0], 1.0f);
         EXPECT_EQ(p->m_aIBLSH[26], 27.0f);
         EXPECT_EQ(p->m_aGlitterScale[1], 5.0f);
         EXPECT_EQ(p->m_aGlitterDepth[2], 9.0f);
         EXPECT_EQ(p->m_fGlitterIntensity, 3.0f);
       }},
      {"short arrays keep their fields",
       [] {
         lvtest::LogCapture log;
         auto p = ReadParams({{"ViewPos", {1, 2}},
                              {"BaseColor", {1, 1, 1}},
                              {"GlitterScale", {1}},
                              {"GlitterDepth", lv_json::array()},
                              {"IBLSH", {1, 2, 3, 4, 5}}});
         // A short array is refused as a whole: the two numbers that were given for ViewPos are
         // not stored either.
         EXPECT_EQ(p->m_aViewPos[0], 0.0f);
         EXPECT_EQ(p->m_aBaseColor[0], 0.0f);
         EXPECT_EQ(p->m_aGlitterScale[0], 0.0f);
         // Whole triples of the coefficients: the first.
         EXPECT_EQ(p->m_aIBLSH[2], 3.0f);
         // Five coefficients hold one whole triple, so the 4 is not stored although it was
         // present.
         EXPECT_EQ(p->m_aIBLSH[3], 0.0f);
         EXPECT_TRUE(log.Contains("EffectImageBasedLightCell::ReadParam::ViewPos holds 2"));
         EXPECT_TRUE(log.Contains("EffectImageBasedLightCell::ReadParam::BaseColor holds 3"));
         EXPECT_TRUE(log.Contains("GlitterScale holds 1"));
         EXPECT_TRUE(log.Contains("GlitterDepth holds 0"));
       }},
      {"fewer colours than lights is logged",
       [] {
         lvtest::LogCapture log;
         auto p = ReadParams({{"DirLightPositions", {1, 2, 3, 4, 5, 6}},
                              {"DirLightColors", {1, 1, 1, 1}}});
         // The mismatch is only logged. Neither list is cut or padded, so code that walks both has
         // to mind the shorter one.
         EXPECT_EQ(p->m_vecDirLightPositions.size(), 2u);
         EXPECT_EQ(p->m_vecDirLightColors.size(), 1u);
         EXPECT_TRUE(log.Contains("DirLightColors holds 1 colours for 2 lights"));
       }},
      {"a value of the wrong type raises the reader's error",
       [] {
         EXPECT_THROW(ReadParams({{"Roughness", "rough"}}), lv_json::type_error);
         // A switch has to be a JSON boolean; the number 1.5 is not taken as true.
         EXPECT_THROW(ReadSwitches({{"EnableScatter", 1.5}}), lv_json::type_error);
         EXPECT_THROW(ReadSamplerArray({{{"Name", "DFG"}, {"mipmap", "yes"}}}),
                      lv_json::type_error);
       }},
      {"a later sampler of a kind wins, other kinds stay",
       [] {
         // The DFG entry comes from a reading of its own, so that the second reading shows what
         // happens to a table that already has content.
         IBLSamplerTable table = ReadSamplerArray({{{"Name", "DFG"}, {"Path", "dfg.png"}}});
         EffectEngine::ReadSamplers(
             lv_json{{"Samplers",
                      {{{"Name", "Bump"}, {"Path", "a.png"}},
                       {{"Name", "Bump"}, {"Path", "b.png"}, {"NeedFlip", false}},
                       {{"Path", "nameless.png"}},
                       {{"Name", "Sky"}, {"Path", "sky.png"}},
                       "not an object"}}},
             "/fx/", table);
         // Only DFG and Bump remain. The entry without a name, the unknown name "Sky" and the
         // string that is no object are passed over without an error.
         ASSERT_EQ(table.size(), 2u);
         // The two Bump entries share a key, and the second replaces the first along with its full
         // path.
         EXPECT_EQ(table.at(EffectEngine::kIBLTextureBump).m_strPath, "b.png");
         EXPECT_EQ(table.at(EffectEngine::kIBLTextureBump).m_strFullPath, "/fx/b.png");
         EXPECT_FALSE(table.at(EffectEngine::kIBLTextureBump).m_bNeedFlip);
         EXPECT_EQ(table.at(EffectEngine::kIBLTextureDFG).m_strPath, "dfg.png");
       }},
      {"filter names and their defaults follow the mipmap switch",
       [] {
         IBLSamplerTable table = ReadSamplerArray(
             {{{"Name", "PrefilterEnvMap"}, {"mipmap", true}, {"minFilter", "linear"},
               {"magFilter", "LINEAR"}},
              {{"Name", "DFG"}, {"mipmap", false}, {"minFilter", "linear"}},
              {{"Name", "Bump"}, {"mipmap", true}},
              {{"Name", "IrrandianceMap"}, {"mipmap", true}, {"magFilter", "LINEAR_MIPMAP_LINEAR"}}});
         const SIBLSampler& env = table.at(EffectEngine::kIBLTexturePrefilterEnvMap);
         // Names are matched by case: "linear" is not recognised and gives the default for a
         // mipmapped sampler. The same word in the DFG entry, which has no mipmaps, gives
         // GL_LINEAR.
         EXPECT_EQ(env.m_eMinFilter, static_cast<GLenum>(GL_NEAREST_MIPMAP_LINEAR));
         EXPECT_EQ(env.m_eMagFilter, static_cast<GLenum>(GL_LINEAR));
         EXPECT_EQ(table.at(EffectEngine::kIBLTextureDFG).m_eMinFilter,
                   static_cast<GLenum>(GL_LINEAR));
         // Absent fields: integers 0, wraps GL_REPEAT, filters by the mipmap switch, flip on.
         const SIBLSampler& bump = table.at(EffectEngine::kIBLTextureBump);
         EXPECT_EQ(bump.m_nMipmapNum, 0);
         EXPECT_EQ(bump.m_nMinLOD, 0);
         EXPECT_EQ(bump.m_eWrapS, static_cast<GLenum>(GL_REPEAT));
         EXPECT_EQ(bump.m_eWrapR, static_cast<GLenum>(GL_REPEAT));
         EXPECT_EQ(bump.m_eMinFilter, static_cast<GLenum>(GL_NEAREST_MIPMAP_LINEAR));
         // Magnification takes a mipmap form's filter within a level: GL refuses the form.
         EXPECT_EQ(bump.m_eMagFilter, static_cast<GLenum>(GL_NEAREST));
         // Here the mipmap form was asked for by name, LINEAR_MIPMAP_LINEAR, and its filter within
         // a level is the linear one.
         EXPECT_EQ(table.at(EffectEngine::kIBLTextureIrrandianceMap).m_eMagFilter,
                   static_cast<GLenum>(GL_LINEAR));
         EXPECT_TRUE(bump.m_bNeedFlip);
       }},
      {"every sampler field",
       [] {
         IBLSamplerTable table = ReadSamplerArray(
             {{{"Name", "PrefilterEnvMap"}, {"Path", "env/spec_0.png"}, {"mipmap", true},
               {"mipmapMode", 2}, {"minLOD", 1}, {"maxLOD", 6}, {"mipmapNum", 7},
               {"wrapS", "CLAMP"}, {"wrapT", "REPEAT"}, {"wrapR", "MIRROR"},
               {"minFilter", "LINEAR_MIPMAP_LINEAR"}, {"magFilter", "NEAREST"},
               {"NeedFlip", false}}});
         const SIBLSampler& s = table.at(EffectEngine::kIBLTexturePrefilterEnvMap);
         EXPECT_EQ(s.m_eName, EffectEngine::kIBLTexturePrefilterEnvMap);
         EXPECT_TRUE(s.m_bMipmap);
         EXPECT_EQ(s.m_nMipmapMode, 2);
         EXPECT_EQ(s.m_nMinLOD, 1);
         EXPECT_EQ(s.m_nMaxLOD, 6);
         EXPECT_EQ(s.m_nMipmapNum, 7);
         // "CLAMP" stands for clamping to the edge.
         EXPECT_EQ(s.m_eWrapS, static_cast<GLenum>(GL_CLAMP_TO_EDGE));
         EXPECT_EQ(s.m_eWrapT, static_cast<GLenum>(GL_REPEAT));
         // "MIRROR" is not among the wraps understood here and reads as GL_REPEAT.
         EXPECT_EQ(s.m_eWrapR, static_cast<GLenum>(GL_REPEAT));
         EXPECT_EQ(s.m_eMinFilter, static_cast<GLenum>(GL_LINEAR_MIPMAP_LINEAR));
         EXPECT_EQ(s.m_eMagFilter, static_cast<GLenum>(GL_NEAREST));
         EXPECT_FALSE(s.m_bNeedFlip);
         // The folder inside "Path" stays part of the full path.
         EXPECT_EQ(s.m_strFullPath, "/fx/env/spec_0.png");
       }},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The trace above adds the case's name to any failure, since the line numbers inside the
    // lambdas do not say which configuration was being read.
    c.check();
  }
}

TEST(ImageBasedLightConfigTest, NameTablesGoBothWays) {
  // The position in this list is the kind's number, so a new kind has to be added at the matching
  // place.
  const char* kinds[] = {"DFG",      "PrefilterEnvMap", "IrrandianceMap", "Bump",
                         "Roughness", "Metallic",       "AO",             "Diffuse",
                         "RainBow",  "GlitterMask",     "Opacity",        "PBR"};
  // Fatal, because the loop below uses the kind count to index this array and would run past its
  // end if the list were shorter.
  ASSERT_EQ(std::size(kinds), static_cast<std::size_t>(EffectEngine::kIBLTextureKindCount));
  for (int32_t kind = 0; kind < EffectEngine::kIBLTextureKindCount; ++kind) {
    EXPECT_EQ(EffectEngine::TextureKindFromName(kinds[kind]), kind);
    EXPECT_STREQ(EffectEngine::TextureKindToName(kind), kinds[kind]);
  }
  // The lookup respects case, and an unknown name gives -1 rather than a default kind.
  EXPECT_EQ(EffectEngine::TextureKindFromName("dfg"), -1);
  EXPECT_EQ(EffectEngine::TextureKindFromName(""), -1);
  // Twelve is the first number past the last kind; it gives an empty name and not a null pointer.
  EXPECT_STREQ(EffectEngine::TextureKindToName(12), "");

  const struct {
    const char* name;
    GLenum filter;
  } filters[] = {{"NEAREST", GL_NEAREST},
                 {"LINEAR", GL_LINEAR},
                 {"NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST},
                 {"LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST},
                 {"NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR},
                 {"LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR}};
  for (const auto& f : filters) {
    SCOPED_TRACE(f.name);
    // A recognised name is taken literally whatever the mipmap switch says; the switch only
    // chooses the default for other names.
    for (bool mipmap : {false, true}) EXPECT_EQ(EffectEngine::FilterFromName(f.name, mipmap), f.filter);
    EXPECT_STREQ(EffectEngine::FilterToName(f.filter), f.name);
  }
  EXPECT_EQ(EffectEngine::FilterFromName(" LINEAR", false), static_cast<GLenum>(GL_LINEAR));
  EXPECT_EQ(EffectEngine::FilterFromName("", true), static_cast<GLenum>(GL_NEAREST_MIPMAP_LINEAR));
  // A value that is no filter is written as "LINEAR", so the name alone does not prove that the
  // value was valid.
  EXPECT_STREQ(EffectEngine::FilterToName(GL_REPEAT), "LINEAR");
}

TEST(ImageBasedLightConfigTest, SamplerPathsAndLevelFiles) {
  IBLSamplerTable table =
      ReadSamplerArray({{{"Name", "Bump"}, {"Path", "tex/normal/bump.png"}},
                        {{"Name", "DFG"}, {"Path", "dfg.png"}}},
                       "/effects/lip/");
  // The stale text shows that the directory is overwritten even when the result is empty.
  std::string full, directory = "stale";
  EffectEngine::GetSamplerPath(table, EffectEngine::kIBLTextureBump, full, directory);
  EXPECT_EQ(full, "/effects/lip/tex/normal/bump.png");
  // The directory comes from the configured "Path", with its closing slash, and not from the full
  // path.
  EXPECT_EQ(directory, "tex/normal/");
  EffectEngine::GetSamplerPath(table, EffectEngine::kIBLTextureDFG, full, directory);
  EXPECT_EQ(directory, "");
  directory = "stale";
  EffectEngine::GetSamplerPath(table, EffectEngine::kIBLTextureOpacity, full, directory);
  // A kind that is not in the table yields a message in place of a path; it says in Chinese that
  // the material is not set and asks for it to be set first. A caller cannot take a non-empty
  // result for a file name.
  EXPECT_EQ(full, "素材未设置，请先设置素材！！！");
  EXPECT_EQ(directory, "");

  // The level number replaces what follows the last underscore, and the extension begins at the
  // last dot, so "c_d_0.hdr.png" loses its ".hdr". Without an underscore the stem is empty and the
  // folder is lost as well, although the call succeeds. Without a dot the call fails and leaves
  // both parts empty, so level 2 becomes just "2".
  const struct {
    const char* path;
    bool ok;
    const char* level2;
  } levels[] = {{"env/spec_0.png", true, "env/spec_2.png"},
                {"env/glossy.png", true, "2.png"},
                {"a_b/c_d_0.hdr.png", true, "a_b/c_d_2.png"},
                {"env/spec_0", false, "2"}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.path);
    std::string stem, extension;
    EXPECT_EQ(EffectEngine::GetMipmapLevelParts(l.path, stem, extension), l.ok);
    EXPECT_EQ(EffectEngine::MipmapLevelPath(stem, 2, extension), l.level2);
  }
}

// Keys and their order in "Parameters" for a switch combination.
struct WriteCase {
  const char* name;
  int lights;
  // The rows below fill these flags by position, so a change of order here changes their meaning
  // without a compile error.
  bool diffuse, pbr, roughness, metallic, ao, clearCoat, irradiance, glitter;
  // A list and not a set, because the order in which the keys are written is checked too.
  std::vector<std::string> keys;
};

TEST(ImageBasedLightConfigTest, WrittenParametersHoldOnlyTheMeaningfulKeys) {
  // With every texture on, BaseColor, Roughness, Metallic and IBLSH go, while AOTextureAlpha and
  // the glitter keys appear. The last row turns on the packed texture alone and shows that it
  // removes none of them. Light keys, the specular alpha among them, depend on there being a
  // light.
  const WriteCase cases[] = {
      {"no switch, never initialised", 0, false, false, false, false, false, false, false,
       false,
       {"ViewPos", "BumpTextureAlpha", "BaseColor", "Roughness", "Metallic", "AODegree",
        "Reflectance", "EnvMapRotate", "IBLLuminance", "IBLSH"}},
      {"lights and clear coat", 2, false, false, false, false, false, true, false, false,
       {"ViewPos", "DirLightPositions", "DirLightColors", "LightingSpecularAlpha",
        "BumpTextureAlpha", "BaseColor", "Roughness", "Metallic", "AODegree", "Reflectance",
        "ClearCoat", "ClearCoatRoughness", "EnvMapRotate", "IBLLuminance", "IBLSH"}},
      {"every texture", 0, true, true, true, true, true, false, true, true,
       {"ViewPos", "BumpTextureAlpha", "AODegree", "AOTextureAlpha", "Reflectance",
        "EnvMapRotate", "IBLLuminance", "GlitterScale", "GlitterDepth", "GlitterIntensity"}},
      {"packed texture alone keeps roughness and metallic", 0, false, true, false, false, false,
       false, false, false,
       {"ViewPos", "BumpTextureAlpha", "BaseColor", "Roughness", "Metallic", "AODegree",
        "Reflectance", "EnvMapRotate", "IBLLuminance", "IBLSH"}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SIBLSwitchOption option;
    // This count, not the length of the vectors, decides how many lights are written.
    option.m_nDirectionLightNum = c.lights;
    option.m_bUseDiffuseTex = c.diffuse;
    option.m_bUsePBRTex = c.pbr;
    option.m_bUseRoughnessTex = c.roughness;
    option.m_bUseMetallicTex = c.metallic;
    option.m_bUseAOTex = c.ao;
    option.m_bEnableClearCoat = c.clearCoat;
    option.m_bEnableIrrandiance = c.irradiance;
    option.m_bEnableGlitter = c.glitter;
    SIBLParam param;
    param.Reset();
    // Three lights are stored although no case asks for more than two, so writing the whole vector
    // would show in the sizes.
    param.m_vecDirLightPositions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    param.m_vecDirLightColors = {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 2}, {0, 0, 0, 0}};
    param.m_aBaseColor[0] = 0.3f;
    lv_json ibl = lv_json::object();
    EffectEngine::WriteParam(option, param, ibl);
    EXPECT_EQ(JsonKeys(ibl.at("Parameters")), c.keys);
    if (c.lights > 0) {
      // Two lights give 2 * 3 = 6 position numbers and 2 * 4 = 8 colour numbers in flat arrays.
      // Index 7 is the fourth number of the second colour, 2.
      EXPECT_EQ(ibl["Parameters"]["DirLightPositions"].size(), 6u);
      EXPECT_EQ(ibl["Parameters"]["DirLightColors"].size(), 8u);
      EXPECT_EQ(ibl["Parameters"]["DirLightColors"][7].get<float>(), 2.0f);
    }
    // Read back, a key not written reads as 0.
    auto back = std::make_shared<SIBLParam>();
    EffectEngine::ReadParam(ibl, back);
    // The base colour is lost when a diffuse texture is in use: 0.3 was in the record, but its key
    // was not written.
    EXPECT_EQ(back->m_aBaseColor[0], c.diffuse ? 0.0f : 0.3f);
    EXPECT_EQ(back->m_vecDirLightPositions.size(), static_cast<std::size_t>(c.lights));
    EXPECT_EQ(back->m_fIBLLuminance, 0.0f);
  }
}

TEST(ImageBasedLightConfigTest, WrittenSwitchesAndParametersReadBack) {
  SIBLSwitchOption option;
  option.Reset();
  option.m_bEnableScatter = true;
  option.m_bUseOpacityTex = true;
  option.m_fIBLMaxMipLevel = 4.0f;
  option.m_nDirectionLightNum = 1;
  lv_json ibl = lv_json::object();
  EffectEngine::WriteSwitchOption(option, ibl);
  // Switches that are off are written as well, so the section lists all of them in a fixed order.
  EXPECT_EQ(JsonKeys(ibl.at("SwitchOpt")),
            (std::vector<std::string>{"EnableScatter", "FlipPanoTexCoord", "UseDiffuseTex",
                                      "UsePBRTex", "UseRoughnessTex", "UseMetallicTex",
                                      "UseAOTex", "EnableIrrandiance", "EnableClearCoat",
                                      "EnableGlitter", "UseOpacityTex", "IBL_MAX_MIP_LEVEL"}));
  auto back = std::make_shared<SIBLSwitchOption>();
  EffectEngine::ReadSwitchOption(ibl, back);
  EXPECT_TRUE(back->m_bEnableScatter);
  EXPECT_TRUE(back->m_bUseOpacityTex);
  EXPECT_FALSE(back->m_bUseDiffuseTex);
  EXPECT_EQ(back->m_fIBLMaxMipLevel, 4.0f);
  EXPECT_EQ(back->m_nDirectionLightNum, 0);  // set when a filter is built, not stored

  SIBLParam param;
  param.Reset();
  param.m_fRoughness = 0.3f;
  param.m_aViewPos[1] = -2.5f;
  param.m_vecDirLightPositions = {{0.1f, 0.2f, 0.3f}};
  param.m_vecDirLightColors = {{1, 0.9f, 0.8f, 0.7f}};
  // Chosen so that every coefficient differs. The product for index 26 rounds to the same float as
  // 0.26f, which lets the check at the end compare exactly.
  for (int i = 0; i < 27; ++i) param.m_aIBLSH[i] = 0.01f * i;
  // Goes into the object that already holds the switches. Irradiance is off and one light is set,
  // so the coefficients and the light keys are both among the parameters written.
  EffectEngine::WriteParam(option, param, ibl);
  // Numbers go out from their single-precision values.
  EXPECT_EQ(ibl["Parameters"]["Roughness"].get<long double>(), static_cast<long double>(0.3f));
  auto params = std::make_shared<SIBLParam>();
  EffectEngine::ReadParam(ibl, params);
  EXPECT_EQ(params->m_fRoughness, 0.3f);
  EXPECT_EQ(params->m_aViewPos[1], -2.5f);
  EXPECT_EQ(params->m_fLightingSpecularAlpha, 1.0f);
  ASSERT_EQ(params->m_vecDirLightColors.size(), 1u);
  EXPECT_EQ(params->m_vecDirLightColors[0][3], 0.7f);
  EXPECT_EQ(params->m_aIBLSH[26], 0.26f);
}

// Opens in binary mode so that the bytes are compared as stored. A file that cannot be opened
// gives an empty string, which matches none of the contents used below, so a missing copy fails
// the comparison.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ImageBasedLightConfigTest, WrittenSamplersCopyTheirFilesAndLevels) {
  lvtest::TempDir source;
  lvtest::TempDir output;
  // Five level files exist while the sampler declares four, so the copy has to follow the declared
  // number and not what lies in the folder.
  for (int level = 0; level < 5; ++level) {
    // Each file holds its own level number, so a copy under the wrong name is noticed.
    source.File("env/spec_" + std::to_string(level) + ".png", "level " + std::to_string(level));
  }
  source.File("bump.png", "bump");
  source.File("dfg.png", "dfg");
  const std::string directory = source.Path() + "/";
  IBLSamplerTable table = ReadSamplerArray(
      {{{"Name", "PrefilterEnvMap"}, {"Path", "env/spec_0.png"}, {"mipmap", true},
        {"mipmapNum", 4}, {"minLOD", 0}, {"maxLOD", 3}, {"wrapS", "CLAMP"},
        {"minFilter", "LINEAR_MIPMAP_LINEAR"}},
       {{"Name", "Bump"}, {"Path", "bump.png"}, {"magFilter", "NEAREST"}},
       {{"Name", "DFG"}, {"Path", "dfg.png"}}},
      directory);

  // Nothing loaded yet: no "Samplers" and no files.
  lv_json ibl = lv_json::object();
  // The descriptors are all present, but without an entry in the texture table nothing is written.
  EffectEngine::WriteSamplers(table, IBLTextureTable(), ibl, output.Path());
  EXPECT_FALSE(ibl.contains("Samplers"));
  EXPECT_TRUE(std::filesystem::is_empty(output.Path()));

  // Loaded kinds in kind order; the texture objects themselves are not looked at.
  IBLTextureTable loaded;
  // A null pointer is enough, because only the presence of the key counts. Bump goes in first and
  // is still written second.
  loaded[EffectEngine::kIBLTextureBump] = nullptr;
  loaded[EffectEngine::kIBLTexturePrefilterEnvMap] = nullptr;
  EffectEngine::WriteSamplers(table, loaded, ibl, output.Path());
  const lv_json& samplers = ibl.at("Samplers");
  // DFG has a descriptor but no loaded entry, so it is left out.
  ASSERT_EQ(samplers.size(), 2u);
  EXPECT_EQ(JsonKeys(samplers[0]),
            (std::vector<std::string>{"Name", "Path", "mipmap", "mipmapMode", "minLOD", "maxLOD",
                                      "mipmapNum", "wrapS", "wrapT", "wrapR", "minFilter",
                                      "magFilter", "NeedFlip"}));
  // The kind's number sets the order, which puts the environment map ahead of the bump map.
  EXPECT_EQ(samplers[0]["Name"], "PrefilterEnvMap");
  EXPECT_EQ(samplers[0]["mipmapNum"], 4);
  EXPECT_EQ(samplers[0]["wrapS"], "CLAMP");
  // The wrap was absent from the input; the default is written out by name.
  EXPECT_EQ(samplers[0]["wrapT"], "REPEAT");
  EXPECT_EQ(samplers[0]["minFilter"], "LINEAR_MIPMAP_LINEAR");
  EXPECT_EQ(samplers[0]["magFilter"], "NEAREST");  // the magnification form of the default
  // Without mipmaps the entry leaves out the mode, the two level limits and the level count; the
  // rest keeps the same order.
  EXPECT_EQ(JsonKeys(samplers[1]),
            (std::vector<std::string>{"Name", "Path", "mipmap", "wrapS", "wrapT", "wrapR",
                                      "minFilter", "magFilter", "NeedFlip"}));
  EXPECT_EQ(samplers[1]["Name"], "Bump");
  EXPECT_EQ(samplers[1]["magFilter"], "NEAREST");
  EXPECT_EQ(samplers[1]["NeedFlip"], true);

  const std::string out = output.Path() + "/";
  // Levels 0 to 3, the four that "mipmapNum" declares. They land in the same "env/" folder below
  // the output, which was empty before the call.
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(ReadText(out + "env/spec_" + std::to_string(level) + ".png"),
              "level " + std::to_string(level));
  }
  EXPECT_FALSE(std::filesystem::exists(out + "env/spec_4.png"));
  EXPECT_EQ(ReadText(out + "bump.png"), "bump");
  // The file exists in the source folder, but its kind was not loaded.
  EXPECT_FALSE(std::filesystem::exists(out + "dfg.png"));

  // Written back and read again, the descriptors are the same.
  IBLSamplerTable again;
  // Read with the output folder as the base, so that the full paths lead to the copies and not to
  // the source files.
  EffectEngine::ReadSamplers(ibl, out, again);
  ASSERT_EQ(again.size(), 2u);
  const SIBLSampler& env = again.at(EffectEngine::kIBLTexturePrefilterEnvMap);
  EXPECT_EQ(env.m_nMipmapNum, 4);
  EXPECT_EQ(env.m_nMaxLOD, 3);
  // The wrap and filter names written out have to lead back to the same GL values.
  EXPECT_EQ(env.m_eWrapS, static_cast<GLenum>(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(env.m_eMinFilter, static_cast<GLenum>(GL_LINEAR_MIPMAP_LINEAR));
  EXPECT_EQ(env.m_strFullPath, out + "env/spec_0.png");
}

}  // namespace
