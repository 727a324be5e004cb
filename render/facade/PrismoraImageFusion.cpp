/*
 * Forwards the calls of a still-image fusion object to a private implementation held in m_Handle,
 * and runs nearly all of them inside a Facade guard that deals with exceptions. The constructor
 * skips making the implementation when a Facade switch says so, which makes a null handle a normal
 * state that is tested before use. The effect, frame and capture methods answer from the switches
 * first, then from the null test, and only then from the implementation, so the order of these
 * tests decides which code a caller sees. The face-lift methods and the setters do not look at the
 * switches.
 */
#include "Lucernova/PrismoraImageFusion.h"

#include <android/hardware_buffer.h>

#include <string>

#include "config/LifeCycleAutoPrint.h"
#include "config/log/Log.h"
#include "effect/params/ErrorHandling.h"
#include "render/capture/PrismoraImageImpl.h"
#include "render/facade/FacadePattern.h"
#include "render/fusion/PrismoraImageFusionImpl.h"

namespace Lucernova {

namespace {

using LVCore::LifeCycleAutoPrint;

// The signature texts of the lifecycle records and exception lines, spelled as the
// callers' tools print them (a space before each '*' and '&').
constexpr char kConstructor[] = "Lucernova::PrismoraImageFusion::PrismoraImageFusion()";
constexpr char kDestructor[] = "Lucernova::PrismoraImageFusion::~PrismoraImageFusion()";
// Adjacent literals join into one string, so the space after "const char" belongs to the text and
// must stay when the line is broken elsewhere. Nothing ties these texts to the declarations: a
// changed signature needs its text changed by hand.
constexpr char kSetResourcesPath[] =
    "Lucernova::PrismoraImageFusion &Lucernova::PrismoraImageFusion::SetResourcesPath(const char "
    "*)";
constexpr char kSetConfigFile[] =
    "Lucernova::PrismoraImageFusion &Lucernova::PrismoraImageFusion::SetConfigFile(const char *)";
constexpr char kSetUseInnerEGLEnv[] =
    "Lucernova::PrismoraImageFusion &Lucernova::PrismoraImageFusion::SetUseInnerEGLEnv(bool)";
constexpr char kSetUseFullSizeFaceBox[] =
    "Lucernova::PrismoraImageFusion &Lucernova::PrismoraImageFusion::SetUseFullSizeFaceBox(bool)";
constexpr char kInitialize[] = "int Lucernova::PrismoraImageFusion::Initialize()";
constexpr char kRelease[] = "void Lucernova::PrismoraImageFusion::Release()";
constexpr char kLoadEffectConfig[] =
    "int Lucernova::PrismoraImageFusion::LoadEffectConfig(Lucernova::EffectIndex, const char *)";
constexpr char kUnloadEffectConfig[] =
    "int Lucernova::PrismoraImageFusion::UnloadEffectConfig(Lucernova::EffectIndex)";
constexpr char kRefreshEffectConfig[] =
    "void Lucernova::PrismoraImageFusion::RefreshEffectConfig()";
constexpr char kSetFrameInfo[] =
    "int Lucernova::PrismoraImageFusion::SetFrameInfo(const Lucernova::FrameInfo &)";
constexpr char kSetEffectParamsValue[] =
    "int Lucernova::PrismoraImageFusion::SetEffectParamsValue(Lucernova::ParameterFlag, float)";
constexpr char kResetEffectParams[] = "int Lucernova::PrismoraImageFusion::ResetEffectParams()";
// The four RunCaptureImage overloads each have a text with the full parameter list, because the
// bare method name would not show which one was running.
constexpr char kCaptureInPlace[] =
    "int Lucernova::PrismoraImageFusion::RunCaptureImage(Lucernova::Image *, "
    "Lucernova::FaceFeatures *)";
constexpr char kCaptureImage[] =
    "int Lucernova::PrismoraImageFusion::RunCaptureImage(Lucernova::Image *, Lucernova::Image *, "
    "Lucernova::FaceFeatures *)";
constexpr char kCaptureTexture[] =
    "int Lucernova::PrismoraImageFusion::RunCaptureImage(int, Lucernova::TextureType, int, "
    "Lucernova::TextureType, int, int, int, Lucernova::FaceFeatures *)";
constexpr char kCaptureBuffer[] =
    "int Lucernova::PrismoraImageFusion::RunCaptureImage(AHardwareBuffer *, AHardwareBuffer_Desc "
    "&, Lucernova::TextureType, AHardwareBuffer *, AHardwareBuffer_Desc &, "
    "Lucernova::TextureType, int, Lucernova::FaceFeatures *)";
constexpr char kSaveBinary[] =
    "void Lucernova::PrismoraImageFusion::SaveBinary(const Lucernova::IString &)";
constexpr char kFaceLiftMaps[] =
    "int Lucernova::PrismoraImageFusion::GetFaceLiftMapping(float *, float *, int, int, int, int, "
    "int, bool)";
constexpr char kFaceLiftPacket[] =
    "int Lucernova::PrismoraImageFusion::GetFaceLiftMapping(unsigned char *, int &, int, int, "
    "int, int, int, bool)";
constexpr char kRunFaceLiftImage[] =
    "int Lucernova::PrismoraImageFusion::RunFaceLiftImage(unsigned char *, int, int, bool, "
    "Lucernova::Image *, Lucernova::Image *)";

// Given for a null handle by Initialize and the face-lift methods, for an exception in a face-lift
// call, and for a texture capture under bypass.
constexpr int kNotCarriedOut = -1;
// Given for a null handle by the effect, frame and capture methods. Being different from -1, it
// lets a caller of the texture capture tell a missing implementation from a bypassed frame.
constexpr int kNoImplementation = -2;

}  // namespace

// The handle is null before the early return, so an object built under the switch is in a state
// the other methods recognise. It stays that way for life, since no other method creates an
// implementation: once the switch is off again, Initialize gives -1 and the capture methods give
// -2.
PrismoraImageFusion::PrismoraImageFusion() : m_Handle(nullptr) {
  LifeCycleAutoPrint record(this, kConstructor, "");
  if (Facade::NoImplementation()) return;
  m_Handle = Facade::CreateImplementation<PrismoraImageFusionImpl>();
  LV_LOGI(LV_TAG_SDK, "[%s][%d], m_Handle = %p, this = %p", "PrismoraImageFusion", __LINE__,
          static_cast<void*>(m_Handle), static_cast<void*>(this));
}

PrismoraImageFusion::~PrismoraImageFusion() {
  LifeCycleAutoPrint record(this, kDestructor, "");
  // Read once into a local, so that a start value and the closing log line belong together even if
  // the switch changes during the destruction.
  const bool timeProfile = Facade::TimeProfile();
  const float start = timeProfile ? Facade::TimeProfileStart() : 0.0f;
  if (m_Handle != nullptr) {
    // The lambda below captures this copy by value, so the delete depends neither on m_Handle nor
    // on this object.
    PrismoraImageFusionImpl* handle = m_Handle;
    // This value stands when the query below throws, and the destruction then runs as for a
    // renderer with its own EGL environment.
    bool inner = true;
    try {
      // Has to be asked before the delete: the facade keeps no copy of the setting, so the
      // implementation is the only place to get it from.
      inner = handle->GetUseInnerEGLEnv();
    } catch (const std::exception& error) {
      // Another thread is inside the renderer: leave the caller's thread and context alone.
      Facade::LogException(kDestructor, error);
    }
    Facade::DestroyImplementation([handle] { delete handle; }, inner);
  }
  m_Handle = nullptr;
  if (timeProfile) Facade::LogTimeProfile("~PrismoraImageFusion~TimeProfile", start);
}

// Works without a handle and can be called whatever state an object is in. Here 1 means true,
// unlike the methods below, where 0 is the answer when the switches skip the work.
int PrismoraImageFusion::InitDevice() { return PrismoraImageImpl::initDevice() ? 1 : 0; }

// The 0 is a constant and says nothing about how the call went.
int PrismoraImageFusion::DeInitDevice() {
  PrismoraImageImpl::DeInitDevice();
  return 0;
}

// The setters look at the handle alone, so an existing implementation receives the value even
// while a switch is on. The path is passed on as given, null included, and *this comes back in
// every case so that a chain of calls is not broken.
PrismoraImageFusion& PrismoraImageFusion::SetResourcesPath(const char* path) {
  LifeCycleAutoPrint record(this, kSetResourcesPath, "");
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetResourcesPath, [&] { m_Handle->SetResourcesPath(path); });
  return *this;
}

