/*
 * Collects the settings of a preview renderer, builds the renderer when Initialize is called, and
 * passes the effect and frame calls on to it. An object is in one of three stages: no handle (-2),
 * a handle without a renderer (-2000), or a renderer in place. The paths and the EGL flag stay in
 * the handle and are given to a new renderer on each Initialize, so a later change waits for the
 * next one. The switches are tested before the stages, and the draw methods test them one by one
 * because a bypassed frame may still need copying.
 */
#include "Lucernova/PrismoraPreviewFusion.h"

#include <android/hardware_buffer.h>

#include <memory>
#include <new>
#include <string>

#include "config/LifeCycleAutoPrint.h"
#include "config/log/Log.h"
#include "effect/params/ErrorHandling.h"
#include "effect/params/RendererConfig.h"
#include "render/facade/FacadePattern.h"
#include "render/fusion/PrismoraPreviewFusionImpl.h"
#include "render/fusion/PrismoraPreviewFusionLite.h"
#include "render/fusion/PrismoraPreviewFusionStd.h"

namespace Lucernova {

// The settings collected before Initialize and the renderer Initialize made.
struct PreviewFusionHandle {
  // Both paths are copies, so the caller's text need not outlive the setter call. A path that was
  // never set and one set to null both end up empty.
  std::string strResourcesPath;
  std::string strConfigFilePath;
  // Read in two places: Initialize passes it to the renderer, and the destructor uses it to choose
  // how the handle is destroyed.
  bool bUseInnerEGLEnv = false;
  // Null until Initialize has built a renderer, and not cleared by Release. As the last member it
  // is destroyed first, while the settings above still exist.
  std::unique_ptr<PrismoraPreviewFusionImpl> pImpl;
};

namespace {

using LVCore::LifeCycleAutoPrint;

// The signature texts of the lifecycle records and exception lines, spelled as the
// callers' tools print them (a space before each '*' and '&').
constexpr char kConstructor[] = "Lucernova::PrismoraPreviewFusion::PrismoraPreviewFusion()";
constexpr char kDestructor[] = "Lucernova::PrismoraPreviewFusion::~PrismoraPreviewFusion()";
constexpr char kSetResourcesPath[] =
    "Lucernova::PrismoraPreviewFusion &Lucernova::PrismoraPreviewFusion::SetResourcesPath(const "
    "char *)";
constexpr char kSetConfigFile[] =
    "Lucernova::PrismoraPreviewFusion &Lucernova::PrismoraPreviewFusion::SetConfigFile(const char "
    "*)";
constexpr char kSetUseInnerEGLEnv[] =
    "Lucernova::PrismoraPreviewFusion &Lucernova::PrismoraPreviewFusion::SetUseInnerEGLEnv(bool)";
constexpr char kInitialize[] = "int Lucernova::PrismoraPreviewFusion::Initialize()";
constexpr char kRelease[] = "void Lucernova::PrismoraPreviewFusion::Release()";
constexpr char kLoadEffectConfig[] =
    "int Lucernova::PrismoraPreviewFusion::LoadEffectConfig(Lucernova::EffectIndex, const char *)";
constexpr char kUnloadEffectConfig[] =
    "int Lucernova::PrismoraPreviewFusion::UnloadEffectConfig(Lucernova::EffectIndex)";
constexpr char kRefreshEffectConfig[] =
    "void Lucernova::PrismoraPreviewFusion::RefreshEffectConfig()";
constexpr char kSetFrameInfo[] =
    "int Lucernova::PrismoraPreviewFusion::SetFrameInfo(const Lucernova::FrameInfo &)";
constexpr char kSetEffectParamsValue[] =
    "int Lucernova::PrismoraPreviewFusion::SetEffectParamsValue(Lucernova::ParameterFlag, float)";
constexpr char kResetEffectParams[] = "int Lucernova::PrismoraPreviewFusion::ResetEffectParams()";
constexpr char kDrawImage[] =
    "int Lucernova::PrismoraPreviewFusion::DrawTexture(Lucernova::Image *, Lucernova::Image *, "
    "Lucernova::FaceFeatures *)";
// The two overloads on plain texture numbers differ by one more int on each side, which is easy to
// miss, so the texts must follow the parameter lists exactly.
constexpr char kDrawTexture[] =
    "int Lucernova::PrismoraPreviewFusion::DrawTexture(int, Lucernova::TextureType, int, "
    "Lucernova::TextureType, int, int, int, Lucernova::FaceFeatures *, Lucernova::Image *)";
constexpr char kDrawTexture2[] =
    "int Lucernova::PrismoraPreviewFusion::DrawTexture(int, Lucernova::TextureType, int, int, "
    "Lucernova::TextureType, int, int, int, int, Lucernova::FaceFeatures *, Lucernova::Image *)";
constexpr char kDrawBuffer[] =
    "int Lucernova::PrismoraPreviewFusion::DrawTexture(AHardwareBuffer *, AHardwareBuffer_Desc &, "
    "Lucernova::TextureType, AHardwareBuffer *, AHardwareBuffer_Desc &, Lucernova::TextureType, "
    "int, Lucernova::FaceFeatures *, Lucernova::Image *)";
constexpr char kReset[] = "void Lucernova::PrismoraPreviewFusion::Reset()";
constexpr char kSaveBinary[] =
    "void Lucernova::PrismoraPreviewFusion::SaveBinary(const Lucernova::IString &)";
constexpr char kSetThreadPriority[] =
    "void Lucernova::PrismoraPreviewFusion::SetThreadPriority(const int)";

// The handle is null, either because its allocation failed or because the object was built while a
// switch was on.
constexpr int kNoHandle = -2;
// The handle exists but holds no renderer yet. The still-image facade has a constant of the same
// name with the value -2; the unnamed namespaces keep the two apart.
constexpr int kNoImplementation = -2000;
// The texture overloads copy nothing under bypass, so they do not answer 0 as the image and buffer
// overloads do.
constexpr int kBypassTexture = -1;

// Serves the calls for which both switches mean the same, namely to do nothing. A draw method must
// not use it, or a bypassed frame would lose its copy.
bool Switched() { return Facade::AllReturn() || Facade::Bypass(); }

// Building a std::string from a null pointer is undefined, so null is turned into an empty path.
// This also lets a caller clear a path set earlier.
std::string PathOrEmpty(const char* path) { return path != nullptr ? path : ""; }

}  // namespace

PrismoraPreviewFusion::PrismoraPreviewFusion() : m_Handle(nullptr) {
  LifeCycleAutoPrint record(this, kConstructor, "");
  if (Switched()) return;
  // The nothrow form gives null when memory runs out. The constructor then still finishes, and the
  // calls that return a code answer -2.
  m_Handle = new (std::nothrow) PreviewFusionHandle();
}

PrismoraPreviewFusion::~PrismoraPreviewFusion() {
  LifeCycleAutoPrint record(this, kDestructor, "");
  // The switches leave out the time profile only: the handle is this object's alone, so it
  // goes with it whatever they say.
  const bool timeProfile = !Switched() && Facade::TimeProfile();
  const float start = timeProfile ? Facade::TimeProfileStart() : 0.0f;
  if (m_Handle != nullptr) {
    PreviewFusionHandle* handle = m_Handle;
    // Deleting the handle also deletes the renderer it owns, so the renderer's whole teardown runs
    // inside this lambda. The flag is read from the handle here, which must therefore still be
    // alive at this point.
    Facade::DestroyImplementation([handle] { delete handle; }, handle->bUseInnerEGLEnv);
  }
  m_Handle = nullptr;
  if (timeProfile) Facade::LogTimeProfile("~PrismoraPreviewFusion~TimeProfile", start);
}

PrismoraPreviewFusion& PrismoraPreviewFusion::SetResourcesPath(const char* path) {
  LifeCycleAutoPrint record(this, kSetResourcesPath, "");
  if (Switched() || m_Handle == nullptr) return *this;
  // Only stores the text; a renderer that already exists does not see it. The assignment may
  // allocate and throw, which is why it is guarded while the plain bool store in SetUseInnerEGLEnv
  // is not.
  Facade::GuardedVoid(kSetResourcesPath, [&] { m_Handle->strResourcesPath = PathOrEmpty(path); });
  return *this;
}

PrismoraPreviewFusion& PrismoraPreviewFusion::SetConfigFile(const char* path) {
  LifeCycleAutoPrint record(this, kSetConfigFile, "");
  if (Switched() || m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetConfigFile, [&] { m_Handle->strConfigFilePath = PathOrEmpty(path); });
  return *this;
}

PrismoraPreviewFusion& PrismoraPreviewFusion::SetUseInnerEGLEnv(bool use) {
  LifeCycleAutoPrint record(this, kSetUseInnerEGLEnv, "");
  if (Switched() || m_Handle == nullptr) return *this;
  m_Handle->bUseInnerEGLEnv = use;
  return *this;
}

// Can be called again: each run loads the config anew and replaces the renderer. Only the two
// paths and the EGL flag are handed to the new one; effects loaded and parameters set on the
// former renderer are not kept in the handle and have to be given again.
int PrismoraPreviewFusion::Initialize() {
  LifeCycleAutoPrint record(this, kInitialize, "");
  if (Switched()) return 0;
  if (m_Handle == nullptr) return kNoHandle;
  return Facade::Guarded(kInitialize, Facade::kExceptionResult, [&] {
    PreviewFusionHandle& handle = *m_Handle;
    auto config = std::make_unique<RendererConfig>();
    // The mode and the path must be in place before LoadConfig, and the engine mode is read only
    // after it.
    config->SetCaptureMode(false);
    config->SetConfigPath(handle.strConfigFilePath);
    config->LoadConfig();
    // Built in a local first, so if loading the config or making the renderer throws, the handle
    // still holds the renderer it had.
    std::unique_ptr<PrismoraPreviewFusionImpl> created;
    if (config->GetEngineMode() == EngineMode::Lite) {
      created = std::make_unique<PrismoraPreviewFusionLite>();
    } else {
      // Any mode other than Lite ends here, so a newly added engine mode would run the Std
      // renderer until it gets a branch of its own.
      created = std::make_unique<PrismoraPreviewFusionStd>();
    }
    // The implementation it replaces is destroyed here.
    handle.pImpl = std::move(created);
    PrismoraPreviewFusionImpl& impl = *handle.pImpl;
    // The settings go in before the renderer's own Initialize, which is to run with them. The
    // pointers lead into the handle's strings and hold only until a setter changes those strings.
    impl.SetResourcesPath(handle.strResourcesPath.c_str());
    impl.SetConfigFile(handle.strConfigFilePath.c_str());
    impl.SetUseInnerEGLEnv(handle.bUseInnerEGLEnv);
    // The renderer stays in the handle whatever this returns, so after a failure the other methods
    // still reach it and do not answer -2000.
    const int result = impl.Initialize();
    config.reset();
    return result;
  });
}

// Does not reset pImpl, so later calls go to the released renderer. The object itself is destroyed
// by the next Initialize or together with the handle.
void PrismoraPreviewFusion::Release() {
  LifeCycleAutoPrint record(this, kRelease, "");
  if (Switched() || m_Handle == nullptr || !m_Handle->pImpl) return;
  Facade::GuardedVoid(kRelease, [&] { m_Handle->pImpl->Release(); });
}

// Works only after Initialize: an earlier call gets -2000 and is not remembered, unlike the paths.
// The handle must be tested before pImpl, which is read through it; the effect, frame and
// parameter methods below keep the same order.
int PrismoraPreviewFusion::LoadEffectConfig(EffectIndex index, const char* path) {
  LifeCycleAutoPrint record(this, kLoadEffectConfig, "");
  if (Switched()) return 0;
  if (m_Handle == nullptr) return kNoHandle;
  if (!m_Handle->pImpl) return kNoImplementation;
  return Facade::Guarded(kLoadEffectConfig, Facade::kExceptionResult,
                         [&] { return m_Handle->pImpl->LoadEffectConfig(index, path); });
}

int PrismoraPreviewFusion::UnloadEffectConfig(EffectIndex index) {
  LifeCycleAutoPrint record(this, kUnloadEffectConfig, "");
  if (Switched()) return 0;
  if (m_Handle == nullptr) return kNoHandle;
  if (!m_Handle->pImpl) return kNoImplementation;
  return Facade::Guarded(kUnloadEffectConfig, Facade::kExceptionResult,
                         [&] { return m_Handle->pImpl->UnloadEffectConfig(index); });
}

// The three reasons to skip are joined in one test because there is no code to return; the order
// still matters, as the last part reads through the handle.
void PrismoraPreviewFusion::RefreshEffectConfig() {
  LifeCycleAutoPrint record(this, kRefreshEffectConfig, "");
  if (Switched() || m_Handle == nullptr || !m_Handle->pImpl) return;
  Facade::GuardedVoid(kRefreshEffectConfig, [&] { m_Handle->pImpl->RefreshEffectConfig(); });
}

int PrismoraPreviewFusion::SetFrameInfo(const FrameInfo& info) {
  LifeCycleAutoPrint record(this, kSetFrameInfo, "");
  if (Switched()) return 0;
  if (m_Handle == nullptr) return kNoHandle;
  if (!m_Handle->pImpl) return kNoImplementation;
  return Facade::Guarded(kSetFrameInfo, Facade::kExceptionResult,
                         [&] { return m_Handle->pImpl->SetFrameInfo(info); });
}

// The value goes straight to the current renderer and no copy stays here, so it has to be set
// again after a new Initialize.
int PrismoraPreviewFusion::SetEffectParamsValue(ParameterFlag flag, float value) {
  LifeCycleAutoPrint record(this, kSetEffectParamsValue, "");
  if (Switched()) return 0;
  if (m_Handle == nullptr) return kNoHandle;
  if (!m_Handle->pImpl) return kNoImplementation;
  return Facade::Guarded(kSetEffectParamsValue, Facade::kExceptionResult,
                         [&] { return m_Handle->pImpl->SetEffectParamsValue(flag, value); });
}

int PrismoraPreviewFusion::ResetEffectParams() {
  LifeCycleAutoPrint record(this, kResetEffectParams, "");
  if (Switched()) return 0;
  if (m_Handle == nullptr) return kNoHandle;
  if (!m_Handle->pImpl) return kNoImplementation;
  return Facade::Guarded(kResetEffectParams, Facade::kExceptionResult,
                         [&] { return m_Handle->pImpl->ResetEffectParams(); });
}

// AllReturn leaves the output as it was, bypass hands both images to BypassCopy, and both give 0.
// They come before the handle tests because an object built under a switch has no handle and would
// otherwise answer -2.
int PrismoraPreviewFusion::DrawTexture(Image* input, Image* output, FaceFeatures* faces) {
  LifeCycleAutoPrint record(this, kDrawImage, "");
  if (Facade::AllReturn()) return 0;
  if (Facade::Bypass()) {
    Facade::BypassCopy(input, output);
    return 0;
  }
  if (m_Handle == nullptr) return kNoHandle;
  if (!m_Handle->pImpl) return kNoImplementation;
  // The first lambda gives ErrorHandling the frame's two images, the second draws. Neither is set
  // up before the two stage tests, so a missing renderer gives its code without error handling for
  // the frame.
  return Facade::GuardedFrame(
      kDrawImage, [&] { ErrorHandling::Handle(input, output); },
      [&] { return m_Handle->pImpl->DrawTexture(input, output, faces); });
}

int PrismoraPreviewFusion::DrawTexture(int inputTexture, TextureType inputType, int outputTexture,
                                       TextureType outputType, int width, int height,
                                       int orientation, FaceFeatures* faces, Image* image) {
  LifeCycleAutoPrint record(this, kDrawTexture, "");
  if (Facade::AllReturn()) return 0;
  if (Facade::Bypass()) return kBypassTexture;
  if (m_Handle == nullptr) return kNoHandle;
  if (!m_Handle->pImpl) return kNoImplementation;
  return Facade::Guarded(kDrawTexture, Facade::kExceptionResult, [&] {
    // One renderer method serves both overloads on texture numbers: 0 fills the place of each
    // second texture here. The single size is passed twice, so 1280 by 720 arrives as 1280, 720,
    // 1280, 720.
    return m_Handle->pImpl->DrawTexture(inputTexture, inputType, 0, outputTexture, outputType, 0,
                                        width, height, width, height, orientation, faces, image);
  });
}

// Runs the same renderer method as the overload above, with the caller's second texture numbers
// where that one passes 0.
int PrismoraPreviewFusion::DrawTexture(int inputTexture, TextureType inputType, int inputTexture2,
                                       int outputTexture, TextureType outputType,
                                       int outputTexture2, int width, int height, int orientation,
                                       FaceFeatures* faces, Image* image) {
  LifeCycleAutoPrint record(this, kDrawTexture2, "");
  if (Facade::AllReturn()) return 0;
  if (Facade::Bypass()) return kBypassTexture;
  if (m_Handle == nullptr) return kNoHandle;
  if (!m_Handle->pImpl) return kNoImplementation;
  return Facade::Guarded(kDrawTexture2, Facade::kExceptionResult, [&] {
    return m_Handle->pImpl->DrawTexture(inputTexture, inputType, inputTexture2, outputTexture,
                                        outputType, outputTexture2, width, height, width, height,
                                        orientation, faces, image);
  });
}

// The descriptions must match the buffers, since the bypass copy, the error handling and the draw
// all receive them along with the buffers. The extra image goes to the renderer only.
int PrismoraPreviewFusion::DrawTexture(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                                       TextureType inputType, AHardwareBuffer* output,
                                       AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                                       int orientation, FaceFeatures* faces, Image* image) {
  LifeCycleAutoPrint record(this, kDrawBuffer, "");
  if (Facade::AllReturn()) return 0;
  if (Facade::Bypass()) {
    Facade::BypassCopy(input, inputDesc, inputType, output, outputDesc, outputType, orientation);
    return 0;
  }
  if (m_Handle == nullptr) return kNoHandle;
  if (!m_Handle->pImpl) return kNoImplementation;
  return Facade::GuardedFrame(
      kDrawBuffer,
      [&] {
        ErrorHandling::Handle(input, inputDesc, inputType, output, outputDesc, outputType,
                              orientation);
      },
      [&] {
        return m_Handle->pImpl->DrawTexture(input, inputDesc, inputType, output, outputDesc,
                                            outputType, orientation, faces, image);
      });
}

// Touches the renderer only: the stored paths and the EGL flag stay for the next Initialize.
void PrismoraPreviewFusion::Reset() {
  LifeCycleAutoPrint record(this, kReset, "");
  if (Switched() || m_Handle == nullptr || !m_Handle->pImpl) return;
  Facade::GuardedVoid(kReset, [&] { m_Handle->pImpl->Reset(); });
}

void PrismoraPreviewFusion::SaveBinary(const IString& path) {
  LifeCycleAutoPrint record(this, kSaveBinary, "");
  if (Switched() || m_Handle == nullptr) return;
  Facade::GuardedVoid(kSaveBinary, [&] {
    // The IString can hold a null pointer, which std::string must not be given. The copy is made
    // inside the guard because it may allocate and throw.
    const std::string text = path.c_str() != nullptr ? path.c_str() : "";
    // Without a renderer the call ends here, and nothing is written or reported.
    if (m_Handle->pImpl) m_Handle->pImpl->SaveBinary(text);
  });
}

// The priority is not stored, so a call before Initialize has no effect, and a renderer made by a
// later Initialize does not receive it.
void PrismoraPreviewFusion::SetThreadPriority(const int priority) {
  LifeCycleAutoPrint record(this, kSetThreadPriority, "");
  if (Switched() || m_Handle == nullptr || !m_Handle->pImpl) return;
  Facade::GuardedVoid(kSetThreadPriority, [&] { m_Handle->pImpl->SetThreadPriority(priority); });
}

}  // namespace Lucernova
