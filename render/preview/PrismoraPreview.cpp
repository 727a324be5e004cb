/*
 * Forwards the public preview calls to a PrismoraPreviewImpl held in m_Handle. A typical call
 * opens a lifecycle record, tests the Facade switches, tests the handle for null, and then runs
 * the renderer's method inside a Facade guard that receives the call's signature text. The
 * switches generally come before the null test, because some of them leave the object without a
 * renderer on purpose and the call must still give its agreed answer. The constructor obtains the
 * renderer and the destructor gives it up; Release leaves the handle in place.
 */
#include "Lucernova/PrismoraPreview.h"

#include <android/hardware_buffer.h>

#include <iterator>
#include <string>

#include "config/LifeCycleAutoPrint.h"
#include "effect/params/ErrorHandling.h"
#include "render/facade/FacadePattern.h"
#include "render/preview/PrismoraPreviewImpl.h"

namespace Lucernova {

namespace {

using LVCore::LifeCycleAutoPrint;

// The signature texts of the lifecycle records and exception lines, spelled as the
// callers' tools print them (a space before each '*' and '&').
constexpr char kConstructor[] = "Lucernova::PrismoraPreview::PrismoraPreview()";
constexpr char kDestructor[] = "Lucernova::PrismoraPreview::~PrismoraPreview()";
constexpr char kSetResourcesPath[] =
    "Lucernova::PrismoraPreview &Lucernova::PrismoraPreview::SetResourcesPath(const char *)";
constexpr char kSetEnableStandaloneThread[] =
    "Lucernova::PrismoraPreview &Lucernova::PrismoraPreview::SetEnableStandaloneThread(bool)";
constexpr char kSetEnableAIEffect[] =
    "Lucernova::PrismoraPreview &Lucernova::PrismoraPreview::SetEnableAIEffect("
    "Lucernova::AIEffectType, bool)";
constexpr char kSetUseInnerEGLEnv[] =
    "Lucernova::PrismoraPreview &Lucernova::PrismoraPreview::SetUseInnerEGLEnv(bool)";
constexpr char kInitialize[] = "int Lucernova::PrismoraPreview::Initialize()";
constexpr char kRelease[] = "void Lucernova::PrismoraPreview::Release()";
constexpr char kLoadRetouchConfig[] = "int Lucernova::PrismoraPreview::LoadRetouchConfig(int)";
constexpr char kLoadEffectConfig[] =
    "int Lucernova::PrismoraPreview::LoadEffectConfig(Lucernova::EffectIndex, const char *)";
constexpr char kUnloadEffectConfig[] =
    "int Lucernova::PrismoraPreview::UnloadEffectConfig(Lucernova::EffectIndex)";
constexpr char kRefreshEffectConfig[] = "void Lucernova::PrismoraPreview::RefreshEffectConfig()";
constexpr char kSetFrameInfo[] =
    "int Lucernova::PrismoraPreview::SetFrameInfo(const Lucernova::FrameInfo &)";
constexpr char kSetEffectParamsValue[] =
    "int Lucernova::PrismoraPreview::SetEffectParamsValue(Lucernova::ParameterFlag, float)";
constexpr char kResetEffectParams[] = "int Lucernova::PrismoraPreview::ResetEffectParams()";
constexpr char kGetEffectParamsValue[] =
    "float Lucernova::PrismoraPreview::GetEffectParamsValue(Lucernova::ParameterFlag)";
// The five DrawTexture overloads share a name, so each has a text with its own parameter list. A
// new overload needs one too, or its log lines cannot be told apart.
constexpr char kDrawImageToImage[] =
    "int Lucernova::PrismoraPreview::DrawTexture(Lucernova::Image *, Lucernova::Image *, "
    "Lucernova::FaceFeatures *)";
constexpr char kDrawImageToTexture[] =
    "int Lucernova::PrismoraPreview::DrawTexture(Lucernova::Image *, int, Lucernova::TextureType, "
    "Lucernova::FaceFeatures *)";
constexpr char kDrawTexture[] =
    "int Lucernova::PrismoraPreview::DrawTexture(int, Lucernova::TextureType, int, "
    "Lucernova::TextureType, int, int, int, Lucernova::FaceFeatures *, Lucernova::Image *)";
constexpr char kDrawTextureTwo[] =
    "int Lucernova::PrismoraPreview::DrawTexture(int, Lucernova::TextureType, int, int, "
    "Lucernova::TextureType, int, int, int, int, Lucernova::FaceFeatures *, Lucernova::Image *)";
constexpr char kDrawHardwareBuffer[] =
    "int Lucernova::PrismoraPreview::DrawTexture(AHardwareBuffer *, AHardwareBuffer_Desc &, "
    "Lucernova::TextureType, AHardwareBuffer *, AHardwareBuffer_Desc &, Lucernova::TextureType, "
    "int, Lucernova::FaceFeatures *, Lucernova::Image *)";
constexpr char kGetAIEffectPacket[] =
    "int Lucernova::PrismoraPreview::GetAIEffectPacket(Lucernova::IString &)";
constexpr char kSaveBinary[] = "int Lucernova::PrismoraPreview::SaveBinary(const std::string &)";

// A call that was turned down returns -1 and one that found no renderer -2. GetAIEffectPacket and
// SaveBinary differ: they return -1 for a missing renderer as well.
constexpr int kNotCarriedOut = -1;
constexpr int kNoImplementation = -2;

// The fixed parameter set of "EnablePrismoraEmulate", applied in this order.
struct EmulatedValue {
  // A plain number, because UpdateEffectParamsValue is called with it directly and no
  // ParameterFlag is involved.
  int flag;
  float value;
};
// Each pair becomes one call in Initialize: {200, 0.5f} turns into UpdateEffectParamsValue(200,
// 0.5f).
constexpr EmulatedValue kEmulationSet[] = {
    {4, 1.0f},   {0, 1.0f},   {1, 0.4f},   {200, 0.5f}, {201, 0.2f}, {222, 0.2f}, {8, 0.5f},
    {10, 0.3f},  {304, 0.5f}, {301, 0.5f}, {203, 0.5f}, {205, 0.5f}, {213, 0.5f}, {202, 0.5f},
    {227, 0.5f}, {204, 0.5f}, {212, 0.5f}, {228, 0.5f}, {232, 0.0f}, {5, 0.0f},   {6, 0.0f},
};
// Adding or dropping a pair stops the build until this count is changed too.
static_assert(std::size(kEmulationSet) == 21, "the emulation set holds 21 values");

}  // namespace

PrismoraPreview::PrismoraPreview() : m_Handle(nullptr) {
  // A named local, so the record lives until the constructor returns; an unnamed temporary would
  // be destroyed at the end of this statement.
  LifeCycleAutoPrint record(this, kConstructor, "");
  // May leave the handle null, depending on the switches, which is why the methods below test it
  // before use.
  m_Handle = Facade::CreateImplementation<PrismoraPreviewImpl>();
}

PrismoraPreview::~PrismoraPreview() {
  LifeCycleAutoPrint record(this, kDestructor, "");
  // Read once, so that taking the start time and logging it at the end follow the same decision
  // even if the switch changes in between.
  const bool timeProfile = Facade::TimeProfile();
  const float start = timeProfile ? Facade::TimeProfileStart() : 0.0f;
  if (m_Handle != nullptr) {
    PrismoraPreviewImpl* handle = m_Handle;
    // Stays true when the getter throws, which is the value the handler below relies on.
    bool inner = true;
    try {
      // Has to be asked before the deletion, as the renderer itself holds the answer.
      inner = handle->GetUseInnerEGLEnv();
    } catch (const std::exception& error) {
      // Another thread is inside the renderer: leave the caller's thread and context alone.
      Facade::LogException(kDestructor, error);
    }
    // The deletion is handed over as a callable holding its own copy of the pointer, so it does
    // not depend on m_Handle, which is cleared next.
    Facade::DestroyImplementation([handle] { delete handle; }, inner);
  }
  m_Handle = nullptr;
  if (timeProfile) Facade::LogTimeProfile("~PrismoraPreview~TimeProfile", start);
}

// Like the other chained setters it returns this object on each path, so a missing renderer is not
// visible to the caller.
PrismoraPreview& PrismoraPreview::SetResourcesPath(const char* path) {
  LifeCycleAutoPrint record(this, kSetResourcesPath, Facade::PathArgument(path, ""));
  if (m_Handle == nullptr) return *this;
  // A null path reaches the renderer as an empty string, so the renderer's method need not expect
  // null from here.
  Facade::GuardedVoid(kSetResourcesPath,
                      [&] { m_Handle->SetResourcesPath(path != nullptr ? path : ""); });
  return *this;
}

PrismoraPreview& PrismoraPreview::SetEnableStandaloneThread(bool enable) {
  LifeCycleAutoPrint record(this, kSetEnableStandaloneThread, Facade::ArgumentText(enable));
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetEnableStandaloneThread,
                      [&] { m_Handle->SetEnableStandaloneThread(enable); });
  return *this;
}