PrismoraImageFusion& PrismoraImageFusion::SetConfigFile(const char* path) {
  LifeCycleAutoPrint record(this, kSetConfigFile, "");
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetConfigFile, [&] { m_Handle->SetConfigFile(path); });
  return *this;
}

// The value is stored in the implementation only. The destructor asks for it again through
// GetUseInnerEGLEnv to choose how the renderer is destroyed.
PrismoraImageFusion& PrismoraImageFusion::SetUseInnerEGLEnv(bool use) {
  LifeCycleAutoPrint record(this, kSetUseInnerEGLEnv, "");
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetUseInnerEGLEnv, [&] { m_Handle->SetUseInnerEGLEnv(use); });
  return *this;
}

// Ignores its value and leaves no record, but keeps a chain of setters that contains it working.
PrismoraImageFusion& PrismoraImageFusion::SetEnableBindiMask(bool) { return *this; }

PrismoraImageFusion& PrismoraImageFusion::SetUseFullSizeFaceBox(bool enable) {
  // The value goes into the record here, while the other methods pass an empty text.
  LifeCycleAutoPrint record(this, kSetUseFullSizeFaceBox, Facade::ArgumentText(enable));
  if (m_Handle != nullptr) m_Handle->SetUseFullSizeFaceBox(enable);
  return *this;
}

