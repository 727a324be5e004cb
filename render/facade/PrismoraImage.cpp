/*
 * Wraps an owned PrismoraImageImpl so that callers get result codes in place of standard
 * exceptions from the forwarded calls. A typical call opens a lifecycle record, tests the debug
 * switches, checks the handle and then forwards inside a guard; the order of these tests decides
 * which code a caller sees when several apply. The handle is set once in the constructor and stays
 * the same until the destructor gives it away for deletion. Setters return the object for chaining
 * and report failures only in the log, while captures also take care of the output frame when they
 * are bypassed or fail.
 */
#include "Lucernova/PrismoraImage.h"

#include <android/hardware_buffer.h>

#include <iterator>
#include <string>

#include "config/LifeCycleAutoPrint.h"
#include "effect/params/ErrorHandling.h"
#include "render/capture/PrismoraImageImpl.h"
#include "render/facade/FacadePattern.h"

namespace Lucernova {

namespace {

using LVCore::LifeCycleAutoPrint;

// The signature texts of the lifecycle records and exception lines, spelled as the
// callers' tools print them (a space before each '*' and '&').
constexpr char kConstructor[] = "Lucernova::PrismoraImage::PrismoraImage()";
constexpr char kDestructor[] = "Lucernova::PrismoraImage::~PrismoraImage()";
constexpr char kSetResourcesPath[] =
    "Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetResourcesPath(const char *)";
constexpr char kSetUseInnerSkinDetect[] =
    "Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetUseInnerSkinDetect(bool)";
constexpr char kSetUseInnerEGLEnv[] =
    "Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetUseInnerEGLEnv(bool)";
constexpr char kSetEnableE2EAcne[] =
    "Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetEnableE2EAcne(bool)";
constexpr char kSetEnableAIEffect[] =
    "Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetEnableAIEffect("
    "Lucernova::AIEffectType, bool)";
constexpr char kSetHardwareAccelerationType[] =
    "Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetHardwareAccelerationType("
    "Lucernova::AIEffectType, Lucernova::HardwareAccelerationType)";
constexpr char kInitialize[] = "int Lucernova::PrismoraImage::Initialize()";
constexpr char kRelease[] = "void Lucernova::PrismoraImage::Release()";
constexpr char kLoadRetouchConfig[] = "int Lucernova::PrismoraImage::LoadRetouchConfig(int)";
constexpr char kLoadEffectConfig[] =
    "int Lucernova::PrismoraImage::LoadEffectConfig(Lucernova::EffectIndex, const char *)";
constexpr char kUnloadEffectConfig[] =
    "int Lucernova::PrismoraImage::UnloadEffectConfig(Lucernova::EffectIndex)";
constexpr char kRefreshEffectConfig[] = "void Lucernova::PrismoraImage::RefreshEffectConfig()";
constexpr char kSetFrameInfo[] =
    "int Lucernova::PrismoraImage::SetFrameInfo(const Lucernova::FrameInfo &)";
constexpr char kSetEffectParamsValue[] =
    "int Lucernova::PrismoraImage::SetEffectParamsValue(Lucernova::ParameterFlag, float)";
constexpr char kResetEffectParams[] = "int Lucernova::PrismoraImage::ResetEffectParams()";
constexpr char kGetEffectParamsValue[] =
    "float Lucernova::PrismoraImage::GetEffectParamsValue(Lucernova::ParameterFlag)";
constexpr char kCaptureInPlace[] =
    "int Lucernova::PrismoraImage::RunCaptureImage(Lucernova::Image *, Lucernova::FaceFeatures *, "
    "Lucernova::Image *)";
constexpr char kCaptureImage[] =
    "int Lucernova::PrismoraImage::RunCaptureImage(Lucernova::Image *, Lucernova::Image *, "
    "Lucernova::FaceFeatures *, Lucernova::Image *)";
constexpr char kCaptureTexture[] =
    "int Lucernova::PrismoraImage::RunCaptureImage(int, Lucernova::TextureType, int, "
    "Lucernova::TextureType, int, int, int, Lucernova::FaceFeatures *, Lucernova::Image *)";
constexpr char kCaptureBuffer[] =
    "int Lucernova::PrismoraImage::RunCaptureImage(AHardwareBuffer *, AHardwareBuffer_Desc &, "
    "Lucernova::TextureType, AHardwareBuffer *, AHardwareBuffer_Desc &, Lucernova::TextureType, "
    "int, Lucernova::FaceFeatures *, Lucernova::Image *)";

constexpr char kSaveBinary[] = "int Lucernova::PrismoraImage::SaveBinary(const std::string &)";
constexpr char kFaceLiftFloat[] =
    "int Lucernova::PrismoraImage::GetFaceLiftMapping(float *, float *, int, int, int, int, int, "
    "bool)";
constexpr char kFaceLiftVector[] =
    "int Lucernova::PrismoraImage::GetFaceLiftMapping(Lucernova::IVector<unsigned char> &, "
    "Lucernova::IVector<unsigned char> &, int, int, int, int, int, bool)";
constexpr char kFaceLiftPacket[] =
    "int Lucernova::PrismoraImage::GetFaceLiftMapping(unsigned char *, int &, int, int, int, int, "
    "int, bool)";
constexpr char kRunFaceLiftImage[] =
    "int Lucernova::PrismoraImage::RunFaceLiftImage(unsigned char *, int, int, bool, "
    "Lucernova::Image *, Lucernova::Image *)";

// The result for work that was not done: captures under "EnableAllReturn", calls without an
// implementation behind them, and every failure of SaveBinary and the face-lift calls.
constexpr int kNotCarriedOut = -1;
// Seen when memory ran out at construction, and also when a switch was on at construction and has
// been turned off since: the switches are read at every call, but the implementation is not
// created later.
constexpr int kNoImplementation = -2;

// The fixed parameter set of "EnablePrismoraEmulate" for captures, applied in this order.
struct EmulatedValue {
  // A plain int, since UpdateEffectParamsValue takes the number directly and no ParameterFlag
  // conversion is needed.
  int flag;
  float value;
};
// Initialize walks this table from first to last, so a row's place is part of its meaning if one
// value affects another.
constexpr EmulatedValue kEmulationSet[] = {
    {0, 1.0f},  {1, 0.4f},   {200, 0.4f}, {201, 0.2f}, {222, 0.2f},   {8, 0.5f},
    {10, 0.3f}, {304, 1.0f}, {301, 0.5f}, {238, 1.0f}, {10252, 1.0f}, {10301, 0.0f},
};
// A row added or dropped by accident stops the build instead of changing the emulation silently.
static_assert(std::size(kEmulationSet) == 12, "the capture emulation set holds 12 values");

// "<format>, <width>, <height>" of one image; "null" for a missing one.
std::string ImageArgument(const Image* image) {
  // An image with format value 1 and size 640 by 480 gives "1, 640, 480". The null test comes
  // first because callers may log a frame before anything has checked it.
  if (image == nullptr) return "null";
  return std::to_string(static_cast<int>(image->format)) + ", " + std::to_string(image->width) +
         ", " + std::to_string(image->height);
}

// The argument text of the four-argument capture; a missing faces record counts no face.
std::string ImageDescription(const Image* source, const Image* destination,
                             const FaceFeatures* faces) {
  // With that image as source, no destination and no faces record, the text is "src:1, 640, 480
  // dst:null face:0". It is built before the switches and the handle are tested, so it must cope
  // with null in all three arguments.
  const size_t count = faces != nullptr ? faces->getFaceCount() : 0;
  return "src:" + ImageArgument(source) + " dst:" + ImageArgument(destination) +
         " face:" + std::to_string(count);
}

}  // namespace

// Creation is not guarded: an exception from the implementation's constructor reaches the caller,
// and the destructor then does not run. Exhausted memory for the object itself or an active switch
// leaves the handle null instead.
PrismoraImage::PrismoraImage() : m_Handle(nullptr) {
  // The record is a named local so that it lives until the call returns; an unnamed temporary
  // would end on this very line.
  LifeCycleAutoPrint record(this, kConstructor, "");
  m_Handle = Facade::CreateImplementation<PrismoraImageImpl>();
}

PrismoraImage::~PrismoraImage() {
  LifeCycleAutoPrint record(this, kDestructor, "");
  // Read once and kept, so a switch changed during teardown cannot lead to a time line without a
  // valid start.
  const bool timeProfile = Facade::TimeProfile();
  const float start = timeProfile ? Facade::TimeProfileStart() : 0.0f;
  if (m_Handle != nullptr) {
    PrismoraImageImpl* handle = m_Handle;
    // Decides where the implementation is deleted: true sends it to a thread of its own, false
    // deletes it on the calling thread. It stays true when the question below throws.
    bool inner = true;
    try {
      inner = handle->GetUseInnerEGLEnv();
    } catch (const std::exception& error) {
      // Another thread is inside the renderer: leave the caller's thread and context alone.
      Facade::LogException(kDestructor, error);
    }
    // The lambda holds a copy of the pointer and not `this`, because it may run after this object
    // is gone.
    Facade::DestroyImplementation([handle] { delete handle; }, inner);
  }
  m_Handle = nullptr;
  // With deletion on another thread this measures only the handover; with deletion on the calling
  // thread it includes the deletion itself.
  if (timeProfile) Facade::LogTimeProfile("~PrismoraImage~TimeProfile", start);
}

// Works without a renderer object's handle, so there is no record, switch test or guard, and an
// exception would reach the caller. The result is 1 for success and 0 for failure, unlike the
// codes of the other calls, where 0 is the good case.
int PrismoraImage::InitDevice() { return PrismoraImageImpl::initDevice() ? 1 : 0; }

// The result is 0 whatever happens in the implementation's own call.
int PrismoraImage::DeInitDevice() {
  PrismoraImageImpl::DeInitDevice();
  return 0;
}

// A null path is treated as an empty one, both in the record and in the forwarded call, so the
// implementation does not receive a null pointer here.
PrismoraImage& PrismoraImage::SetResourcesPath(const char* path) {
  LifeCycleAutoPrint record(this, kSetResourcesPath, Facade::PathArgument(path, ""));
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetResourcesPath,
                      [&] { m_Handle->SetResourcesPath(path != nullptr ? path : ""); });
  return *this;
}