PrismoraPreview& PrismoraPreview::SetEnableAIEffect(AIEffectType type, bool enable) {
  LifeCycleAutoPrint record(this, kSetEnableAIEffect, Facade::ArgumentText(type, enable));
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetEnableAIEffect, [&] { m_Handle->SetEnableAIEffect(type, enable); });
  return *this;
}

// The destructor reads this choice back and passes it to Facade::DestroyImplementation.
PrismoraPreview& PrismoraPreview::SetUseInnerEGLEnv(bool use) {
  LifeCycleAutoPrint record(this, kSetUseInnerEGLEnv, Facade::ArgumentText(use));
  if (m_Handle == nullptr) return *this;
  Facade::GuardedVoid(kSetUseInnerEGLEnv, [&] { m_Handle->SetUseInnerEGLEnv(use); });
  return *this;
}

int PrismoraPreview::Initialize() {
  LifeCycleAutoPrint record(this, kInitialize, "");
  // Answers 0 without a renderer, so a caller that checks the result carries on as after a
  // successful start.
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kInitialize, Facade::kExceptionResult, [&] {
    const int result = m_Handle->Initialize();
    // The fixed values go in after the renderer's own Initialize and whatever it returned. They
    // are sent straight to the renderer because SetEffectParamsValue forwards nothing while
    // Emulate is on. The caller gets the result of Initialize, not of the updates.
    if (Facade::Emulate()) {
      for (const EmulatedValue& emulated : kEmulationSet) {
        m_Handle->UpdateEffectParamsValue(emulated.flag, emulated.value);
      }
    }
    return result;
  });
}

