// The skinned-mesh render configuration: every key read (in file order, maps replacing and
// lists appending), the written keys with their order and conditions, the errors of missing
// and short values, and the copy of a model with its material library and texture.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Json.h"
#include "service/core/ServiceTestSupport.h"
#include "service/mesh3d/SkinnedMeshRenderConfig.h"
#include "support/JsonKeys.h"

namespace {

using LVCore::lv_json;
using ServiceEngine::CopyModelFiles;
using ServiceEngine::ReadSkinnedMeshRenderConfig;
using ServiceEngine::SkinnedMeshRenderConfig;
using ServiceEngine::WriteSkinnedMeshRenderConfig;

using lvtest::JsonKeys;

// The binary mode keeps "\r\n" as it is, so comparing two results compares the files byte for
// byte. A file that cannot be opened gives an empty string, not an error, so a missing copy shows
// up as a mismatch against a source that has content.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Every key, in an order unlike the written one.
const char* const kFullConfig = R"({
  "DepthIndex": 7,
  "BlendFunc": [1, 771, 772, 773],
  "LimitRotateParam": [{"Axis": [0.5, 1, 0], "Position": [1, 2, 3], "MeshIndices": [2]}],
  "HalfLambert": true,
  "MatCapTexture": "tex/matcap.png",
  "ViewPosition": [0.5, -1, 2],
  "DisRenderIndex": [5],
  "CullFaceIndex": [4, 6],
  "TransparentMeshIndices": [1, 3],
  "UseSourceTextureMeshIDs": [2],
  "EMTextures": "cube",
  "EnableMSAA": true,
  "BlendModeEachMesh": [{"MeshIndex": 2, "BlendMode": "BLEND_MODE_MULTIPLY"},
                        {"MeshIndex": 0, "BlendMode": "BLEND_MODE_SCREEN"}],
  "Skinning": {"Enable": true},
  "Bumping": {"Enable": true},
  "Fresnel": {"Enable": true, "Smoothness": 0.25, "Color": [0.1, 0.2, 0.3]},
  "Reflection": {"Enable": true, "Mode": 1, "NewReflictionPath": "env.png",
                 "ReflectionEachMesh": [{"MeshIndex": 3, "Intensity": 0.5},
                                        {"MeshIndex": 1, "Intensity": 0.75}]},
  "Specular": {"Enable": true, "IsCook": true,
               "SpecularEachMesh": [{"MeshIndex": 1, "Intensity": 2, "Color": [1, 0.5, 0.25, 0.5]},
                                    {"MeshIndex": 0, "Intensity": 3},
                                    {"Intensity": 9, "Color": [9, 9, 9, 9]}],
               "FresnelEffect": {"Enable": true, "Color": [0.9, 0.8, 0.7, 0.1, 0.2, 0.3]}},
  "Lighting": {"Enable": true, "AmbientColor": [0.1, 0.2, 0.3],
               "DirectLightSource": [{"Direction": [0, 0, -1], "Color": [1, 0.5, 0.25, 2]}],
               "LightingEachMesh": [{"MeshIndex": 2, "Enable": false},
                                    {"MeshIndex": 0, "Enable": true}]},
  "BasicPath": "head.obj",
  "Path": "lash.obj",
  "Unknown": {"ignored": 1}
})";