PrismoraImage& PrismoraImage::SetUseInnerSkinDetect(bool enable) {
  LifeCycleAutoPrint record(this, kSetUseInnerSkinDetect, Facade::ArgumentText(enable));
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetUseInnerSkinDetect, [&] { m_Handle->SetUseInnerSkinDetect(enable); });
  return *this;
}

// The destructor asks the implementation for its inner EGL setting to choose the deleting thread,
// so this choice matters beyond rendering.
PrismoraImage& PrismoraImage::SetUseInnerEGLEnv(bool use) {
  LifeCycleAutoPrint record(this, kSetUseInnerEGLEnv, Facade::ArgumentText(use));
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetUseInnerEGLEnv, [&] { m_Handle->SetUseInnerEGLEnv(use); });
  return *this;
}

PrismoraImage& PrismoraImage::SetEnableE2EAcne(bool enable) {
  LifeCycleAutoPrint record(this, kSetEnableE2EAcne, "");
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetEnableE2EAcne, [&] { m_Handle->SetEnableE2EAcne(enable); });
  return *this;
}

PrismoraImage& PrismoraImage::SetEnableAIEffect(AIEffectType type, bool enable) {
  // Enumerations are logged by number: type value 2 with enable true reads "2, 1".
  LifeCycleAutoPrint record(this, kSetEnableAIEffect, Facade::ArgumentText(type, enable));
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetEnableAIEffect, [&] { m_Handle->SetEnableAIEffect(type, enable); });
  return *this;
}