// The renderer is not deleted here and m_Handle stays set, so later calls are still forwarded to
// it. Only the destructor ends its life.
void PrismoraPreview::Release() {
  LifeCycleAutoPrint record(this, kRelease, "");
  if (m_Handle == nullptr) return;
  Facade::GuardedVoid(kRelease, [&] { m_Handle->Release(); });
}

int PrismoraPreview::LoadRetouchConfig(int) {
  LifeCycleAutoPrint record(this, kLoadRetouchConfig, "");
  return Facade::NoImplementation() ? 0 : kNotCarriedOut;
}

int PrismoraPreview::LoadEffectConfig(EffectIndex index, const char* path) {
  LifeCycleAutoPrint record(this, kLoadEffectConfig,
                            Facade::ArgumentText(index, Facade::PathArgument(path, "null")));
  // Under Emulate the call reports 0 and loads nothing, so no configuration replaces the fixed
  // values set by Initialize.
  if (Facade::NoImplementation() || Facade::Emulate()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  // Unlike in SetResourcesPath, a null path is passed on as it is; the replacement text above is
  // for the record only.
  return Facade::Guarded(kLoadEffectConfig, Facade::kExceptionResult,
                         [&] { return m_Handle->LoadEffectConfig(index, path); });
}

int PrismoraPreview::UnloadEffectConfig(EffectIndex index) {
  LifeCycleAutoPrint record(this, kUnloadEffectConfig, Facade::ArgumentText(index));
  if (Facade::NoImplementation() || Facade::Emulate()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kUnloadEffectConfig, Facade::kExceptionResult,
                         [&] { return m_Handle->UnloadEffectConfig(index); });
}

void PrismoraPreview::RefreshEffectConfig() {
  LifeCycleAutoPrint record(this, kRefreshEffectConfig, "");
  // With no return value, a skipped refresh gives the caller no sign.
  if (Facade::NoImplementation() || Facade::Emulate()) return;
  if (m_Handle == nullptr) return;
  Facade::GuardedVoid(kRefreshEffectConfig, [&] { m_Handle->RefreshEffectConfig(); });
}

int PrismoraPreview::SetFrameInfo(const FrameInfo& info) {
  LifeCycleAutoPrint record(this, kSetFrameInfo, "");
  // Emulate is not tested here, so frame information still reaches the renderer while the fixed
  // values are in use.
  if (Facade::NoImplementation()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kSetFrameInfo, Facade::kExceptionResult,
                         [&] { return m_Handle->SetFrameInfo(info); });
}

int PrismoraPreview::SetEffectParamsValue(ParameterFlag flag, float value) {
  LifeCycleAutoPrint record(this, kSetEffectParamsValue, Facade::ArgumentText(flag, value));
  if (Facade::NoImplementation()) return 0;
  // Comes before the Emulate test, unlike in LoadEffectConfig: with Emulate on and no renderer,
  // this returns -2 where LoadEffectConfig returns 0.
  if (m_Handle == nullptr) return kNoImplementation;
  if (Facade::Emulate()) return 0;
  return Facade::Guarded(kSetEffectParamsValue, Facade::kExceptionResult,
                         [&] { return m_Handle->SetUniqueSliderParamFlag(flag, value); });
}

int PrismoraPreview::ResetEffectParams() {
  LifeCycleAutoPrint record(this, kResetEffectParams, "");
  // A reset under Emulate is reported as done but not forwarded, which keeps the values Initialize
  // applied.
  if (Facade::NoImplementation() || Facade::Emulate()) return 0;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kResetEffectParams, Facade::kExceptionResult,
                         [&] { return m_Handle->ResetEffectParams(); });
}

