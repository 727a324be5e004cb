#pragma once
// The root of every GL filter: one program plus the rules to feed it (15 source, material and
// mask texture slots, a canvas and a projection size, uniforms) and the draws of a quad into
// a frame buffer. By itself it is the copy filter "BASE": source slot 0 drawn into the target,
// optionally resampled with Catmull-Rom.
//
// Shader inputs are addressed by their full names ("a_position", "s_texture" ...); the filter
// turns each into the name the program's text declares it under (ShaderName).

#include <GLES3/gl32.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ServiceEngine {

class GLElementBuffer;
class GLFrameBufferObject;
class GLProgram;
class GLTexture;
class GLVertexArrayObject;
class GLVertexBufferObject;
class ServiceContext;

class GLBaseFilter {
 public:
  static constexpr int kTextureSlotCount = 15;

  GLBaseFilter();
  virtual ~GLBaseFilter();
  GLBaseFilter(const GLBaseFilter&) = delete;
  GLBaseFilter& operator=(const GLBaseFilter&) = delete;

  // Both act on the program's defines: they take effect at the next Initialize.
  virtual void SetCatMullRomSample(bool enable);
  virtual void SetForceDisableFBOFetch(bool disable);
  // Builds or fetches the program; false when the filter cannot draw.
  virtual bool Initialize();
  // Sets the canvas and the projection size.
  virtual void SetCanvasSize(int width, int height);
  // Sets only the projection size, the space vertex positions are given in.
  virtual void SetProjectionSize(int width, int height);
  // Slots 0..14; a null texture clears the slot, another slot is refused with a log line.
  virtual void BindSource(GLTexture* texture, int slot);
  virtual void BindMaterial(GLTexture* texture, int slot);
  virtual void BindMask(GLTexture* texture, int slot);