PrismoraImage& PrismoraImage::SetHardwareAccelerationType(AIEffectType aiEffectType,
                                                          HardwareAccelerationType type) {
  LifeCycleAutoPrint record(this, kSetHardwareAccelerationType,
                            Facade::ArgumentText(aiEffectType, type));
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetHardwareAccelerationType,
                      [&] { m_Handle->SetHardwareAccelerationType(aiEffectType, type); });
  return *this;
}

int PrismoraImage::Initialize() {
  LifeCycleAutoPrint record(this, kInitialize, "");
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kInitialize, Facade::kExceptionResult, [&] {
    // The renderer is initialized before the emulation values go in. They are applied whatever the
    // result is, and the result returned is still that of Initialize; only a standard exception,
    // from either step, changes it to -1001.
    const int result = m_Handle->Initialize();
    if (Facade::Emulate()) {
      for (const EmulatedValue& emulated : kEmulationSet) {
        // Goes straight to the implementation, because SetEffectParamsValue of this class does
        // nothing while emulation is on.
        m_Handle->UpdateEffectParamsValue(emulated.flag, emulated.value);
      }
    }
    return result;
  });
}

// Keeps the handle: the implementation object lives on until the destructor, and later calls are
// still forwarded to it.
void PrismoraImage::Release() {
  LifeCycleAutoPrint record(this, kRelease, "");
  if (m_Handle == nullptr) return;
  Facade::GuardedVoid(kRelease, [&] { m_Handle->Release(); });
}