// Gives 0 when a switch rules the renderer out, and -1 when the renderer is missing or throws.
// Emulate is not tested, so reads still go to the renderer while writes are held back.
float PrismoraPreview::GetEffectParamsValue(ParameterFlag flag) {
  LifeCycleAutoPrint record(this, kGetEffectParamsValue, Facade::ArgumentText(flag));
  if (Facade::NoImplementation()) return 0.0f;
  if (m_Handle == nullptr) return -1.0f;
  return Facade::Guarded(kGetEffectParamsValue, -1.0f,
                         [&] { return m_Handle->GetEffectParamsValue(flag, false); });
}

int PrismoraPreview::DrawTexture(Image* input, Image* output, FaceFeatures* faces) {
  LifeCycleAutoPrint record(this, kDrawImageToImage, "");
  // The order of the three tests matters. Under Bypass there is no renderer, so testing the handle
  // first would return -2 and the copy would never run.
  if (Facade::AllReturn()) return kNotCarriedOut;
  if (Facade::Bypass()) {
    return Facade::Guarded(kDrawImageToImage, Facade::kExceptionResult, [&] {
      // The copy takes the place of drawing: faces is not used, and 0 is returned once it
      // finishes.
      Facade::BypassCopy(input, output);
      return 0;
    });
  }
  if (m_Handle == nullptr) return kNoImplementation;
  // GuardedFrame takes two callables where Guarded takes a fallback value: first the error
  // handling over the same input and output, then the drawing, whose int is the result code. Keep
  // them in this order.
  return Facade::GuardedFrame(
      kDrawImageToImage, [&] { ErrorHandling::Handle(input, output); },
      [&] { return m_Handle->DrawTexture(input, output, faces); });
}

int PrismoraPreview::DrawTexture(Image* input, int outputTexture, TextureType outputType,
                                 FaceFeatures* faces) {
  LifeCycleAutoPrint record(this, kDrawImageToTexture, "");
  // A frame that is not drawn is reported as -1, whereas the setters answer 0 under the same
  // switch. There is no Bypass branch, so this overload never copies input to output.
  if (Facade::NoImplementation()) return kNotCarriedOut;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kDrawImageToTexture, Facade::kExceptionResult, [&] {
    return m_Handle->DrawTexture(input, outputTexture, outputType, faces);
  });
}

