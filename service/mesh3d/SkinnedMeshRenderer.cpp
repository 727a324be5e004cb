/*
 * Loads a model, an optional occluder and their textures, and draws them with OpenGL ES using a
 * shader variant chosen for each mesh. Init stores the configuration and loads everything from it;
 * LoadMesh also derives the draw order that puts transparent meshes last. Render prepares the
 * target, draws the occluder into depth, then the model's meshes, and resets the blend and depth
 * state. DrawMeshes works out each mesh's features once and uses them both for the defines passed
 * to GetProgram and for the uniforms and attributes it sets, so those two sides must stay in step.
 */
#include "service/mesh3d/SkinnedMeshRenderer.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/face/EPnPSolver.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/MSAA.h"
#include "service/gl/ShaderTable.h"
#include "service/image/Image.h"
#include "service/mesh3d/MeshMatrix.h"

namespace ServiceEngine {

namespace {

constexpr const char kClassName[] = "SkinnedMeshRenderer";
constexpr const char kNameScope[] = "Mesh3D";
// Triangulate, smooth normals, join identical vertices, flip texture coordinates.
constexpr unsigned kImportFlags = 8388682u;
// Ties the literal to Assimp's flags at compile time: 8 + 64 + 2 + 8388608 = 8388682. Joining
// identical vertices keeps vertex counts down, which matters with 16-bit indices.
static_assert(kImportFlags == (aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                               aiProcess_JoinIdenticalVertices | aiProcess_FlipUVs),
              "the model import flags");
static_assert(aiProcess_CalcTangentSpace == 1, "the tangent flag");

constexpr const char kCommonVertexId[] = "1166466556_1515946146";
constexpr const char kCommonFragmentId[] = "1166466556_1536923459";
constexpr const char kHeadVertexId[] = "1166466556_3539271841";
constexpr const char kHeadFragmentId[] = "1166466556_3543284083";
// Must equal the DIRECTIONAL_LIGHT_COUNT that GetProgram puts in the define list, because the
// light uniforms are uploaded as arrays of this length.
constexpr int kLightSlots = 4;

const float kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Turns a missing shader into an empty string, since building a std::string from a null pointer is
// undefined.
std::string EmbeddedText(const char* name) {
  const char* text = ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

// With a buffer bound, GL reads the pointer argument of its attribute and draw calls as a byte
// offset into that buffer; this makes the cast in one place.
const void* BufferOffset(uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

bool Contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Parameter lists may be shorter than the full layout; absent values read as zero.
float At(const std::vector<float>& values, size_t index) {
  return index < values.size() ? values[index] : 0.0f;
}

// Converts between row-major and column-major order: the translation at in[3] moves to out[12].
// The two arrays must not overlap, since elements are written before all of them are read.
void Transpose4(const float in[16], float out[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = in[r * 4 + c];
}

// The inverse transpose of the upper 3 x 3 of a column-major 4 x 4 matrix, column-major; the
// identity when that block cannot be inverted.
void NormalMatrix(const float m[16], float out[9]) {
  // a[r][c] of the block.
  const float a[3][3] = {{m[0], m[4], m[8]}, {m[1], m[5], m[9]}, {m[2], m[6], m[10]}};
  // The cofactors of the first row serve twice, for the determinant and as the first row of the
  // result.
  const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  // Written as a negated comparison so that a NaN determinant also takes the identity branch;
  // `fabs(det) <= 1e-20f` would let it through to the division.
  if (!(std::fabs(det) > 1e-20f)) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(out, identity, sizeof(identity));
    return;
  }
  // The inverse transpose is the cofactor matrix over the determinant.
  float cof[3][3];
  cof[0][0] = c00;
  cof[0][1] = c01;
  cof[0][2] = c02;
  cof[1][0] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  cof[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  cof[1][2] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  cof[2][0] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  cof[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  cof[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  // For a scale of 2 along x the determinant is 2 and cof[0][0] is 1, so the x of a normal is
  // multiplied by 0.5. That keeps normals perpendicular to a surface that was stretched unevenly.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[c * 3 + r] = cof[r][c] / det;
}

}  // namespace

SkinnedMeshRenderer::SkinnedMeshRenderer() = default;

// Uses the service context to give textures back, so the context must still exist when the
// renderer is destroyed.
SkinnedMeshRenderer::~SkinnedMeshRenderer() {
  m_pMatCapTexture.reset();
  m_pReflectionTexture.reset();
  m_pEMCubeTexture.reset();
  GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  for (GLTexture*& texture : m_pMeshTextures) {
    // These are raw pointers that go back to the resource service and are not deleted here.
    // Without a service they are only cleared.
    if (texture != nullptr && resources != nullptr) resources->RecycleMaterialTexture(texture);
    texture = nullptr;
  }
  m_model.ReleaseGLData();
  m_basicModel.ReleaseGLData();
  m_importer.FreeScene();
  // The scene belonged to the importer, so the pointer dangles once the importer has freed it.
  m_pScene = nullptr;
}

// The configuration is copied before anything is loaded because the loaders work on the member:
// LoadMesh reads the bumping switch from it and writes the draw order and depth index into it. A
// failed load does not stop the later ones; the matching loaded flag stays false and that model is
// skipped when drawing.
void SkinnedMeshRenderer::Init(const SkinnedMeshRenderConfig& config) {
  m_config = config;
  // Cached transforms are keyed by the entry's number, which may mean another limit in the new
  // configuration.
  m_mapLimitRotateCache.clear();
  LoadMesh(m_config.m_strPath, m_config.m_vTransparentMeshIndices);
  LoadBasicMesh(m_config.m_strBasicPath);
  // Reflection images are loaded only when the term is enabled. Both kinds may be present, in
  // which case DrawMeshes uses the cube map.
  if (m_config.m_bEnableReflection) {
    const std::vector<std::string>& faces = m_config.m_vEMTexturePaths;
    if (faces.size() == 6)
      LoadEMCubemap(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
    if (!m_config.m_strReflectionTexturePath.empty()) {
      LoadReflectionTexture(m_config.m_strReflectionTexturePath);
    }
  }
  LoadMatCapTexture(m_config.m_strMatCapTexturePath);
}

// Keeps the pointer without taking ownership, so the target must outlive the renders that use it.
// With a null target and no multisampling, Render draws into the framebuffer that is bound at the
// time.
void SkinnedMeshRenderer::SetRenderTarget(GLFrameBufferObject* target, int width, int height) {
  m_pOutputFBO = target;
  m_nWidth = width;
  m_nHeight = height;
}

// The returned scene belongs to `importer` and is valid until that importer reads another file,
// frees its scene or is destroyed. Null means that the file could not be read or holds no mesh;
// both cases are logged.
const aiScene* SkinnedMeshRenderer::Import(Assimp::Importer& importer, const std::string& path,
                                           bool tangents) {
  // Tangents are requested only for normal mapping, the one feature here that reads them.
  const unsigned flags = kImportFlags | (tangents ? aiProcess_CalcTangentSpace : 0u);
  const aiScene* scene = importer.ReadFile(path, flags);
  if (scene == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "Error parsing '%s': '%s'\n", path.c_str(), importer.GetErrorString());
    LV_LOGE(LV_TAG_SERVICE, "Could not load %s", path.c_str());
    return nullptr;
  }
  if (scene->mNumMeshes == 0 || scene->mMeshes == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "Zero mesh!");
    return nullptr;
  }
  return scene;
}

// The result reports whether the model was loaded. The draw order is worked out as soon as the
// scene was imported, even when building the GL model failed.
bool SkinnedMeshRenderer::LoadMesh(const std::string& path,
                                   const std::vector<int32_t>& transparentMeshes) {
  // The flag and the old draw order are reset before the import, so a failure leaves nothing from
  // the previous model to be drawn.
  m_bModelLoaded = false;
  m_config.m_vDrawOrder.clear();
  m_pScene = Import(m_importer, path, m_config.m_bEnableBumping);
  if (m_pScene == nullptr) return false;
  // Logs "failed to SetServiceContext." when there is none.
  m_model.SetServiceContext(m_pServiceContextRef);
  m_bModelLoaded = m_model.LoadScene(m_pScene, path, false);
  if (!m_bModelLoaded) LV_LOGE(LV_TAG_SERVICE, "Could not load %s", path.c_str());

  if (!transparentMeshes.empty()) {
    const int32_t count = static_cast<int32_t>(m_pScene->mNumMeshes);
    // Only mesh numbers of this model, each once, move to the end; the others would leave
    // positions without a mesh.
    std::vector<int32_t> transparent;
    for (int32_t mesh : transparentMeshes) {
      if (mesh >= 0 && mesh < count && !Contains(transparent, mesh)) transparent.push_back(mesh);
    }
    // The merge below walks the mesh numbers and this list side by side, which works only when the
    // list is ascending.
    std::sort(transparent.begin(), transparent.end());
    if (transparent.size() != transparentMeshes.size()) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s:: %d of %d transparent mesh numbers are kept for %d meshes",
              kClassName, "LoadMesh", static_cast<int>(transparent.size()),
              static_cast<int>(transparentMeshes.size()), static_cast<int>(count));
    }
    const int32_t opaque = count - static_cast<int32_t>(transparent.size());
    std::vector<int32_t> order(static_cast<size_t>(count), 0);
    size_t cursor = 0;
    int32_t next = 0;
    // Splits the meshes stably into opaque ones at the front and transparent ones from `opaque`
    // on. With 5 meshes and transparent {3, 1}, the sorted list is {1, 3}, `opaque` is 3 and the
    // order becomes [0, 2, 4, 1, 3].
    for (int32_t mesh = 0; mesh < count; ++mesh) {
      if (cursor < transparent.size() && mesh == transparent[cursor]) {
        order[static_cast<size_t>(opaque) + cursor] = mesh;
        ++cursor;
      } else {
        order[static_cast<size_t>(next++)] = mesh;
      }
    }
    m_config.m_vDrawOrder = std::move(order);
    // Replaces the configured depth index, so draw positions 0 to opaque - 1 write depth and the
    // transparent ones after them only test it.
    m_config.m_nDepthIndex = opaque;
  }
  return m_bModelLoaded;
}

// An empty path counts as success because the occluder is optional, and it leaves an occluder
// loaded earlier in place.
bool SkinnedMeshRenderer::LoadBasicMesh(const std::string& path) {
  if (path.empty()) {
    LV_LOGD(LV_TAG_SERVICE, "No use basic mesh");
    return true;
  }
  m_bBasicModelLoaded = false;
  // A local importer frees its scene on return, so nothing may keep pointers into that scene after
  // LoadScene. The main model's importer is a member instead, and its scene stays available.
  Assimp::Importer importer;
  // No tangents, because the occluder is drawn with positions only.
  const aiScene* scene = Import(importer, path, false);
  if (scene == nullptr) return false;
  m_basicModel.SetServiceContext(m_pServiceContextRef);
  m_bBasicModelLoaded = m_basicModel.LoadScene(scene, path, false);
  if (!m_bBasicModelLoaded) LV_LOGE(LV_TAG_SERVICE, "Could not load %s", path.c_str());
  return m_bBasicModelLoaded;
}

namespace {

// Without a path service the path is used as given.
std::string ResolvePath(ServiceContext* context, const std::string& path) {
  const PathService* paths = context != nullptr ? context->GetPathService() : nullptr;
  return paths != nullptr ? paths->GetTotalPathFromWholePaths(path) : path;
}

// Plane 0 of `image` with rows of exactly `rowBytes`, copied only when its pitch differs.
const void* TightPixels(const Image& image, size_t rowBytes, size_t pitchBytes,
                        std::vector<uint8_t>& packed) {
  // The upload calls below take no row pitch, so padded rows must be closed up first. An RGBA
  // image 3 pixels wide has 12-byte rows; with a pitch of 16, each row is copied without its last
  // 4 bytes. The result points into `image` or into `packed`, so both must live until the upload
  // is done.
  if (pitchBytes == rowBytes) return image.m_pPlane[0];
  packed.resize(rowBytes * static_cast<size_t>(image.m_nHeight));
  for (int y = 0; y < image.m_nHeight; ++y) {
    std::memcpy(packed.data() + rowBytes * static_cast<size_t>(y),
                image.m_pPlane[0] + pitchBytes * static_cast<size_t>(y), rowBytes);
  }
  return packed.data();
}

}  // namespace

void SkinnedMeshRenderer::LoadEMCubemap(const std::string& right, const std::string& left,
                                        const std::string& top, const std::string& bottom,
                                        const std::string& front, const std::string& back) {
  // The old cube map is dropped first, so after a failure none is left and DrawMeshes uses the 2D
  // reflection image.
  m_pEMCubeTexture.reset();
  const std::string* paths[6] = {&right, &left, &top, &bottom, &front, &back};
  std::unique_ptr<Image> images[6];
  bool usable = true;
  // One bad face makes the whole set unusable, but the loop goes on to load the rest. Comparing
  // each width with that of the first image, together with the test for squareness, gives all
  // faces the same size.
  for (int face = 0; face < 6; ++face) {
    images[face] = std::make_unique<Image>(ResolvePath(m_pServiceContextRef, *paths[face]), false);
    const Image& image = *images[face];
    // Cube-map faces are squares of one size.
    usable = usable && image.IsValid() && image.m_eFormat == ImageFormat::RGBA &&
             image.m_nWidth == image.m_nHeight && image.m_nWidth == images[0]->m_nWidth;
  }
  GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  if (usable && resources != nullptr) {
    const size_t rowBytes = static_cast<size_t>(images[0]->m_nWidth) * 4;
    // Each face has its own buffer because all six pointers must be valid at once for the single
    // upload call.
    std::vector<uint8_t> packed[6];
    const void* faces[6];
    for (int face = 0; face < 6; ++face) {
      faces[face] = TightPixels(*images[face], rowBytes,
                                static_cast<size_t>(images[face]->m_nStride[0]), packed[face]);
    }
    m_pEMCubeTexture = resources->GenIsolateCubeMapTextureAsSharedPtr(images[0]->m_nWidth, faces);
  }
  if (m_pEMCubeTexture == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "SkinnedMeshRenderer::%s:: failed to LoadCubeMap.", "LoadEMCubemap");
  }
}

// Returns null for a missing service, an unreadable image, a pixel format not handled below or a
// failed upload, so callers need only test the pointer.
std::shared_ptr<GLTexture> SkinnedMeshRenderer::LoadTexture2D(const std::string& path) const {
  GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  if (resources == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s:: no GL resource service, %s is not loaded", kClassName,
            "LoadTexture", path.c_str());
    return nullptr;
  }
  Image image(ResolvePath(m_pServiceContextRef, path), false);
  if (!image.IsValid()) return nullptr;
  int format = 0;
  size_t texelBytes = 0;
  size_t pitchBytes = 0;
  switch (image.m_eFormat) {
    case ImageFormat::RGBA:
      format = GL_RGBA;
      texelBytes = 4;
      pitchBytes = static_cast<size_t>(image.m_nStride[0]);
      break;
    case ImageFormat::GRAY:
      format = GL_LUMINANCE;
      texelBytes = 1;
      pitchBytes = static_cast<size_t>(image.m_nStride[0]);
      break;
    case ImageFormat::RGBA_Float:
      format = GL_RGBA32F;
      texelBytes = 4 * sizeof(float);
      // For float images the stride is multiplied by the size of a float, so it is taken as a
      // count of floats, whereas for the two formats above it is taken as bytes.
      pitchBytes = static_cast<size_t>(image.m_nStride[0]) * sizeof(float);
      break;
    default:
      return nullptr;
  }
  std::vector<uint8_t> packed;
  const void* pixels =
      TightPixels(image, texelBytes * static_cast<size_t>(image.m_nWidth), pitchBytes, packed);
  std::shared_ptr<GLTexture> texture = resources->GenIsolateTextureAsSharedPtr(
      image.m_nWidth, image.m_nHeight, const_cast<void*>(pixels), format);
  // A texture object may exist without being usable; turning that case into null spares the draw
  // code a second test for the reflection and matcap textures.
  if (texture != nullptr && !texture->m_bIsValid) return nullptr;
  return texture;
}

void SkinnedMeshRenderer::LoadReflectionTexture(const std::string& path) {
  // Released before loading, so a failed load leaves no reflection image instead of the previous
  // one.
  m_pReflectionTexture.reset();
  m_pReflectionTexture = LoadTexture2D(path);
}

void SkinnedMeshRenderer::LoadMatCapTexture(const std::string& path) {
  // An empty path keeps the current matcap. Its presence alone switches the MATCAP define on, for
  // every mesh.
  if (path.empty()) return;
  m_pMatCapTexture.reset();
  m_pMatCapTexture = LoadTexture2D(path);
}

// The result depends on m_bFullNames, which Render refreshes at its start, so names should be
// looked up while drawing and not stored between frames.
const char* SkinnedMeshRenderer::Name(const char* fullName) const {
  return ShaderTable::GetName(kNameScope, fullName, m_bFullNames);
}

// Decides both the shader define and whether DrawMeshes binds the source texture. The two must
// agree, or the shader would sample a texture that was not set.
bool SkinnedMeshRenderer::UseFramebufferFetch() const {
  return m_bFBOFetchSupported && m_bFBOFetchEnabled && !m_bFaceReconstructor;
}

void SkinnedMeshRenderer::ApplyBlendFunc(bool enable) const {
  // Stored source alpha, destination alpha, source colour, destination colour.
  const std::array<int32_t, 4>& f = m_config.m_nBlendFunc;
  // A separate alpha function is used only when both alpha factors are above zero. {770, 771, 1,
  // 771} sets 1 and 771 for colour and 770 and 771 for alpha. {0, 0, 1, 771} uses 1 and 771 for
  // both, and four zeros turn blending off.
  if (f[0] > 0 && f[1] > 0) {
    // With `enable` false only the factors are set and the blend switch stays as it is.
    if (enable) glEnable(GL_BLEND);
    glBlendFuncSeparate(static_cast<GLenum>(f[2]), static_cast<GLenum>(f[3]),
                        static_cast<GLenum>(f[0]), static_cast<GLenum>(f[1]));
  } else if (f[2] != 0 || f[3] != 0) {
    if (enable) glEnable(GL_BLEND);
    glBlendFunc(static_cast<GLenum>(f[2]), static_cast<GLenum>(f[3]));
  } else if (enable) {
    glDisable(GL_BLEND);
  }
}

// Turns the feature switches into a semicolon-separated define list that is both the compile input
// and part of the program key, so each combination has a program of its own. Lighting, specular
// and `lit` alone give "LV;DIRECTIONAL_LIGHT_COUNT 4;SPECULAR;LIGHT_EFFECT_TEXTURE". The fixed
// order of the tests matters, because the same features in another order would give another key.
// Some switches come from members and not from the arguments.
GLProgram* SkinnedMeshRenderer::GetProgram(bool skinning, bool lighting, bool bumped, bool specular,
                                           bool reflecting, bool cookTorrance, bool gamma,
                                           bool glass, int32_t reflectionMode, bool cubeMap,
                                           bool lit, const std::string& blendMode,
                                           std::string* defines) {
  const SkinnedMeshRenderConfig& c = m_config;
  std::string list = "LV";
  if (skinning) list += ";SKINNING";
  if (lighting) list += ";DIRECTIONAL_LIGHT_COUNT 4";
  if (bumped) list += ";BUMPED";
  // The mode and the cube-map choice are added only for a reflecting mesh, so other meshes do not
  // get extra variants that differ in nothing they use.
  if (reflecting) {
    list += ";REFLECT";
    if (reflectionMode != 0) list += ";REFLECT_MODE_ADD";
    if (cubeMap) list += ";REFLECT_CUBE_MAP";
  }
  if (specular) list += ";SPECULAR";
  if (cookTorrance) list += ";COOK_TORRANCE";
  if (gamma) list += ";GAMMA";
  if (glass) list += ";GLASS";
  if (lit) list += ";LIGHT_EFFECT_TEXTURE";
  if (!blendMode.empty()) list += ";" + blendMode;
  // The spelling is part of the define list, so it must match the shader text exactly; renaming it
  // here alone would turn the feature off without an error.
  if (!c.m_vFresnelParams.empty() && c.m_vFresnelParams[0] != 0.0f) list += ";FRENSNEL";
  if (c.m_bEnableFresnelEffect) list += ";FRENSNEL_EFFECT";
  if (m_pMatCapTexture != nullptr) list += ";MATCAP";
  if (c.m_bHalfLambert) list += ";HALFLAMBER";
  if (m_bFaceReconstructor) list += ";DFACERECONSTRUCTOR";
  if (UseFramebufferFetch()) list += ";LV_USE_GL_EXT_shader_framebuffer_fetch";
  // Filled before the service is looked up, so a caller gets the list even when no program can be
  // returned.
  if (defines != nullptr) *defines = list;
  GLProgramService* programs =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLProgramService() : nullptr;
  if (programs == nullptr) return nullptr;
  return programs->RegisterProgramByChose(
      GLProgramService::GenerateProgramKey("3D_COMMON", list), kCommonVertexId, kCommonFragmentId,
      EmbeddedText("Mesh3DCommon_vertex"), EmbeddedText("Mesh3DCommon_fragment"), list);
}

// Lets part of the head's rotation through, axis by axis, while the pivot stays attached to the
// fully rotated head. With factors (1, 0, 1), a rotation vector (0.2, 0.5, 0.1) becomes (0.2, 0,
// 0.1). An entry without parameters reads as zeros, so such a mesh follows the translation but
// does not turn.
SkinnedMeshTransformSet SkinnedMeshRenderer::ComputeLimitRotateTransform(size_t entry) const {
  static const std::vector<float> kNoParams;
  const std::vector<float>& params = entry < m_config.m_vLimitRotateParams.size()
                                         ? m_config.m_vLimitRotateParams[entry]
                                         : kNoParams;
  const float rotation[3] = {m_fHeadRotation[0], m_fHeadRotation[1], m_fHeadRotation[2]};
  const float limited[3] = {At(params, 0) * rotation[0], At(params, 1) * rotation[1],
                            At(params, 2) * rotation[2]};
  const float pivot[3] = {At(params, 3), At(params, 4), At(params, 5)};
  float full[9];
  float turn[9];
  RotationVectorToMatrix(rotation, full);
  RotationVectorToMatrix(limited, turn);
  // x -> turn (x - pivot) + full pivot + translation, row by row.
  float world[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int r = 0; r < 3; ++r) {
    float moved = m_fHeadTranslation[static_cast<size_t>(r)];
    for (int c = 0; c < 3; ++c) {
      world[r * 4 + c] = turn[r * 3 + c];
      // Adds (full - turn) * pivot to the translation. Putting x = pivot into the world matrix
      // then gives full * pivot + translation, the place the pivot has under the unrestricted
      // rotation.
      moved += full[r * 3 + c] * pivot[c] - turn[r * 3 + c] * pivot[c];
    }
    world[r * 4 + 3] = moved;
  }
  SkinnedMeshTransformSet set;
  float view[16];
  float projection[16];
  // World, view and projection are held row by row here, while the uniforms are uploaded with no
  // transposition, so each is transposed before the products are formed.
  Transpose4(world, set.m_fWorld);
  Transpose4(m_fView.data(), view);
  Transpose4(m_fProjection.data(), projection);
  MultiplyMatrix4x4(view, set.m_fWorld, set.m_fWorldView);
  MultiplyMatrix4x4(projection, set.m_fWorldView, set.m_fWorldViewProjection);
  NormalMatrix(set.m_fWorldView, set.m_fNormal);
  return set;
}

// Draws one frame: depth is cleared, the occluder goes first and then the model, and the state is
// reset at the end. Colour is not cleared on the path without multisampling, so the model is drawn
// over what the target already holds.
void SkinnedMeshRenderer::Render(const SkinnedMeshTransformSet& transforms) {
  const GlobalStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGlobalStateService() : nullptr;
  // Read before any drawing, since each uniform and attribute name looked up below depends on it.
  m_bFullNames = state != nullptr && state->m_bShaderName;
  MSAA* msaa = nullptr;
  if (m_config.m_bEnableMSAA) {
    GLResourceService* resources =
        m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
    msaa = resources != nullptr ? resources->GetMSAA() : nullptr;
    // Leaves before any GL state is changed, so nothing has to be restored on this path.
    if (msaa == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s:: no multisample target without a GL resource service",
              kClassName, "Render");
      return;
    }
    msaa->Resize(m_nWidth, m_nHeight);
    msaa->SetTargetFBO(m_pOutputFBO);
    msaa->SetInvalidateAttachments(m_config.m_bMSAADepthClear);
    // glClear obeys the depth mask, so writes must be on before a depth clear; otherwise a mask
    // left off earlier would keep the old depth.
    glDepthMask(GL_TRUE);
    msaa->BeginDraw(m_config.m_bMSAADepthClear);
  } else {
    if (m_pOutputFBO != nullptr) {
      // Depth is requested before CheckData and Bind, so that they see the flag; it is switched
      // off again after drawing.
      m_pOutputFBO->m_bUseDepth = true;
      m_pOutputFBO->CheckData();
      m_pOutputFBO->Bind();
    }
    glDepthMask(GL_TRUE);
    glClearDepthf(1.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, m_nWidth, m_nHeight);
  }
  glEnable(GL_DEPTH_TEST);
  // The occluder must come first: its depth then hides the parts of the model that lie behind it.
  DrawBasicMesh(transforms.m_fWorldViewProjection);
  DrawMeshes(transforms);
  if (msaa != nullptr) {
    msaa->Resolve();
  } else if (m_pOutputFBO != nullptr) {
    m_pOutputFBO->m_bUseDepth = false;
  }
  // The last mesh may have been drawn with depth writes off, which would also block later depth
  // clears by other code.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
}