  virtual void FilterWholeCanvasToFBO();
  // One strip of four vertices in projection pixels. Null `texcoords`: (0, 0), (1, 0),
  // (0, 1), (1, 1).
  virtual void FilterRectangleToFBO(const float* positions, const float* texcoords);
  // The four positions followed by the four texture coordinates, 16 floats.
  virtual void FilterRectangleToFBO(GLVertexBufferObject* vbo);
  virtual void FilterRectangleToFBO(GLVertexBufferObject* positions,
                                    GLVertexBufferObject* texcoords);
  // Indexed triangles from tightly packed float pairs: positions in projection pixels
  // ("a_position"), source coordinates ("a_texcoord") and the element buffer's 16-bit
  // indices. A missing buffer skips the draw with a log line; no attribute array or buffer
  // binding is left behind.
  void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer, GLVertexBufferObject* texcoordBuffer,
                         GLElementBuffer* indexBuffer);
  // The same from client arrays: float pairs per vertex and `indexCount` 16-bit indices.
  void FilterMeshTriGrid(const float* positions, const float* texcoords, const uint16_t* indices,
                         int32_t indexCount);

  virtual void BindTextures();
  virtual void SetUniforms(GLProgram* program);
  // Define names separated by ";", empty when there are none.
  virtual std::string GetDefines();
  virtual bool CheckTexture();
  virtual bool BindFBO();
  virtual void UnbindFBO();
  // Binds a valid texture to `unit` and points the sampler at it; the sampler is set also
  // when the texture is null or invalid.
  virtual void BindTextureToSampler(GLProgram* program, GLenum unit, GLTexture* texture,
                                    const char* name);
  // Whole-canvas quads: in canvas pixels through the projection, or in clip space.
  virtual void ProcessWholeCanvasNormal(GLProgram* program);
  virtual void ProcessWholeCanvasRester(GLProgram* program);

  // The precondition of every draw: a program, a canvas size and the checked textures.
  bool IsEnableRender();
  // The steps of a draw into the target up to the geometry: IsEnableRender, the target bound
  // (logged as "<className>::<operation>::BindFBO fail" when it cannot be), the canvas
  // viewport, the program, its textures and uniforms. False when nothing is to be drawn;
  // after a true the caller draws and calls UnbindFBO.
  bool BeginTargetDraw(const char* className, const char* operation);

  GLTexture* m_pSourceTextures[kTextureSlotCount] = {};
  GLTexture* m_pMaterialTextures[kTextureSlotCount] = {};
  GLTexture* m_pMaskTextures[kTextureSlotCount] = {};
  GLProgram* m_pRefProgram = nullptr;  // owned by the program registry
  int32_t m_nCanvasWidth = 0;
  int32_t m_nCanvasHeight = 0;
  int32_t m_nProjectionWidth = 0;
  int32_t m_nProjectionHeight = 0;
  std::shared_ptr<GLFrameBufferObject> m_pOutputFBO;
  bool m_bExternalFBO = false;  // the owner has bound the target itself
  bool m_bCatMullRomSample = false;
  bool m_bForceDisableFBOFetch = false;
  bool m_bUseFBOFetch = false;
  ServiceContext* m_pServiceContextRef = nullptr;  // not owned
  // Optional: when set, the buffer mesh draws record their attributes in it.
  std::shared_ptr<GLVertexArrayObject> m_pVertexArray;

 protected:
  // The registration step of Initialize: the key from `filterKey` and GetDefines, the shader
  // file names from the id pair, the built-in texts of service/gl/shaders/ by their names.
  // Also fixes which names the program's inputs go by. Null, logged by the registry, on
  // failure.
  GLProgram* RegisterProgram(const char* filterKey, uint32_t vertexId, uint32_t fragmentId,
                             const char* vertexShader, const char* fragmentShader);
  // The same with the shader file names given whole (the files of the shader-name switch)
  // and the texts the program is built from without it.
  GLProgram* RegisterProgram(const char* filterKey, const std::string& vertexFile,
                             const std::string& fragmentFile, const std::string& vertexText,
                             const std::string& fragmentText);
  // The name under which the program declares the input `fullName`.
  const char* ShaderName(const char* fullName) const;
  // For filters that register their program with the registry themselves: whether its
  // inputs go by their full names (shader files) or the compacted ones (built-in texts).
  void SetFullShaderNames(bool full) { m_bFullShaderNames = full; }
  // The first check of Initialize: false, logged as
  // "<className>::Initialize:: m_pServiceContextRef is nullptr!", without a service context.
  bool HasServiceContext(const char* className) const;
  // Sends the projection of canvas pixels (the projection size) to clip space as the mat4
  // uniform `name`.
  void SetMvpMatrix(GLProgram* program, const char* name) const;
  // Disables the attribute array of `fullName` when the program has that attribute.
  void DisableAttribute(GLProgram* program, const char* fullName);
  // Binds the buffer; false, logged with `operation`, when it is null or cannot be bound, so
  // that no attribute offset is read as a client-memory address.
  bool BindVertexBuffer(GLVertexBufferObject* vbo, const char* operation);
  // The canvas quad (0..W, 0..H) as a strip of four, from the resource service's cached
  // buffer or, without one, from client memory. `positionName` and the `texcoordCount` names
  // of `texcoordNames` are attribute names as the program declares them; every texcoord name
  // reads the canvas-normalised coordinate, (0, 0) at pixel (0, 0) and (1, 1) at (W, H). A
  // cached buffer that cannot be bound skips the draw, logged with `operation`.
  void DrawCanvasQuad(GLProgram* program, const char* positionName,
                      const char* const* texcoordNames, int texcoordCount, const char* operation);
  // Indexed triangles, one attribute of two floats a vertex per name of `names` (as the
  // program declares it). From client arrays and `indexCount` 16-bit indices: a count of 0 or
  // less draws nothing, a null array or index list skips the draw with a log line, and no
  // array or element buffer stays bound. From tightly packed vertex buffers and an element
  // buffer: a missing or unbindable buffer skips the draw with a log line, since its
  // attribute offset would otherwise be read as a client address; both buffer bindings are
  // cleared afterwards. Log lines go under "<className>::<operation>"; the attribute arrays
  // are disabled after either draw, except that the buffer draw of a filter holding a
  // vertex-array object records them in that object, bound around the set-up and the draw.
  void DrawIndexedMesh(GLProgram* program, const char* const* names, const float* const* arrays,
                       int inputCount, const uint16_t* indices, int32_t indexCount,
                       const char* className, const char* operation);
  void DrawIndexedMesh(GLProgram* program, const char* const* names,
                       GLVertexBufferObject* const* buffers, int inputCount,
                       GLElementBuffer* elementBuffer, const char* className,
                       const char* operation);
  // A whole mesh draw: BeginTargetDraw (its failure logged under
  // "<className>::FilterMeshTriGrid"), DrawIndexedMesh with the filter's program and
  // `operation` for its messages, UnbindFBO.
  void FilterIndexedMesh(const char* className, const char* operation, const char* const* names,
                         const float* const* arrays, int inputCount, const uint16_t* indices,
                         int32_t indexCount);
  void FilterIndexedMesh(const char* className, const char* operation, const char* const* names,
                         GLVertexBufferObject* const* buffers, int inputCount,
                         GLElementBuffer* elementBuffer);

 private:
  void BindSlot(GLTexture** slots, GLTexture* texture, int slot, const char* operation);

  // Programs from shader files declare full names, built-in texts compacted ones.
  bool m_bFullShaderNames = false;
};

}  // namespace ServiceEngine