int PrismoraPreview::DrawTexture(int inputTexture, TextureType inputType, int outputTexture,
                                 TextureType outputType, int width, int height, int orientation,
                                 FaceFeatures* faces, Image* image) {
  LifeCycleAutoPrint record(this, kDrawTexture, "");
  if (Facade::NoImplementation()) return kNotCarriedOut;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kDrawTexture, Facade::kExceptionResult, [&] {
    // The zeros fill the places where the next overload passes its second input and output
    // textures. This overload takes a single size, so the pair is sent twice: 1280 x 720 arrives
    // as 1280, 720, 1280, 720.
    return m_Handle->DrawTextureImpl(inputTexture, inputType, 0, outputTexture, outputType, 0,
                                     width, height, width, height, orientation, faces, image);
  });
}

int PrismoraPreview::DrawTexture(int inputTexture, TextureType inputType, int inputTexture2,
                                 int outputTexture, TextureType outputType, int outputTexture2,
                                 int width, int height, int orientation, FaceFeatures* faces,
                                 Image* image) {
  LifeCycleAutoPrint record(this, kDrawTextureTwo, "");
  if (Facade::NoImplementation()) return kNotCarriedOut;
  if (m_Handle == nullptr) return kNoImplementation;
  return Facade::Guarded(kDrawTextureTwo, Facade::kExceptionResult, [&] {
    // Takes the same route as the single-texture overload, with real second textures in place of
    // the zeros and the one size again given twice.
    return m_Handle->DrawTextureImpl(inputTexture, inputType, inputTexture2, outputTexture,
                                     outputType, outputTexture2, width, height, width, height,
                                     orientation, faces, image);
  });
}

// No lifecycle record: a stream of buffers costs two switch tests and a pointer test.
int PrismoraPreview::DrawTexture(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                                 TextureType inputType, AHardwareBuffer* output,
                                 AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                                 int orientation, FaceFeatures* faces, Image* image) {
  // Returns before either buffer or descriptor is used.
  if (Facade::AllReturn()) return kNotCarriedOut;
  if (Facade::Bypass()) {
    return Facade::Guarded(kDrawHardwareBuffer, Facade::kExceptionResult, [&] {
      // The copy receives both descriptors, both types and the orientation, but neither faces nor
      // image, so image is not filled on this path.
      Facade::BypassCopy(input, inputDesc, inputType, output, outputDesc, outputType, orientation);
      return 0;
    });
  }
  if (m_Handle == nullptr) return kNoImplementation;
  // The error handling gets the same buffers, descriptors, types and orientation as the drawing,
  // so it can work on this frame without the renderer.
  return Facade::GuardedFrame(
      kDrawHardwareBuffer,
      [&] {
        ErrorHandling::Handle(input, inputDesc, inputType, output, outputDesc, outputType,
                              orientation);
      },
      [&] {
        return m_Handle->DrawTextureThreadBlock(input, inputDesc, inputType, output, outputDesc,
                                                outputType, orientation, faces, image);
      });
}

// Neither tests a switch: with "EnableAllReturn" or "EnableBypass" they find no renderer.
int PrismoraPreview::GetAIEffectPacket(IString& packet) {
  LifeCycleAutoPrint record(this, kGetAIEffectPacket, "");
  if (m_Handle == nullptr) return kNotCarriedOut;
  // The fallback is -1 rather than Facade::kExceptionResult, so a missing renderer and an
  // exception look the same to the caller.
  return Facade::Guarded(kGetAIEffectPacket, kNotCarriedOut,
                         [&] { return m_Handle->GetAIEffectPacket(packet); });
}

// Follows the same result rule as GetAIEffectPacket; the directory is passed on unchecked, and
// otherwise the renderer's own result comes back.
int PrismoraPreview::SaveBinary(const std::string& directory) {
  LifeCycleAutoPrint record(this, kSaveBinary, "");
  if (m_Handle == nullptr) return kNotCarriedOut;
  return Facade::Guarded(kSaveBinary, kNotCarriedOut,
                         [&] { return m_Handle->SaveBinary(directory); });
}

}  // namespace Lucernova