// Fills only the depth buffer with the occluder's shape. A missing program is logged and the model
// is then drawn without occlusion.
void SkinnedMeshRenderer::DrawBasicMesh(const float worldViewProjection[16]) {
  if (!m_bBasicModelLoaded) return;
  GLProgramService* programs =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLProgramService() : nullptr;
  GLProgram* program =
      programs == nullptr
          ? nullptr
          : programs->RegisterProgramByChose(
                GLProgramService::GenerateProgramKey("3D_HEAD", ""), kHeadVertexId, kHeadFragmentId,
                EmbeddedText("Mesh3DHead_vertex"), EmbeddedText("Mesh3DHead_fragment"), "");
  if (program == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s:: no occluder program", kClassName, "DrawBasicMesh");
    return;
  }
  glUseProgram(program->m_nProgramHandle);
  // Colour unchanged, depth written.
  glEnable(GL_BLEND);
  // Factors zero and one keep the destination colour, so the value of u_color cannot reach the
  // image.
  glBlendFunc(GL_ZERO, GL_ONE);
  glDepthMask(GL_TRUE);
  program->SetUniform4f(Name("u_color"), 1.0f, 0.0f, 1.0f, 1.0f);
  program->SetUniformMatrix4fv(Name("u_mvpMatrix"), 1, false, worldViewProjection);
  const char* position = Name("a_position");
  // Indices count from the mesh's own first vertex, so the base vertex is applied through the
  // attribute offset. Base vertex 100 starts at byte 1200 (three floats each), and base index 300
  // at byte 600 (two bytes each).
  for (const GLModelMesh& mesh : m_basicModel.m_vMeshes) {
    if (mesh.m_nIndexCount == 0) continue;
    glBindBuffer(GL_ARRAY_BUFFER, m_basicModel.m_nBuffers[GLModel::kPositionBuffer]);
    program->SetVertexAttribPointer(position, 3, GL_FLOAT, false, 12,
                                    BufferOffset(uintptr_t{mesh.m_nBaseVertex} * 12));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_basicModel.m_nBuffers[GLModel::kElementBuffer]);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.m_nIndexCount), GL_UNSIGNED_SHORT,
                   BufferOffset(uintptr_t{mesh.m_nBaseIndex} * 2));
    const GLint location = program->GetAttribLocation(position);
    // The location is -1 when the program has no such active attribute, and disabling that would
    // be a GL error.
    if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  glDisable(GL_BLEND);
}

