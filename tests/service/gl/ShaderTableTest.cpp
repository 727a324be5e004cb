// The identifier table and the shader texts the build embeds.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"
#include "support/GLTestEnvironment.h"

// This test binary embeds tests/service/gl/shaders/ with the same build step as the library.
#include "EmbeddedShaders.inc"

namespace {

using ServiceEngine::ShaderIdentifier;
using ServiceEngine::ShaderTable;

// The scope is part of the key, so two scopes may use the same name. Within one scope neither a
// full name nor a short name may come twice, because emplace then returns false in second and the
// trace shows the full name.
TEST(ShaderTableTest, NamesAreUniqueWithinEachScope) {
  std::size_t count = 0;
  const ShaderIdentifier* ids = ShaderTable::GetIdentifiers(count);
  ASSERT_GT(count, 0u);
  std::set<std::pair<std::string, std::string>> fullNames;
  std::set<std::pair<std::string, std::string>> shortNames;
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(ids[i].pFullName);
    EXPECT_TRUE(fullNames.emplace(ids[i].pScope, ids[i].pFullName).second);
    EXPECT_TRUE(shortNames.emplace(ids[i].pScope, ids[i].pShortName).second);
    EXPECT_GT(std::strlen(ids[i].pShortName), 0u);
    // A short name equal to its full name would make the row pointless, since GetName already
    // returns the text of a name that has no row.
    EXPECT_STRNE(ids[i].pShortName, ids[i].pFullName);
  }
}

TEST(ShaderTableTest, GetNameFollowsTheShaderNameSwitch) {
  using ServiceEngine::kShaderScopeCommon;
  // The last argument picks the form: false gives the short name, so "a_position" becomes "P", and
  // true gives the full name back.
  EXPECT_STREQ(ShaderTable::GetName(kShaderScopeCommon, "a_position", false), "P");
  EXPECT_STREQ(ShaderTable::GetName(kShaderScopeCommon, "u_mvpMatrix", false), "_");
  EXPECT_STREQ(ShaderTable::GetName(kShaderScopeCommon, "s_texture", false), "j");
  EXPECT_STREQ(ShaderTable::GetName(kShaderScopeCommon, "s_mask_texture", false), "aa");
  EXPECT_STREQ(ShaderTable::GetName(kShaderScopeCommon, "a_position", true), "a_position");
  // Names without a row, and scopes without rows, are kept by their texts.
  EXPECT_STREQ(ShaderTable::GetName(kShaderScopeCommon, "u_generated", false), "u_generated");
  EXPECT_STREQ(ShaderTable::GetName("NoSuchScope", "a_position", false), "a_position");
  EXPECT_EQ(ShaderTable::GetName(kShaderScopeCommon, nullptr, false), nullptr);
}

TEST(ShaderTableTest, EveryLibraryShaderFileIsListedOnceByName) {
  std::size_t count = 0;
  const ServiceEngine::EmbeddedShader* shaders = ShaderTable::GetEmbeddedShaders(count);
  // One entry per .glsl file of the library, counted by the build.
  static_assert(LV_SERVICE_SHADER_COUNT > 0, "the library has shader files");
  ASSERT_EQ(count, static_cast<std::size_t>(LV_SERVICE_SHADER_COUNT));
  std::set<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(shaders[i].pName);
    EXPECT_TRUE(names.insert(shaders[i].pName).second);
    // Both sides are char pointers, so EXPECT_EQ compares addresses: the lookup must return the
    // entry's own text, not an equal copy.
    EXPECT_EQ(ShaderTable::GetEmbeddedShader(shaders[i].pName), shaders[i].pText);
    // strlen stops at the first zero byte, so equality also shows that the text holds none and
    // that nLength leaves out the terminator.
    EXPECT_EQ(std::strlen(shaders[i].pText), shaders[i].nLength);
    EXPECT_GT(shaders[i].nLength, 0u);
    EXPECT_TRUE(std::ifstream(std::string(LV_SERVICE_SHADER_DIR) + "/" + shaders[i].pName +
                              ".glsl")
                    .good());
  }
  EXPECT_EQ(ShaderTable::GetEmbeddedShader("no_such_shader"), nullptr);
}

// Compiling a shader needs a current GL context, which the fixture is there for; the table tests
// above do without one.
class EmbeddedShaderTest : public lvtest::GLTest {};

TEST_F(EmbeddedShaderTest, EmbeddedTextIsTheFileByteForByteAndCompiles) {
  const std::string path = std::string(LV_TEST_SHADER_DIR) + "/embed_sample.glsl";
  // Binary mode keeps line ends untouched, as the comparison below is byte for byte.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path;
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  const char* text = nullptr;
  unsigned long length = 0;
  std::size_t entries = 0;
  // The table has no count; an entry with a null name ends it.
  for (const auto* entry = kEmbeddedShaders; entry->name != nullptr; ++entry, ++entries) {
    if (std::string(entry->name) == "embed_sample") {
      text = entry->text;
      length = entry->length;
    }
  }
  EXPECT_EQ(entries, 1u);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, length), file);
  // The byte after the counted text must be zero, because GenerateShaderHandle gets the pointer
  // without a length.
  EXPECT_EQ(text[length], '\0');
  const GLuint shader =
      ServiceEngine::GLProgramDSP::GenerateShaderHandle(GL_FRAGMENT_SHADER, text, "");
  EXPECT_NE(shader, 0u);
  glDeleteShader(shader);
}

}  // namespace