// Does not reach the implementation; the number passed in is ignored.
int PrismoraImage::LoadRetouchConfig(int) {
  LifeCycleAutoPrint record(this, kLoadRetouchConfig, "");
  return Facade::NoImplementation() ? 0 : kNotCarriedOut;
}

int PrismoraImage::LoadEffectConfig(EffectIndex index, const char* path) {
  // A null path is logged as "null", so index 3 without a path reads "3, null", but unlike in
  // SetResourcesPath the null pointer itself is forwarded.
  LifeCycleAutoPrint record(this, kLoadEffectConfig,
                            Facade::ArgumentText(index, Facade::PathArgument(path, "null")));
  // Emulation reports success without loading, which keeps the fixed parameter set in force. As
  // this test precedes the null check, the result under emulation is 0 even without an
  // implementation.
  if (Facade::NoImplementation() || Facade::Emulate()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kLoadEffectConfig, Facade::kExceptionResult,
                         [&] { return m_Handle->LoadEffectConfig(index, path); });
}

int PrismoraImage::UnloadEffectConfig(EffectIndex index) {
  LifeCycleAutoPrint record(this, kUnloadEffectConfig, Facade::ArgumentText(index));
  // Skipped under emulation for the same reason as loading, so load and unload stay matched.
  if (Facade::NoImplementation() || Facade::Emulate()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kUnloadEffectConfig, Facade::kExceptionResult,
                         [&] { return m_Handle->UnloadEffectConfig(index); });
}

void PrismoraImage::RefreshEffectConfig() {
  LifeCycleAutoPrint record(this, kRefreshEffectConfig, "");
  if (Facade::NoImplementation() || Facade::Emulate()) return;
  if (m_Handle == nullptr) return;
  Facade::GuardedVoid(kRefreshEffectConfig, [&] { m_Handle->RefreshEffectConfig(); });
}

int PrismoraImage::SetFrameInfo(const FrameInfo& info) {
  LifeCycleAutoPrint record(this, kSetFrameInfo, "");
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kSetFrameInfo, Facade::kExceptionResult,
                         [&] { return m_Handle->SetFrameInfo(info); });
}

