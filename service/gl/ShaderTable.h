#pragma once
// The names of the shader inputs, and the shader texts built into the library.
//
// Every input has a full name ("a_position", "u_mvpMatrix", "s_texture" ...), which shader
// files use and filters address while the global state's shader-name switch is on, and a
// compacted name in the built-in texts. A scope is a set of built-in texts that share one
// compaction; most texts share kShaderScopeCommon.

#include <cstddef>
#include <string>

namespace ServiceEngine {

constexpr const char kShaderScopeCommon[] = "Common";

struct ShaderIdentifier {
  const char* pScope;
  const char* pFullName;
  const char* pShortName;
};

struct EmbeddedShader {
  const char* pName;  // the .glsl file name without its extension
  const char* pText;  // zero-terminated
  std::size_t nLength;
};

class ShaderTable {
 public:
  // The name under which a program of `scope` declares `fullName`: the full name itself with
  // `useFullName` (programs from shader files), else its compacted name. A name the table
  // does not list is returned unchanged: the built-in text keeps it.
  static const char* GetName(const char* scope, const char* fullName, bool useFullName);

  // Every identifier of the library; `count` entries.
  static const ShaderIdentifier* GetIdentifiers(std::size_t& count);

  // The built-in text of service/gl/shaders/<name>.glsl, with each `#include "<other>.glsl"`
  // line replaced by that file's text; null when there is none.
  static const char* GetEmbeddedShader(const std::string& name);
  // Every built-in text; `count` entries.
  static const EmbeddedShader* GetEmbeddedShaders(std::size_t& count);
};

}  // namespace ServiceEngine