// A null handle gives -1 and a warning in the log, where the effect and capture methods give -2
// without one. With the switch on the answer is 0 although nothing was initialized, so 0 alone
// does not prove that a renderer is ready.
int PrismoraImageFusion::Initialize() {
  LifeCycleAutoPrint record(this, kInitialize, "");
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], Impl object is null: %p", "Initialize", __LINE__,
            static_cast<void*>(m_Handle));
    return kNotCarriedOut;
  }
  return Facade::Guarded(kInitialize, Facade::kExceptionResult,
                         [&] { return m_Handle->Initialize(); });
}

// The implementation object stays in m_Handle, as only the destructor deletes it. Later calls
// therefore still pass the null test and reach the released implementation.
void PrismoraImageFusion::Release() {
  LifeCycleAutoPrint record(this, kRelease, "");
  if (m_Handle == nullptr) return;
  Facade::GuardedVoid(kRelease, [&] { m_Handle->Release(); });
}

// The effect and parameter methods below share this order of tests: 0 under the switch, -2 for a
// null handle, kExceptionResult as the guard's fallback, otherwise the implementation's own code.
// The switch has to be tested first, because an object built under it has no handle and would
// answer -2 instead of 0.
int PrismoraImageFusion::LoadEffectConfig(EffectIndex index, const char* path) {
  LifeCycleAutoPrint record(this, kLoadEffectConfig, "");
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kLoadEffectConfig, Facade::kExceptionResult,
                         [&] { return m_Handle->LoadEffectConfig(index, path); });
}

int PrismoraImageFusion::UnloadEffectConfig(EffectIndex index) {
  LifeCycleAutoPrint record(this, kUnloadEffectConfig, "");
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kUnloadEffectConfig, Facade::kExceptionResult,
                         [&] { return m_Handle->UnloadEffectConfig(index); });
}

// With no result to return, a skipped refresh looks the same to the caller as one that was carried
// out.
void PrismoraImageFusion::RefreshEffectConfig() {
  LifeCycleAutoPrint record(this, kRefreshEffectConfig, "");
  if (Facade::NoImplementation()) return;
  if (m_Handle == nullptr) return;
  Facade::GuardedVoid(kRefreshEffectConfig, [&] { m_Handle->RefreshEffectConfig(); });
}

int PrismoraImageFusion::SetFrameInfo(const FrameInfo& info) {
  LifeCycleAutoPrint record(this, kSetFrameInfo, "");
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kSetFrameInfo, Facade::kExceptionResult,
                         [&] { return m_Handle->SetFrameInfo(info); });
}

int PrismoraImageFusion::SetEffectParamsValue(ParameterFlag flag, float value) {
  LifeCycleAutoPrint record(this, kSetEffectParamsValue, "");
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kSetEffectParamsValue, Facade::kExceptionResult,
                         [&] { return m_Handle->SetEffectParamsValue(flag, value); });
}

int PrismoraImageFusion::ResetEffectParams() {
  LifeCycleAutoPrint record(this, kResetEffectParams, "");
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kResetEffectParams, Facade::kExceptionResult,
                         [&] { return m_Handle->ResetEffectParams(); });
}

int PrismoraImageFusion::RunCaptureImage(Image* image, FaceFeatures* faces) {
  LifeCycleAutoPrint record(this, kCaptureInPlace, "");
  // Bypass leaves the image as it is: it is its own output.
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  // The plain guard is enough here, as there is no second image that would need filling from the
  // first when the capture fails.
  return Facade::Guarded(kCaptureInPlace, Facade::kExceptionResult,
                         [&] { return m_Handle->RunCaptureImage(image, faces); });
}

// AllReturn is tested before Bypass because the two differ in effect: the first leaves the
// destination as it was, the second hands both images to BypassCopy. Both give 0, and with both
// switches on nothing is copied.
int PrismoraImageFusion::RunCaptureImage(Image* source, Image* destination, FaceFeatures* faces) {
  LifeCycleAutoPrint record(this, kCaptureImage, "");
  if (Facade::AllReturn()) return 0;
  if (Facade::Bypass()) {
    return Facade::Guarded(kCaptureImage, Facade::kExceptionResult, [&] {
      Facade::BypassCopy(source, destination);
      return 0;
    });
  }
  // Placed after the bypass branch, which needs no implementation, so an object with a null handle
  // can still serve bypassed frames.
  if (m_Handle == nullptr) return kNoImplementation;
  // The first lambda gives ErrorHandling the same two images that the second one passes to the
  // capture, so the failure path can work on this very frame.
  return Facade::GuardedFrame(
      kCaptureImage, [&] { ErrorHandling::Handle(source, destination); },
      [&] { return m_Handle->RunCaptureImage(source, destination, faces); });
}