int PrismoraImage::SetEffectParamsValue(ParameterFlag flag, float value) {
  // Flag value 8 with 0.5 is logged as "8, 0.500000".
  LifeCycleAutoPrint record(this, kSetEffectParamsValue, Facade::ArgumentText(flag, value));
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  // Here emulation is tested after the null check, so a missing implementation still gives -2,
  // whereas the config calls and ResetEffectParams give 0.
  if (Facade::Emulate()) return 0;
  return Facade::Guarded(kSetEffectParamsValue, Facade::kExceptionResult,
                         [&] { return m_Handle->SetUniqueSliderParamFlag(flag, value); });
}

int PrismoraImage::ResetEffectParams() {
  LifeCycleAutoPrint record(this, kResetEffectParams, "");
  // A reset under emulation would undo the values Initialize has applied, so it is reported as
  // done and left out.
  if (Facade::NoImplementation() || Facade::Emulate()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kResetEffectParams, Facade::kExceptionResult,
                         [&] { return m_Handle->ResetEffectParams(); });
}

// Error codes share the float result with real values: -2 for no implementation and -1001 after an
// exception. Emulation does not block reading.
float PrismoraImage::GetEffectParamsValue(ParameterFlag flag) {
  LifeCycleAutoPrint record(this, kGetEffectParamsValue, Facade::ArgumentText(flag));
  if (Facade::NoImplementation()) return 0.0f;
  if (m_Handle == nullptr) return -2.0f;
  return Facade::Guarded(kGetEffectParamsValue, static_cast<float>(Facade::kExceptionResult),
                         [&] { return m_Handle->GetEffectParamsValue(flag); });
}

int PrismoraImage::RunCaptureImage(Image* image, FaceFeatures* faces, Image* extra) {
  LifeCycleAutoPrint record(this, kCaptureInPlace, "");
  if (Facade::AllReturn()) return kNotCarriedOut;
  // Nothing to copy: the input frame is already the output frame.
  if (Facade::Bypass()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  // The inner call keeps its own record, switches and failure output.
  return Facade::Guarded(kCaptureInPlace, Facade::kExceptionResult,
                         [&] { return RunCaptureImage(image, image, faces, extra); });
}

int PrismoraImage::RunCaptureImage(Image* source, Image* destination, FaceFeatures* faces,
                                   Image* extra) {
  LifeCycleAutoPrint record(this, kCaptureImage, ImageDescription(source, destination, faces));
  if (Facade::AllReturn()) return kNotCarriedOut;
  if (Facade::Bypass()) {
    // An exception during the bypass copy gives -1001 without the failure output, which belongs to
    // the render path below.
    return Facade::Guarded(kCaptureImage, Facade::kExceptionResult, [&] {
      Facade::BypassCopy(source, destination);
      return 0;
    });
  }
  if (m_Handle == nullptr) return kNoImplementation;
  // The failure output runs after the guarded part has ended, whether the -1001 came from an
  // exception or from the implementation itself. Other codes leave the destination as the
  // implementation left it.
  return Facade::GuardedFrame(
      kCaptureImage, [&] { ErrorHandling::Handle(source, destination); },
      [&] { return m_Handle->RunCaptureImageAndroid(source, destination, faces, extra); });
}

int PrismoraImage::RunCaptureImage(int inputTexture, TextureType inputType, int outputTexture,
                                   TextureType outputType, int width, int height, int orientation,
                                   FaceFeatures* faces, Image* extra) {
  LifeCycleAutoPrint record(this, kCaptureTexture, "");
  // Bypass also gives -1 here, not 0, because this overload makes no copy and the output texture
  // stays unwritten. For the same reason a caller must not expect the input frame back after
  // -1001.
  if (Facade::NoImplementation()) return kNotCarriedOut;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kCaptureTexture, Facade::kExceptionResult, [&] {
    return m_Handle->RunCaptureImage(static_cast<unsigned>(inputTexture), inputType,
                                     static_cast<unsigned>(outputTexture), outputType, width,
                                     height, orientation, faces, extra);
  });
}

