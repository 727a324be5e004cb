#pragma once
// The base of the exported layer's GL programs: one program object, one frame buffer of
// its own, the output size, the directory of the cached program binaries and the key that
// names this program's binary file.
//
// Every derived program initialises the same way (InitProgram): a binary file
// <resource path>binShaders64/<key>.bin is loaded when it exists, else, or when it fails
// to load and compiling from source is allowed, the built-in texts are compiled with the
// define lines of the options that are on. Compile and link failures are only logged: the
// program still counts as initialised, and IsLinked tells whether it can draw.

#include <GLES3/gl32.h>

#include <memory>
#include <string>
#include <vector>

#include "render/gl/GLShaderProgram.h"
#include "render/gl/GLTextureDesc.h"

namespace Lucernova {

// 1 when the bound frame buffer is complete; otherwise logs why and returns 0.
int CheckFBOStatus();

class GLShaderBase {
 public:
  // Generates the frame buffer at once: the GL context must be current.
  GLShaderBase();
  virtual ~GLShaderBase();
  GLShaderBase(const GLShaderBase&) = delete;
  GLShaderBase& operator=(const GLShaderBase&) = delete;

  // 0 when ready; negative only when a binary file failed to load and compiling from
  // source is not allowed.
  virtual int Init() = 0;
  // One quad of the output size into the bound frame buffer; nothing while not
  // initialised or without a linked program.
  virtual void Draw() = 0;
  virtual void SetProgramKey() = 0;
  // Writes <directory>binShaders64/<key>.bin; nothing before Init or without a linked
  // program. Throws std::runtime_error when the driver gives no binaries.
  virtual void SaveBinary(const std::string& directory);

  // The directory that holds "binShaders64/"; it must end with "/".
  void SetResourcePath(const std::string& path) { m_strResourcePath = path; }
  void SetSize(int width, int height);
  void SetSources(const std::string& vertexText, const std::string& fragmentText);
  int LoadBinaryFile(const std::string& path);

  // Attaches the record's texture at colour attachment `index` (below 16: an offset from
  // GL_COLOR_ATTACHMENT0, else the enum as it stands) of this program's frame buffer and
  // leaves that frame buffer bound as the only draw buffer.
  void bindFBOWithColor(const TextureHandle& texture, int index);
  // With detach-on-unbind: detaches the attachment and binds frame buffer 0; without it
  // the frame buffer stays bound with the texture attached.
  void unbindFBOWithColor(int index);

  void SetDetachOnUnbind(bool detach) { m_bDetachOnUnbind = detach; }
  bool GetDetachOnUnbind() const { return m_bDetachOnUnbind; }
  void SetCompileFromSource(bool allowed) { m_bCompileFromSource = allowed; }

  bool IsInitialized() const { return m_bIsInit; }
  bool IsLinked() const { return m_pProgram->IsLinked(); }
  const std::string& GetProgramKey() const { return m_strProgramKey; }
  GLuint GetFrameBuffer() const { return m_pFrameBuffer->name; }
  const GLShaderProgram& GetShaderProgram() const { return *m_pProgram; }

 protected:
  struct Sampler {
    const char* name;
    GLint unit;
  };

  // The initialisation sequence of every derived program. `defineLines` go between the
  // version line and `fragmentBody`; `samplers` are set to their units once linked.
  int InitProgram(const std::string& vertexBody, const std::string& defineLines,
                  const std::string& fragmentBody, const std::vector<Sampler>& samplers);
  // The standard draw: viewport and orthographic projection of the output size, one
  // four-vertex triangle strip from attributes 0 (positions in pixels) and 1.
  void DrawQuad();

  std::string m_strProgramKey;

 private:
  struct FrameBuffer {
    GLuint name = 0;
    bool owned = false;
  };

  bool m_bIsInit = false;
  std::string m_strVersion = "#version 320 es";
  int m_nWidth = 0;
  int m_nHeight = 0;
  std::unique_ptr<GLShaderProgram> m_pProgram;
  std::unique_ptr<FrameBuffer> m_pFrameBuffer;
  std::string m_strResourcePath;
  bool m_bDetachOnUnbind = true;
  bool m_bCompileFromSource = true;
  // The projection's location, valid for the program named here.
  GLuint m_nMvpProgram = 0;
  GLint m_nMvpLocation = -1;
};

}  // namespace Lucernova