int PrismoraImageFusion::RunCaptureImage(int inputTexture, TextureType inputType, int outputTexture,
                                         TextureType outputType, int width, int height,
                                         int orientation, FaceFeatures* faces) {
  LifeCycleAutoPrint record(this, kCaptureTexture, "");
  if (Facade::AllReturn()) return 0;
  // No copy between textures is made here, so bypass must not answer 0: the caller would take the
  // output texture for filled.
  if (Facade::Bypass()) return kNotCarriedOut;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kCaptureTexture, Facade::kExceptionResult, [&] {
    // The implementation takes texture names as unsigned numbers. Ordinary names such as 7 keep
    // their value, while -1 would arrive as 4294967295.
    return m_Handle->RunCaptureImage(static_cast<unsigned>(inputTexture), inputType,
                                     static_cast<unsigned>(outputTexture), outputType, width,
                                     height, orientation, faces);
  });
}

// Follows the two-image overload test for test. The bypass and failure paths get both
// descriptions, both types and the orientation, but not the faces, which only the capture itself
// uses.
int PrismoraImageFusion::RunCaptureImage(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                                         TextureType inputType, AHardwareBuffer* output,
                                         AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                                         int orientation, FaceFeatures* faces) {
  LifeCycleAutoPrint record(this, kCaptureBuffer, "");
  if (Facade::AllReturn()) return 0;
  if (Facade::Bypass()) {
    return Facade::Guarded(kCaptureBuffer, Facade::kExceptionResult, [&] {
      Facade::BypassCopy(input, inputDesc, inputType, output, outputDesc, outputType, orientation);
      return 0;
    });
  }
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::GuardedFrame(
      kCaptureBuffer,
      [&] {
        ErrorHandling::Handle(input, inputDesc, inputType, output, outputDesc, outputType,
                              orientation);
      },
      [&] {
        return m_Handle->RunCaptureImage(input, inputDesc, inputType, output, outputDesc,
                                         outputType, orientation, faces);
      });
}

void PrismoraImageFusion::SaveBinary(const IString& path) {
  LifeCycleAutoPrint record(this, kSaveBinary, "");
  if (m_Handle == nullptr) return;
  Facade::GuardedVoid(kSaveBinary, [&] { m_Handle->SaveBinary(path); });
}

// Leaves no lifecycle record, so its signature text is used by the guard alone. A null handle and
// an exception both give -1, and the caller cannot tell them apart by the code.
int PrismoraImageFusion::GetFaceLiftMapping(float* mapX, float* mapY, int width, int height,
                                            int orientation, int dstWidth, int dstHeight,
                                            bool offsetMode) {
  if (m_Handle == nullptr) return kNotCarriedOut;
  return Facade::Guarded(kFaceLiftMaps, kNotCarriedOut, [&] {
    return m_Handle->GetFaceLiftMapping(mapX, mapY, width, height, orientation, dstWidth, dstHeight,
                                        offsetMode);
  });
}

// The size is captured by reference, so the implementation works on the caller's own variable.
// With a null handle neither out nor size is touched.
int PrismoraImageFusion::GetFaceLiftMapping(unsigned char* out, int& size, int width, int height,
                                            int orientation, int dstWidth, int dstHeight,
                                            bool offsetMode) {
  LifeCycleAutoPrint record(this, kFaceLiftPacket, "");
  if (m_Handle == nullptr) return kNotCarriedOut;
  return Facade::Guarded(kFaceLiftPacket, kNotCarriedOut, [&] {
    return m_Handle->GetFaceLiftMapping(out, size, width, height, orientation, dstWidth, dstHeight,
                                        offsetMode);
  });
}

int PrismoraImageFusion::RunFaceLiftImage(unsigned char* packet, int width, int height,
                                          bool relative, Image* src, Image* dst) {
  LifeCycleAutoPrint record(this, kRunFaceLiftImage, "");
  // An object built under the switch ends here with -1, not with the 0 that the capture methods
  // would give it.
  if (m_Handle == nullptr) return kNotCarriedOut;
  return Facade::Guarded(kRunFaceLiftImage, kNotCarriedOut, [&] {
    return m_Handle->RunFaceLiftImage(packet, width, height, relative, src, dst);
  });
}

}  // namespace Lucernova