int PrismoraImage::RunCaptureImage(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                                   TextureType inputType, AHardwareBuffer* output,
                                   AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                                   int orientation, FaceFeatures* faces, Image* extra) {
  LifeCycleAutoPrint record(this, kCaptureBuffer, "");
  if (Facade::AllReturn()) return kNotCarriedOut;
  // Follows the image overload: bypass copies the frame and reports 0, while "EnableAllReturn"
  // leaves the output alone and reports -1.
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
        // Needs the descriptions, texture types and orientation of both sides, the same set the
        // bypass copy takes; `faces` and `extra` play no part in handing the frame back.
        ErrorHandling::Handle(input, inputDesc, inputType, output, outputDesc, outputType,
                              orientation);
      },
      [&] {
        return m_Handle->RunCaptureImage(input, inputDesc, inputType, output, outputDesc,
                                         outputType, orientation, faces, extra);
      });
}

// The face-lift rows and SaveBinary test no switch: with "EnableAllReturn" or
// "EnableBypass" they find no renderer.
int PrismoraImage::SaveBinary(const std::string& directory) {
  LifeCycleAutoPrint record(this, kSaveBinary, "");
  if (m_Handle == nullptr) return kNotCarriedOut;
  // An exception gives -1 as well, so only the log tells it from a missing renderer.
  return Facade::Guarded(kSaveBinary, kNotCarriedOut,
                         [&] { return m_Handle->SaveBinary(directory); });
}

int PrismoraImage::GetFaceLiftMapping(float* mapX, float* mapY, int width, int height,
                                      int orientation, int dstWidth, int dstHeight,
                                      bool offsetMode) {
  LifeCycleAutoPrint record(this, kFaceLiftFloat, "");
  // Both maps are required; if either is missing, nothing is written to the other.
  if (m_Handle == nullptr || mapX == nullptr || mapY == nullptr) return kNotCarriedOut;
  return Facade::Guarded(kFaceLiftFloat, kNotCarriedOut, [&] {
    return m_Handle->GetFaceLiftMapping(mapX, mapY, width, height, orientation, dstWidth, dstHeight,
                                        offsetMode);
  });
}

// Fixed answer: the two vectors are left untouched and the sizes are ignored.
int PrismoraImage::GetFaceLiftMapping(IVector<unsigned char>&, IVector<unsigned char>&, int, int,
                                      int, int, int, bool) {
  LifeCycleAutoPrint record(this, kFaceLiftVector, "");
  return kNotCarriedOut;
}

int PrismoraImage::GetFaceLiftMapping(unsigned char* out, int& size, int width, int height,
                                      int orientation, int dstWidth, int dstHeight,
                                      bool offsetMode) {
  LifeCycleAutoPrint record(this, kFaceLiftPacket, "");
  // Only the renderer is tested here; `out` and `size` are passed on as given.
  if (m_Handle == nullptr) return kNotCarriedOut;
  return Facade::Guarded(kFaceLiftPacket, kNotCarriedOut, [&] {
    return m_Handle->GetFaceLiftMapping(out, size, width, height, orientation, dstWidth, dstHeight,
                                        offsetMode);
  });
}

int PrismoraImage::RunFaceLiftImage(unsigned char* packet, int width, int height, bool relative,
                                    Image* src, Image* dst) {
  LifeCycleAutoPrint record(this, kRunFaceLiftImage, "");
  if (m_Handle == nullptr) return kNotCarriedOut;
  return Facade::Guarded(kRunFaceLiftImage, kNotCarriedOut, [&] {
    // The packet and both images go on unchecked, and no failure output follows an error, so `dst`
    // is not filled from `src` by this class.
    return m_Handle->RunFaceLiftImage(packet, width, height, relative, src, dst);
  });
}

}  // namespace Lucernova