TEST(SkinnedMeshRenderConfigTest, DefaultsAreThoseOfTheRendererAndAnEmptyObjectKeepsThem) {
  SkinnedMeshRenderConfig config;
  // Reading an object without keys must change no field, so the expectations below pin the initial
  // values of the record itself.
  ReadSkinnedMeshRenderConfig(config, lv_json::object(), "/base/");
  // Specular starts on while lighting, reflection, Fresnel effect and MSAA start off. The writer
  // depends on this too: a default record still gives a "Specular" object.
  EXPECT_TRUE(config.m_bEnableSpecular);
  EXPECT_FALSE(config.m_bEnableLighting);
  EXPECT_FALSE(config.m_bEnableReflection);
  EXPECT_FALSE(config.m_bEnableFresnelEffect);
  EXPECT_FALSE(config.m_bEnableMSAA);
  EXPECT_TRUE(config.m_bMSAADepthClear);
  // Both pairs are 770, 771, so the default reads the same whether the alpha pair or the colour
  // pair comes first. The order matters only once the pairs differ.
  EXPECT_EQ(config.m_nBlendFunc, (std::array<int32_t, 4>{770, 771, 770, 771}));
  EXPECT_EQ(config.m_nDepthIndex, 1073741823);
  EXPECT_EQ(config.m_nReflectionMode, 0);
  EXPECT_EQ(config.m_fViewPosition, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(config.m_fAmbientColor, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  // This colour holds six numbers and belongs to "FresnelEffect" inside "Specular". The separate
  // top-level "Fresnel" key goes to m_vFresnelParams instead.
  EXPECT_EQ(config.m_fFresnelEffectColor,
            (std::array<float, 6>{1.0f, 1.0f, 1.0f, 0.04f, 0.04f, 0.04f}));
  EXPECT_TRUE(config.m_strPath.empty());
  EXPECT_TRUE(config.m_vEMTexturePaths.empty());
  EXPECT_TRUE(config.m_vFresnelParams.empty());
}

TEST(SkinnedMeshRenderConfigTest, ReadFillsEveryFieldWithPathsAfterTheBaseDirectory) {
  SkinnedMeshRenderConfig config;
  // The base directory ends with a slash, and each expected path is that directory followed
  // directly by the name from the JSON.
  ReadSkinnedMeshRenderConfig(config, lv_json::parse(kFullConfig), "/res/lash/");
  EXPECT_EQ(config.m_strPath, "/res/lash/lash.obj");
  EXPECT_EQ(config.m_strBasicPath, "/res/lash/head.obj");
  EXPECT_EQ(config.m_strMatCapTexturePath, "/res/lash/tex/matcap.png");
  EXPECT_EQ(config.m_strReflectionTexturePath, "/res/lash/env.png");
  // "EMTextures" gives one directory, "cube", which expands to six fixed file names. The order
  // right, left, top, bottom, front, back is part of what is checked.
  EXPECT_EQ(config.m_vEMTexturePaths,
            (std::vector<std::string>{"/res/lash/cube/right.jpg", "/res/lash/cube/left.jpg",
                                      "/res/lash/cube/top.jpg", "/res/lash/cube/bottom.jpg",
                                      "/res/lash/cube/front.jpg", "/res/lash/cube/back.jpg"}));
  EXPECT_TRUE(config.m_bEnableLighting);
  ASSERT_EQ(config.m_vDirectLights.size(), 1u);
  EXPECT_EQ(config.m_vDirectLights[0].m_fDirection, (std::array<float, 3>{0.0f, 0.0f, -1.0f}));
  EXPECT_EQ(config.m_vDirectLights[0].m_fColor, (std::array<float, 4>{1.0f, 0.5f, 0.25f, 2.0f}));
  EXPECT_EQ(config.m_fAmbientColor, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
  // The JSON lists mesh 2 before mesh 0. The map sorts by mesh index, and that ascending order
  // returns in the written lists.
  EXPECT_EQ(config.m_mapLightingEachMesh, (std::map<int32_t, bool>{{0, true}, {2, false}}));
  EXPECT_TRUE(config.m_bEnableSpecular);
  EXPECT_TRUE(config.m_bIsCook);
  // The element without "MeshIndex" is skipped; mesh 0 has an intensity and no colour.
  EXPECT_EQ(config.m_mapSpecularIntensityEachMesh,
            (std::map<int32_t, float>{{0, 3.0f}, {1, 2.0f}}));
  ASSERT_EQ(config.m_mapSpecularColorEachMesh.size(), 1u);
  EXPECT_EQ(config.m_mapSpecularColorEachMesh.at(1),
            (std::array<float, 4>{1.0f, 0.5f, 0.25f, 0.5f}));
  EXPECT_TRUE(config.m_bEnableFresnelEffect);
  EXPECT_EQ(config.m_fFresnelEffectColor,
            (std::array<float, 6>{0.9f, 0.8f, 0.7f, 0.1f, 0.2f, 0.3f}));
  EXPECT_TRUE(config.m_bEnableReflection);
  EXPECT_EQ(config.m_nReflectionMode, 1);
  EXPECT_EQ(config.m_mapReflectionEachMesh, (std::map<int32_t, float>{{1, 0.75f}, {3, 0.5f}}));
  // "Fresnel" is flattened into one list: the switch as 1.0 or 0.0, the smoothness, then the
  // colour. Here {"Enable": true, "Smoothness": 0.25, "Color": [0.1, 0.2, 0.3]} becomes five
  // floats.
  EXPECT_EQ(config.m_vFresnelParams, (std::vector<float>{1.0f, 0.25f, 0.1f, 0.2f, 0.3f}));
  EXPECT_TRUE(config.m_bEnableBumping);
  EXPECT_TRUE(config.m_bEnableSkinning);
  EXPECT_EQ(config.m_mapBlendModeEachMesh,
            (std::map<int32_t, std::string>{{0, "BLEND_MODE_SCREEN"}, {2, "BLEND_MODE_MULTIPLY"}}));
  EXPECT_TRUE(config.m_bEnableMSAA);
  // kFullConfig has no key for the depth clear, so the default must survive "EnableMSAA" being
  // read.
  EXPECT_TRUE(config.m_bMSAADepthClear);
  EXPECT_TRUE(config.m_bHalfLambert);
  EXPECT_EQ(config.m_nDepthIndex, 7);
  EXPECT_EQ(config.m_vUseSourceTextureMeshIDs, (std::vector<int32_t>{2}));
  EXPECT_EQ(config.m_vTransparentMeshIndices, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(config.m_vCullFaceIndices, (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(config.m_vDisRenderIndices, (std::vector<int32_t>{5}));
  EXPECT_EQ(config.m_fViewPosition, (std::array<float, 3>{0.5f, -1.0f, 2.0f}));
  // "BlendFunc" lists colour first; the record keeps alpha first.
  EXPECT_EQ(config.m_nBlendFunc, (std::array<int32_t, 4>{772, 773, 1, 771}));
  ASSERT_EQ(config.m_vLimitRotateParams.size(), 1u);
  // The axis and the position share one list of six floats, axis first.
  EXPECT_EQ(config.m_vLimitRotateParams[0], (std::vector<float>{0.5f, 1, 0, 1, 2, 3}));
  // The first number of each inner list is not a mesh. It is the index of the matching entry in
  // m_vLimitRotateParams, and the mesh indices follow it, so {0, 2} ties mesh 2 to entry 0.
  EXPECT_EQ(config.m_vLimitRotateMeshIndices, (std::vector<std::vector<int32_t>>{{0, 2}}));
  // Reading leaves the draw order empty even though transparent meshes are listed.
  EXPECT_TRUE(config.m_vDrawOrder.empty());
}

TEST(SkinnedMeshRenderConfigTest, WriteGivesTheKeysInTheirOrderAndLeavesTheUnwrittenOnesOut) {
  lvtest::TempDir dir;
  SkinnedMeshRenderConfig config;
  // Nothing is created under in/, so this write also shows that names and keys are stored when
  // there are no model files to copy.
  ReadSkinnedMeshRenderConfig(config, lv_json::parse(kFullConfig), dir.Path() + "/in/");
  lv_json written = lv_json::object();
  WriteSkinnedMeshRenderConfig(config, written, dir.Path() + "/out/");

  // The vectors are compared element by element, so moving a key in the writer fails here even if
  // its value is right. "EMTextures" and "LimitRotateParam" are absent although the record holds
  // values for both.
  EXPECT_EQ(JsonKeys(written),
            (std::vector<std::string>{
                "Path", "BasicPath", "Lighting", "Specular", "Reflection", "Fresnel", "Bumping",
                "Skinning", "BlendModeEachMesh", "EnableMSAA", "UseSourceTextureMeshIDs",
                "TransparentMeshIndices", "ViewPosition", "MatCapTexture", "HalfLambert",
                "CullFaceIndex", "DisRenderIndex", "BlendFunc", "DepthIndex"}));
  EXPECT_EQ(written["Path"], "lash.obj");
  EXPECT_EQ(written["BasicPath"], "head.obj");
  // The image was read as "tex/matcap.png". Only the last part of the path is written, so the
  // subdirectory is dropped.
  EXPECT_EQ(written["MatCapTexture"], "matcap.png");

  const lv_json& lighting = written["Lighting"];
  EXPECT_EQ(JsonKeys(lighting), (std::vector<std::string>{"Enable", "DirectLightSource",
                                                          "AmbientColor", "LightingEachMesh"}));
  EXPECT_EQ(JsonKeys(lighting["DirectLightSource"][0]),
            (std::vector<std::string>{"Direction", "Color"}));
  EXPECT_EQ(
      lighting["LightingEachMesh"],
      lv_json::parse(R"([{"MeshIndex": 0, "Enable": true}, {"MeshIndex": 2, "Enable": false}])"));

  const lv_json& specular = written["Specular"];
  EXPECT_EQ(JsonKeys(specular),
            (std::vector<std::string>{"Enable", "SpecularEachMesh", "IsCook", "FresnelEffect"}));
  const lv_json& each = specular["SpecularEachMesh"];
  ASSERT_EQ(each.size(), 2u);
  // Each element carries all three keys. A mesh that has an intensity but no colour gets zeros for
  // "Color" instead of losing the key.
  EXPECT_EQ(JsonKeys(each[0]), (std::vector<std::string>{"MeshIndex", "Intensity", "Color"}));
  EXPECT_EQ(each[0]["MeshIndex"], 0);
  EXPECT_EQ(each[0]["Color"], lv_json::parse("[0, 0, 0, 0]"));  // mesh 0 had no colour
  EXPECT_EQ(each[1]["MeshIndex"], 1);
  // The number is fetched as long double and narrowed to float before the comparison, because the
  // record holds it as a float.
  EXPECT_FLOAT_EQ(static_cast<float>(each[1]["Color"][1].get<long double>()), 0.5f);
  EXPECT_EQ(specular["IsCook"], true);
  EXPECT_EQ(JsonKeys(specular["FresnelEffect"]), (std::vector<std::string>{"Enable", "Color"}));
  EXPECT_EQ(specular["FresnelEffect"]["Color"].size(), 6u);

  const lv_json& reflection = written["Reflection"];
  // "Mode" and the per-mesh intensities are written, while the texture path held in the record
  // gets no key.
  EXPECT_EQ(JsonKeys(reflection),
            (std::vector<std::string>{"Enable", "Mode", "ReflectionEachMesh"}));
  EXPECT_EQ(reflection["ReflectionEachMesh"][0]["MeshIndex"], 1);

  // The flat m_vFresnelParams is split again: element 0 gives "Enable", element 1 gives
  // "Smoothness", and the rest gives "Color", which here leaves three numbers.
  EXPECT_EQ(JsonKeys(written["Fresnel"]),
            (std::vector<std::string>{"Enable", "Smoothness", "Color"}));
  EXPECT_EQ(written["Fresnel"]["Enable"], true);
  EXPECT_EQ(written["Fresnel"]["Color"].size(), 3u);
  EXPECT_EQ(written["Bumping"], lv_json::parse(R"({"Enable": true})"));
  EXPECT_EQ(written["Skinning"], lv_json::parse(R"({"Enable": true})"));
  EXPECT_EQ(written["BlendModeEachMesh"][0]["BlendMode"], "BLEND_MODE_SCREEN");
  // The writer undoes the swap made on reading, so the stored 772, 773, 1, 771 comes out in the
  // input's order again.
  EXPECT_EQ(written["BlendFunc"], lv_json::parse("[1, 771, 772, 773]"));
  EXPECT_EQ(written["DepthIndex"], 7);

  // Reading the written object back loses the cube map, the reflection image and the
  // rotation limits, and nothing else.
  SkinnedMeshRenderConfig back;
  // This base differs from the one of the first read, so a path that still carried its old
  // directory would show in m_strPath.
  ReadSkinnedMeshRenderConfig(back, written, "/res/lash/");
  EXPECT_TRUE(back.m_vEMTexturePaths.empty());
  EXPECT_TRUE(back.m_strReflectionTexturePath.empty());
  EXPECT_TRUE(back.m_vLimitRotateParams.empty());
  EXPECT_TRUE(back.m_vLimitRotateMeshIndices.empty());
  EXPECT_EQ(back.m_strPath, "/res/lash/lash.obj");
  EXPECT_EQ(back.m_nBlendFunc, config.m_nBlendFunc);
  // The intensities match exactly. The colour map is not compared, as the zeros written for mesh 0
  // give it an entry there that config does not have.
  EXPECT_EQ(back.m_mapSpecularIntensityEachMesh, config.m_mapSpecularIntensityEachMesh);
  EXPECT_EQ(back.m_vFresnelParams, config.m_vFresnelParams);
  EXPECT_EQ(back.m_vDirectLights.size(), 1u);
  EXPECT_EQ(back.m_fFresnelEffectColor, config.m_fFresnelEffectColor);
}

TEST(SkinnedMeshRenderConfigTest, DefaultsWriteOnlyTheUnconditionalKeysAndSpecular) {
  SkinnedMeshRenderConfig config;
  // Lights listed while lighting is off are not written.
  config.m_vDirectLights.resize(2);
  // The per-mesh specular list needs entries in the colour map. An intensity alone does not bring
  // it out, so "Specular" holds just "Enable" and "IsCook" below.
  config.m_mapSpecularIntensityEachMesh[0] = 1.0f;  // no colour map: no per-mesh list
  lv_json written = lv_json::object();
  WriteSkinnedMeshRenderConfig(config, written, "/unused/");
  // Switches, the view position, the blend function and the depth index are written even at their
  // defaults, whereas empty paths, lists and maps leave no key. The whole numbers in this text
  // still equal stored floats, because JSON numbers compare by value.
  EXPECT_EQ(written, lv_json::parse(R"({
      "Specular": {"Enable": true, "IsCook": false},
      "EnableMSAA": false, "ViewPosition": [0, 0, 0], "HalfLambert": false,
      "BlendFunc": [770, 771, 770, 771], "DepthIndex": 1073741823})"));
  EXPECT_EQ(JsonKeys(written), (std::vector<std::string>{"Specular", "EnableMSAA", "ViewPosition",
                                                     "HalfLambert", "BlendFunc", "DepthIndex"}));

  config.m_bEnableSpecular = false;
  // Two values are a switch of 0 and a smoothness of 0.5 with no colour after them. "Fresnel" is
  // still written, with "Enable" false and an empty "Color": a filled list brings the key out, not
  // its switch.
  config.m_vFresnelParams = {0.0f, 0.5f};
  // A new object is needed here, since the first one already holds "Specular" and would hide
  // whether this write leaves it out.
  lv_json second = lv_json::object();
  WriteSkinnedMeshRenderConfig(config, second, "/unused/");
  EXPECT_FALSE(second.contains("Specular"));
  EXPECT_EQ(second["Fresnel"],
            lv_json::parse(R"({"Enable": false, "Smoothness": 0.5, "Color": []})"));
}

TEST(SkinnedMeshRenderConfigTest, LaterEntriesReplaceMapsAndAppendToLists) {
  SkinnedMeshRenderConfig config;
  ReadSkinnedMeshRenderConfig(config, lv_json::parse(R"({
      "Lighting": {"Enable": true, "DirectLightSource": [{"Direction": [1, 0, 0], "Color": [1, 1, 1, 1]}],
                   "LightingEachMesh": [{"MeshIndex": 4, "Enable": true}, {"MeshIndex": 4, "Enable": false}]},
      "TransparentMeshIndices": [9, 8],
      "LimitRotateParam": [{"Axis": [1, 0, 0], "Position": [0, 0, 0], "MeshIndices": [3, 4]},
                           {"Axis": [0, 1, 0], "Position": [1, 1, 1], "MeshIndices": [7]}]})"),
                              "");
  // A second read: the light appends, the list is
  // replaced, the map entry stays one.
  ReadSkinnedMeshRenderConfig(config, lv_json::parse(R"({
      "Lighting": {"DirectLightSource": [{"Direction": [0, 1, 0], "Color": [0, 0, 1, 1]}],
                   "LightingEachMesh": [{"MeshIndex": 4, "Enable": true}]},
      "TransparentMeshIndices": [2]})"),
                              "");
  // Mesh 4 is listed twice in the first read and once in the second, ending with true, and the map
  // holds a single entry for it.
  EXPECT_EQ(config.m_mapLightingEachMesh, (std::map<int32_t, bool>{{4, true}}));
  // One light from each read: the second read adds to the list instead of clearing it.
  EXPECT_EQ(config.m_vDirectLights.size(), 2u);
  // This list behaves differently from the lights: [9, 8] is gone and only the second read's [2]
  // remains.
  EXPECT_EQ(config.m_vTransparentMeshIndices, (std::vector<int32_t>{2}));
  // The second read has no "LimitRotateParam", so both limits of the first stay. Each list starts
  // with the position of its limit, 0 and then 1, followed by its meshes.
  EXPECT_EQ(config.m_vLimitRotateMeshIndices,
            (std::vector<std::vector<int32_t>>{{0, 3, 4}, {1, 7}}));
  EXPECT_EQ(config.m_vLimitRotateParams,
            (std::vector<std::vector<float>>{{1, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 1, 1}}));

  // The JSON reader keeps one of two equal keys, so a second "Fresnel" set comes from a
  // second object.
  SkinnedMeshRenderConfig fresnel;
  // The two sets differ in every part and the second colour has four numbers, so the joined list
  // shows where each value landed.
  const lv_json first =
      lv_json::parse(R"({"Fresnel": {"Enable": true, "Smoothness": 0.5, "Color": [1, 0, 0]}})");
  const lv_json second =
      lv_json::parse(R"({"Fresnel": {"Enable": false, "Smoothness": 2, "Color": [0, 1, 0, 7]}})");
  ReadSkinnedMeshRenderConfig(fresnel, first, "");
  ReadSkinnedMeshRenderConfig(fresnel, second, "");
  // The first set gives 1, 0.5, 1, 0, 0 and the second adds 0, 2, 0, 1, 0, 7, making eleven
  // floats. Nothing marks where a set ends, and a colour longer than three numbers is taken whole.
  EXPECT_EQ(fresnel.m_vFresnelParams,
            (std::vector<float>{1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 1.0f, 0.0f, 7.0f}));
}

TEST(SkinnedMeshRenderConfigTest, WithoutSpecularALitConfigurationKeepsSpecularOn) {
  SkinnedMeshRenderConfig config;
  // Without a "Specular" key the default stands; turning lighting on does not touch it.
  ReadSkinnedMeshRenderConfig(config, lv_json::parse(R"({"Lighting": {"Enable": true}})"), "");
  EXPECT_TRUE(config.m_bEnableLighting);
  EXPECT_TRUE(config.m_bEnableSpecular);
  // Only an explicit "Enable": false turns specular off. The same record is reused, so this read
  // changes a value that the first one left alone.
  ReadSkinnedMeshRenderConfig(config, lv_json::parse(R"({"Specular": {"Enable": false}})"), "");
  EXPECT_FALSE(config.m_bEnableSpecular);
}

TEST(SkinnedMeshRenderConfigTest, MissingRequiredKeysAndShortArraysRaiseTheJsonErrors) {
  struct Case {
    const char* json;
    bool outOfRange;  // else a type error
  };
  // A missing key and an array that is too short both count as out of range, and a value of the
  // wrong kind is a type error. A per-mesh specular "Color" needs four numbers and the
  // "FresnelEffect" one needs six, so three and five fail. The last case pins a strict integer
  // read: a plain conversion in the JSON library would turn 1.5 into 1.
  const Case cases[] = {
      {R"({"Lighting": {"DirectLightSource": [{"Direction": [0, 0, 1]}]}})", true},
      {R"({"Lighting": {"DirectLightSource": [{"Direction": [0, 0], "Color": [1, 1, 1, 1]}]}})",
       true},
      {R"({"Lighting": {"LightingEachMesh": [{"MeshIndex": 1}]}})", true},
      {R"({"Lighting": {"AmbientColor": [0.5, 0.5]}})", true},
      {R"({"Specular": {"SpecularEachMesh": [{"MeshIndex": 1, "Color": [1, 1, 1]}]}})", true},
      {R"({"Specular": {"FresnelEffect": {"Color": [1, 1, 1, 0, 0]}}})", true},
      {R"({"Reflection": {"ReflectionEachMesh": [{"MeshIndex": 1}]}})", true},
      {R"({"Fresnel": {"Enable": true, "Color": [1, 1, 1]}})", true},
      {R"({"Fresnel": {"Enable": true, "Smoothness": 1, "Color": [1, 1]}})", true},
      {R"({"BlendModeEachMesh": [{"MeshIndex": 0}]})", true},
      {R"({"LimitRotateParam": [{"Axis": [1, 0, 0], "Position": [0, 0, 0]}]})", true},
      {R"({"ViewPosition": [1, 2]})", true},
      {R"({"BlendFunc": [770, 771, 770]})", true},
      {R"({"Path": 3})", false},
      {R"({"EnableMSAA": 1})", false},
      {R"({"DepthIndex": "deep"})", false},
      {R"({"TransparentMeshIndices": 1})", false},
      {R"({"DepthIndex": 1.5})", false},
  };
  // With an empty table the loop below would pass without checking anything.
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    SkinnedMeshRenderConfig config;
    // Parsing stays outside the expectation, so the exception has to come from the reader and not
    // from malformed text.
    const lv_json json = lv_json::parse(c.json);
    if (c.outOfRange) {
      EXPECT_THROW(ReadSkinnedMeshRenderConfig(config, json, ""), lv_json::out_of_range);
    } else {
      EXPECT_THROW(ReadSkinnedMeshRenderConfig(config, json, ""), lv_json::type_error);
    }
  }

  // What was read before the failing key keeps its new value.
  SkinnedMeshRenderConfig config;
  // Keys are handled in the order of the text, and nothing is rolled back. "HalfLambert" and
  // "Path" are stored, the blend element without "BlendMode" throws, and "EnableMSAA" is never
  // reached, so it keeps its default of false.
  EXPECT_THROW(
      ReadSkinnedMeshRenderConfig(config, lv_json::parse(R"({"HalfLambert": true, "Path": "a.obj",
                                              "BlendModeEachMesh": [{"MeshIndex": 0}],
                                              "EnableMSAA": true})"),
                                  "/d/"),
      lv_json::out_of_range);
  EXPECT_TRUE(config.m_bHalfLambert);
  EXPECT_EQ(config.m_strPath, "/d/a.obj");
  EXPECT_FALSE(config.m_bEnableMSAA);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// directory. The helpers only build path strings and do not create out/, so the copying code has
// to make that directory itself.
class CopyModelFilesTest : public ::testing::Test {
 protected:
  std::string Out(const std::string& name) const { return m_dir.Path() + "/out/" + name; }
  std::string OutDir() const { return m_dir.Path() + "/out/"; }

  lvtest::TempDir m_dir;
};

TEST_F(CopyModelFilesTest, CopiesTheModelItsFirstLibraryAndThatLibrarysFirstDiffuseTexture) {
  // File() gives back the path of the file it wrote, which is then used as the model path. Of the
  // two "mtllib" lines the first counts, and its subdirectory mtl/ is kept in the output.
  const std::string model = m_dir.File("model/lash.obj",
                                       "# lashes\n"
                                       "mtllib mtl/lash.mtl\n"
                                       "mtllib other.mtl\n"
                                       "v 0 0 0\n");
  m_dir.File("model/mtl/lash.mtl",
             "newmtl lash\r\n"
             "Kd 1 1 1\r\n"
             "map_Kd lash.png\r\n"
             "map_Kd second.png\r\n");
  // Both textures and the second library really exist, so their absence from the output further
  // down comes from the choice of the first entry and not from a missing source.
  m_dir.File("model/mtl/lash.png", "png bytes");
  m_dir.File("model/mtl/second.png", "other bytes");
  m_dir.File("model/other.mtl", "map_Kd x.png\n");
  // The library has "\r\n" line ends. The carriage return must not stay part of the texture name,
  // or lash.png would not be found.
  CopyModelFiles(model, OutDir());
  EXPECT_EQ(ReadText(Out("lash.obj")), ReadText(model));
  EXPECT_EQ(ReadText(Out("mtl/lash.mtl")), ReadText(m_dir.Path() + "/model/mtl/lash.mtl"));
  // The texture sits beside the copied library.
  EXPECT_EQ(ReadText(Out("mtl/lash.png")), "png bytes");
  EXPECT_FALSE(Exists(Out("mtl/second.png")));
  EXPECT_FALSE(Exists(Out("other.mtl")));
}

TEST_F(CopyModelFilesTest, ALineOverTheScannedLengthEndsTheSearch) {
  struct Case {
    std::size_t length;  // of the line before "mtllib"
    bool libraryCopied;
  };
  // The length leaves out the newline: "# " plus length - 2 letters. A line of 254 characters is
  // still passed over and the search goes on, while 255 ends it. The 400 case shows that a much
  // longer line is not taken in pieces with the search continuing after it.
  const Case cases[] = {{254, true}, {255, false}, {400, false}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Each case gets its own directory, so files copied by the 254 case cannot satisfy or break
    // the checks of the next.
    lvtest::TempDir dir;
    const std::string model =
        dir.File("m/a.obj", "# " + std::string(c.length - 2, 'x') + "\nmtllib a.mtl\n");
    dir.File("m/a.mtl", "map_Kd a.png\n");
    dir.File("m/a.png", "png");
    CopyModelFiles(model, dir.Path() + "/o/");
    // The model is copied whatever its lines look like; the scan decides only about the library
    // and, through it, the texture.
    EXPECT_TRUE(Exists(dir.Path() + "/o/a.obj"));
    EXPECT_EQ(Exists(dir.Path() + "/o/a.mtl"), c.libraryCopied);
    EXPECT_EQ(Exists(dir.Path() + "/o/a.png"), c.libraryCopied);
  }
}

TEST_F(CopyModelFilesTest, MissingFilesEndTheCopiesQuietly) {
  // The model itself is missing. The call must return without an exception and leave no empty
  // lash.obj behind.
  CopyModelFiles(m_dir.Path() + "/none/lash.obj", OutDir());
  EXPECT_FALSE(Exists(Out("lash.obj")));

  const std::string model = m_dir.File("model/lash.obj", "mtllib lash.mtl\n");
  // Here the model exists but its library does not, so the copy made before the gap stays in
  // place.
  CopyModelFiles(model, OutDir());
  EXPECT_TRUE(Exists(Out("lash.obj")));
  EXPECT_FALSE(Exists(Out("lash.mtl")));
}

TEST_F(CopyModelFilesTest, NamesThatLeaveTheOutputDirectoryAreNotCopied) {
  // The library's source is readable, but its copy would land beside the output directory.
  m_dir.File("lib.mtl", "map_Kd lash.png\n");
  m_dir.File("lash.png", "png");
  // From model/ the name "../lib.mtl" leads to the lib.mtl created above. From deep/out/ the same
  // name leads to deep/lib.mtl, which is outside the output directory.
  const std::string up = m_dir.File("model/up.obj", "mtllib ../lib.mtl\n");
  const std::string outDir = m_dir.Path() + "/deep/out/";
  CopyModelFiles(up, outDir);
  EXPECT_TRUE(Exists(outDir + "up.obj"));
  EXPECT_FALSE(Exists(m_dir.Path() + "/deep/lib.mtl"));
  // A library that is not copied takes its texture with it, even though lash.png exists beside the
  // source library.
  EXPECT_FALSE(Exists(m_dir.Path() + "/deep/lash.png"));

  // A texture name that climbs out of the copied library's directory.
  m_dir.File("model/lash.mtl", "map_Kd ../../escaped.png\n");
  m_dir.File("escaped.png", "png");
  const std::string model = m_dir.File("model/lash.obj", "mtllib lash.mtl\n");
  const std::string nested = m_dir.Path() + "/x/a/b/";
  CopyModelFiles(model, nested);
  // Each name is judged by itself: "lash.mtl" stays inside the output directory and is copied,
  // whatever texture name it contains.
  EXPECT_TRUE(Exists(nested + "lash.mtl"));
  EXPECT_FALSE(Exists(m_dir.Path() + "/x/escaped.png"));
}

TEST_F(CopyModelFilesTest, WriteCopiesTheModelFilesAndStoresTheirNames) {
  const std::string model = m_dir.File("in/lash.obj", "mtllib lash.mtl\n");
  m_dir.File("in/lash.mtl", "map_Kd lash.png\n");
  m_dir.File("in/lash.png", "png");
  // This model names no library, so its copy is a single file. It shows that "BasicPath" gets the
  // same treatment as "Path".
  const std::string basic = m_dir.File("in/head.obj", "v 0 0 0\n");
  SkinnedMeshRenderConfig config;
  config.m_strPath = model;
  config.m_strBasicPath = basic;
  // The image really exists, so its absence from the output shows that the writer does not copy
  // it.
  config.m_strMatCapTexturePath = m_dir.File("in/matcap.png", "matcap");
  lv_json written = lv_json::object();
  WriteSkinnedMeshRenderConfig(config, written, OutDir());
  // Names are stored without a directory, so reading the result with the output directory as base
  // leads to the copied models.
  EXPECT_EQ(written["Path"], "lash.obj");
  EXPECT_EQ(written["BasicPath"], "head.obj");
  EXPECT_EQ(written["MatCapTexture"], "matcap.png");
  EXPECT_TRUE(Exists(Out("lash.obj")));
  EXPECT_TRUE(Exists(Out("lash.mtl")));
  EXPECT_TRUE(Exists(Out("lash.png")));
  EXPECT_TRUE(Exists(Out("head.obj")));
  EXPECT_FALSE(Exists(Out("matcap.png")));  // the matcap image is named, not copied
}

}  // namespace