// For each draw position: pick the mesh, derive its features, choose transform and program, set
// uniforms and attributes, draw, and undo the state. Two numbers run side by side: `i` is the draw
// position and `m` the mesh number. Depth writes and position transforms go by `i`; the per-mesh
// settings go by `m`.
void SkinnedMeshRenderer::DrawMeshes(const SkinnedMeshTransformSet& transforms) {
  if (!m_bModelLoaded) return;
  // The cached transforms hold the head pose of the previous call, so they are good for one call
  // only.
  m_mapLimitRotateCache.clear();
  const SkinnedMeshRenderConfig& c = m_config;
  const size_t meshCount = m_model.m_vMeshes.size();
  const bool fetch = UseFramebufferFetch();
  const bool fresnelParams = !c.m_vFresnelParams.empty() && c.m_vFresnelParams[0] != 0.0f;
  for (size_t i = 0; i < meshCount; ++i) {
    ApplyBlendFunc(true);
    // Compares the draw position, not the mesh number, because LoadMesh sets the depth index to
    // the count of opaque meshes at the front of the order.
    glDepthMask(static_cast<int64_t>(i) < c.m_nDepthIndex ? GL_TRUE : GL_FALSE);
    // The order is used only when it covers every mesh of the model; otherwise the meshes are
    // drawn in model order.
    const size_t drawn =
        c.m_vDrawOrder.size() == meshCount ? static_cast<size_t>(c.m_vDrawOrder[i]) : i;
    // A negative number in the order turns into a huge unsigned value and is caught here as well.
    if (drawn >= meshCount) continue;
    const int32_t m = static_cast<int32_t>(drawn);
    const GLModelMesh& mesh = m_model.m_vMeshes[drawn];
    const GLModelMaterial* material = mesh.m_nMaterialIndex < m_model.m_vMaterials.size()
                                          ? &m_model.m_vMaterials[mesh.m_nMaterialIndex]
                                          : nullptr;
    GLTexture* diffuse =
        material != nullptr ? material->m_pTextures[kGLModelTextureDiffuse] : nullptr;
    GLTexture* height =
        material != nullptr ? material->m_pTextures[kGLModelTextureHeight] : nullptr;
    // The mesh textures are a fixed-size array, so meshes numbered beyond it have none.
    GLTexture* meshTexture = m < kMeshTextureCount ? m_pMeshTextures[m] : nullptr;

    const bool textured = diffuse != nullptr || meshTexture != nullptr;
    // Normal mapping needs a height texture, the bumping switch and lighting together; the define,
    // the attributes and the cleanup all follow this one flag.
    const bool bumped = height != nullptr && c.m_bEnableBumping && c.m_bEnableLighting;
    // Requires an entry for the mesh, which is what allows the lookup with at() further down to
    // succeed.
    const bool reflecting = c.m_bEnableReflection && c.m_mapReflectionEachMesh.count(m) != 0;
    // An empty intensity map means that every mesh has highlights, while a filled one restricts
    // them to the meshes it names. With entries for 0 and 2, mesh 1 gets none.
    const bool specular = c.m_bEnableSpecular && c.m_bEnableLighting &&
                          (c.m_mapSpecularIntensityEachMesh.empty() ||
                           c.m_mapSpecularIntensityEachMesh.count(m) != 0);
    const auto litEntry = c.m_mapLightingEachMesh.find(m);
    // Meshes are lit unless the map switches them off, so an absent entry means true.
    const bool lit = litEntry == c.m_mapLightingEachMesh.end() || litEntry->second;
    const auto blendEntry = c.m_mapBlendModeEachMesh.find(m);
    const std::string blendMode =
        blendEntry != c.m_mapBlendModeEachMesh.end() ? blendEntry->second : std::string();
    // A mesh with neither a diffuse texture nor a mesh texture is not drawn at all, not even into
    // depth.
    if (!textured || mesh.m_nIndexCount == 0) continue;

    // Transforms: the default, the mesh's rotation-limit entry, then the draw position's own.
    const SkinnedMeshTransformSet* set = &transforms;
    // The first entry that names the mesh wins. The search starts at the second element because
    // the first is the entry's own number; without that, entry 0 would match mesh 0 by accident.
    for (size_t entry = 0; entry < c.m_vLimitRotateMeshIndices.size(); ++entry) {
      const std::vector<int32_t>& meshes = c.m_vLimitRotateMeshIndices[entry];
      if (meshes.size() < 2 || std::find(meshes.begin() + 1, meshes.end(), m) == meshes.end()) {
        continue;
      }
      auto cached = m_mapLimitRotateCache.find(entry);
      // Meshes that share an entry also share one computed transform within the call.
      if (cached == m_mapLimitRotateCache.end()) {
        cached = m_mapLimitRotateCache.emplace(entry, ComputeLimitRotateTransform(entry)).first;
      }
      set = &cached->second;
      break;
    }
    // A transform for the draw position overrides both choices above, including a rotation limit.
    // It is indexed by `i`, so it follows the draw order.
    if (i < m_vPositionTransforms.size()) set = &m_vPositionTransforms[i];

    GLProgram* program = GetProgram(c.m_bEnableSkinning, c.m_bEnableLighting, bumped, specular,
                                    reflecting, c.m_bIsCook, false, false, c.m_nReflectionMode,
                                    m_pEMCubeTexture != nullptr, lit, blendMode);
    if (program == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s:: mesh %d has no program and is not drawn", kClassName,
              "DrawMeshes", static_cast<int>(m));
      continue;
    }
    glUseProgram(program->m_nProgramHandle);
    const std::array<float, 3>& viewPosition = c.m_fViewPosition;
    const auto setViewPosition = [&]() {
      program->SetUniform3f(Name("u_cameraPosition"), viewPosition[0], viewPosition[1],
                            viewPosition[2]);
    };
    if (specular || c.m_bEnableFresnelEffect) {
      program->SetUniformMatrix4fv(Name("u_worldViewMatrix"), 1, false, set->m_fWorldView);
      // With bumping off in the configuration the camera position goes to the shader; the test is
      // on the configuration's switch and not on this mesh's `bumped`.
      if (!c.m_bEnableBumping) setViewPosition();
      if (c.m_bEnableFresnelEffect) {
        const std::array<float, 6>& f = c.m_fFresnelEffectColor;
        program->SetUniform3f(Name("u_fresnelEffectColor"), f[0], f[1], f[2]);
        program->SetUniform3f(Name("u_f0"), f[3], f[4], f[5]);
      }
    }
    program->SetUniform1f(Name("u_fOpacity"), m_fOpacity);
    // Each attribute starts at this mesh's first vertex: base * 12 bytes for three floats and base
    // * 8 for two. The indices are local to the mesh, so they need no change.
    const uintptr_t base = mesh.m_nBaseVertex;
    glBindBuffer(GL_ARRAY_BUFFER, m_model.m_nBuffers[GLModel::kPositionBuffer]);
    program->SetVertexAttribPointer(Name("a_position"), 3, GL_FLOAT, false, 12,
                                    BufferOffset(base * 12));
    if (!m_bFaceReconstructor) {
      glBindBuffer(GL_ARRAY_BUFFER, m_model.m_nBuffers[GLModel::kTexCoordBuffer]);
      program->SetVertexAttribPointer(Name("a_texCoord"), 2, GL_FLOAT, false, 8,
                                      BufferOffset(base * 8));
    }
    program->SetUniformMatrix4fv(Name("u_worldViewProjectionMatrix"), 1, false,
                                 set->m_fWorldViewProjection);
    // With framebuffer fetch the shader reads the colour already in the target, so the source
    // texture is bound only without it. u_textureSize carries the size of one pixel, not the size
    // of the image: a width of 720 gives about 0.00139. A zero size gives 0 instead of a division
    // by zero.
    if (!fetch) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, m_nSourceTexture);
      program->SetUniform1i(Name("u_sourceTexture"), 0);
      program->SetUniform2f(Name("u_textureSize"), m_nWidth > 0 ? 1.0f / m_nWidth : 0.0f,
                            m_nHeight > 0 ? 1.0f / m_nHeight : 0.0f);
    }
    // The shader gets 1 or -1, not 1 or 0.
    program->SetUniform1i(Name("u_useSourceTexture"),
                          Contains(c.m_vUseSourceTextureMeshIDs, m) ? 1 : -1);
    ApplyBlendFunc(false);
    // The material's own diffuse texture comes before the mesh texture, and an unusable one falls
    // through to the next. If neither is valid, texture 0 is bound. For the face reconstructor the
    // source image takes the place of both.
    GLuint texture = 0;
    if (m_bFaceReconstructor) {
      texture = m_nSourceTexture;
    } else if (diffuse != nullptr && diffuse->m_bIsValid) {
      texture = diffuse->m_nTextureId;
    } else if (meshTexture != nullptr && meshTexture->m_bIsValid) {
      texture = meshTexture->m_nTextureId;
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, texture);
    program->SetUniform1i(Name("u_diffuseTexture"), 1);
    program->SetUniform4f(Name("u_modelColor"), 1.0f, 1.0f, 1.0f, 1.0f);

    // Specular requires lighting, so the highlight uniforms set inside this block are reached for
    // every specular mesh. The cleanup tests the same flag.
    const bool normals = reflecting || c.m_bEnableLighting;
    if (normals) {
      glBindBuffer(GL_ARRAY_BUFFER, m_model.m_nBuffers[GLModel::kNormalBuffer]);
      program->SetVertexAttribPointer(Name("a_normal"), 3, GL_FLOAT, false, 12,
                                      BufferOffset(base * 12));
      program->SetUniformMatrix3fv(Name("u_inverseTransposeWorldViewMatrix"), 1, false,
                                   set->m_fNormal);
      if (specular) {
        const auto degree = c.m_mapSpecularIntensityEachMesh.find(m);
        program->SetUniform1f(
            Name("u_specularDegree"),
            degree != c.m_mapSpecularIntensityEachMesh.end() ? degree->second : 1.0f);
        const auto color = c.m_mapSpecularColorEachMesh.find(m);
        if (color != c.m_mapSpecularColorEachMesh.end()) {
          const std::array<float, 4>& s = color->second;
          // The fourth component is a strength multiplied into the colour: (1, 0.5, 0) with
          // strength 0.5 is sent as (0.5, 0.25, 0).
          program->SetUniform3f(Name("u_specularColor"), s[0] * s[3], s[1] * s[3], s[2] * s[3]);
        } else {
          program->SetUniform3f(Name("u_specularColor"), 1.0f, 1.0f, 1.0f);
        }
      }
      if ((specular || reflecting) && fresnelParams) {
        const std::vector<float>& f = c.m_vFresnelParams;
        program->SetUniform1f(Name("u_fresnelTric"), At(f, 1));
        program->SetUniform3f(Name("u_fresnelColor"), At(f, 2), At(f, 3), At(f, 4));
      }
    }
    if (c.m_bEnableLighting && !c.m_vDirectLights.empty()) {
      if (lit) {
        program->SetUniform3f(Name("u_ambientColor"), c.m_fAmbientColor[0], c.m_fAmbientColor[1],
                              c.m_fAmbientColor[2]);
      }
      // Highlights are computed from the same lights, so a mesh switched off for lighting still
      // needs them when it is specular.
      if (lit || specular) {
        float directions[kLightSlots * 3];
        float colors[kLightSlots * 4];
        // All four slots are filled because the uniform arrays have a fixed length. An unused slot
        // gets the direction (0, 0, 1) and a zero colour; with one light, slots 1 to 3 are such
        // fillers. Lights after the fourth are ignored.
        for (size_t slot = 0; slot < kLightSlots; ++slot) {
          const bool present = slot < c.m_vDirectLights.size();
          for (size_t k = 0; k < 3; ++k) {
            directions[slot * 3 + k] =
                present ? c.m_vDirectLights[slot].m_fDirection[k] : (k == 2 ? 1.0f : 0.0f);
          }
          for (size_t k = 0; k < 4; ++k) {
            colors[slot * 4 + k] = present ? c.m_vDirectLights[slot].m_fColor[k] : 0.0f;
          }
        }
        program->SetUniform3fv(Name("u_directionalLightDirection"), kLightSlots, directions);
        program->SetUniform4fv(Name("u_directionalLightColor"), kLightSlots, colors);
      }
    }
    if (bumped) {
      if (height->m_bIsValid) {
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, height->m_nTextureId);
      }
      // Texture units are fixed in this method: 0 source, 1 diffuse, 2 normal map, 3 reflection, 4
      // matcap. A new texture needs a unit of its own.
      program->SetUniform1i(Name("u_normalmapTexture"), 2);
      glBindBuffer(GL_ARRAY_BUFFER, m_model.m_nBuffers[GLModel::kTangentBuffer]);
      program->SetVertexAttribPointer(Name("a_tangent"), 3, GL_FLOAT, false, 12,
                                      BufferOffset(base * 12));
      glBindBuffer(GL_ARRAY_BUFFER, m_model.m_nBuffers[GLModel::kBitangentBuffer]);
      program->SetVertexAttribPointer(Name("a_binormal"), 3, GL_FLOAT, false, 12,
                                      BufferOffset(base * 12));
    }
    if (reflecting) {
      program->SetUniform1f(Name("u_reflectionFactor"), c.m_mapReflectionEachMesh.at(m));
      glActiveTexture(GL_TEXTURE3);
      // The same condition selected the REFLECT_CUBE_MAP define, so the sampler set here is the
      // one this program variant was built for.
      if (m_pEMCubeTexture != nullptr) {
        glBindTexture(GL_TEXTURE_CUBE_MAP, m_pEMCubeTexture->m_nTextureId);
        program->SetUniform1i(Name("u_EMCubeTexture"), 3);
      } else {
        glBindTexture(GL_TEXTURE_2D,
                      m_pReflectionTexture != nullptr ? m_pReflectionTexture->m_nTextureId : 0);
        program->SetUniform1i(Name("u_newReflactionTexture"), 3);
      }
      program->SetUniformMatrix4fv(Name("u_worldViewMatrix"), 1, false, set->m_fWorldView);
      if (!c.m_bEnableBumping) setViewPosition();
    }
    if (m_pMatCapTexture != nullptr) {
      glActiveTexture(GL_TEXTURE4);
      glBindTexture(GL_TEXTURE_2D, m_pMatCapTexture->m_nTextureId);
      program->SetUniform1i(Name("u_matcapTexture"), 4);
      program->SetUniformMatrix4fv(Name("u_worldViewMatrix"), 1, false, set->m_fWorldView);
    }
    if (c.m_bEnableSkinning) {
      // Bind pose: every bone and the fallback are the identity, so skinned meshes draw as
      // they were modelled.
      glBindBuffer(GL_ARRAY_BUFFER, m_model.m_nBuffers[GLModel::kVertexBoneBuffer]);
      const uintptr_t bones = base * sizeof(GLModelVertexBones);
      // The indices are bytes passed without normalisation, so a stored 3 reaches the shader as
      // 3.0 and not as 3/255. The weights lie in the same struct, hence the shared stride and the
      // extra member offset.
      program->SetVertexAttribPointer(Name("a_blendIndices"), 4, GL_UNSIGNED_BYTE, false,
                                      sizeof(GLModelVertexBones), BufferOffset(bones));
      program->SetVertexAttribPointer(
          Name("a_blendWeights"), 4, GL_FLOAT, false, sizeof(GLModelVertexBones),
          BufferOffset(bones + offsetof(GLModelVertexBones, m_fWeights)));
      float palette[kMaxBones * 16];
      for (int bone = 0; bone < kMaxBones; ++bone)
        std::memcpy(palette + bone * 16, kIdentity4, sizeof(kIdentity4));
      program->SetUniformMatrix4fv(Name("u_boneMatrices"), kMaxBones, false, palette);
      program->SetUniformMatrix4fv(Name("u_fallbackMatrix"), 1, false, kIdentity4);
    }
    // Unit 0 is made active again so that code that binds a texture without choosing a unit does
    // not replace one of those set above.
    glActiveTexture(GL_TEXTURE0);

    if (Contains(c.m_vCullFaceIndices, m)) {
      glEnable(GL_CULL_FACE);
      // Culling the front faces leaves only the back faces of these meshes to be drawn.
      glCullFace(GL_FRONT);
    }
    // Comes after the configured blend factors are set, so that it overrides them: colour stays
    // unchanged. Depth is still subject to the mask chosen for the draw position.
    if (Contains(c.m_vDisRenderIndices, m)) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_ZERO, GL_ONE);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_model.m_nBuffers[GLModel::kElementBuffer]);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.m_nIndexCount), GL_UNSIGNED_SHORT,
                   BufferOffset(uintptr_t{mesh.m_nBaseIndex} * 2));

    // Undone after each mesh, so the special cases above cannot leak into the next one, which sets
    // its own blend state at the top of the loop.
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    // Must list the attributes enabled above under the same conditions. One left enabled would be
    // fetched by later draws whose programs do not set it. Listing a_texCoord when it was not set
    // does no harm, as disabling an array that is already off has no effect.
    std::vector<const char*> used = {"a_position", "a_texCoord"};
    if (normals) used.push_back("a_normal");
    if (bumped) {
      used.push_back("a_tangent");
      used.push_back("a_binormal");
    }
    if (c.m_bEnableSkinning) {
      used.push_back("a_blendIndices");
      used.push_back("a_blendWeights");
    }
    for (const char* attribute : used) {
      const GLint location = program->GetAttribLocation(Name(attribute));
      if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
    }
  }
  // Unbound at the end so that later code that passes client-side pointers does not have them read
  // as buffer offsets.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace ServiceEngine
