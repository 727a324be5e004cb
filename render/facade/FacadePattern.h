#pragma once
// The pattern every exported renderer wraps around each call it forwards to its
// implementation, in this order: the argument text, the lifecycle record, the debug
// switches ("EnableAllReturn", "EnableBypass", "EnablePrismoraEmulate", tested in that
// order), the missing-implementation result, and a guard that turns every standard
// exception into one log line and the method's exception result. The frame calls whose
// caller can take the unprocessed frame back also hand it over on -1001.
//
//   LVCore::LifeCycleAutoPrint record(this, kSignature, Facade::ArgumentText(flag, value));
//   if (Facade::AllReturn() || Facade::Bypass()) return 0;
//   if (m_Handle == nullptr) return -2;
//   return Facade::Guarded(kSignature, -1001, [&] { return m_Handle->Call(flag, value); });

#include <android/hardware_buffer.h>

#include <atomic>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <type_traits>

#include "Lucernova/Image.h"
#include "Lucernova/RendererEnums.h"

namespace Lucernova {
namespace Facade {

// The result of a call that ended in a standard exception, and the implementation's code
// for the same failure.
constexpr int kExceptionResult = -1001;

// The debug switches, read at every call.
bool AllReturn();
bool Bypass();
bool Emulate();
bool TimeProfile();
// With either switch on no implementation is created.
inline bool NoImplementation() { return AllReturn() || Bypass(); }

// One argument as text: a bool as "0" or "1", an integer or enumeration value in decimal,
// a float in fixed notation with six decimals, a text as it stands.
inline std::string ArgumentPiece(bool value) { return value ? "1" : "0"; }
inline std::string ArgumentPiece(float value) { return std::to_string(value); }
inline std::string ArgumentPiece(double value) { return std::to_string(value); }
inline std::string ArgumentPiece(const std::string& text) { return text; }
inline std::string ArgumentPiece(const char* text) { return text != nullptr ? text : ""; }
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
std::string ArgumentPiece(T value) {
  if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<std::underlying_type_t<T>>(value));
  } else {
    return std::to_string(value);
  }
}

// The arguments joined by ", ".
template <typename First, typename... Rest>
std::string ArgumentText(const First& first, const Rest&... rest) {
  std::string text = ArgumentPiece(first);
  ((text += ", ", text += ArgumentPiece(rest)), ...);
  return text;
}

// A path argument: its text, or `ifNull` for a missing path.
inline std::string PathArgument(const char* path, const char* ifNull) {
  return path != nullptr ? path : ifNull;
}

// Logs "%s failed with exceptions %s." at error level.
void LogException(const char* signature, const std::exception& error);

// Runs `call`; a standard exception is logged and gives `onException`. Other exceptions
// pass through.
template <typename R, typename F>
R Guarded(const char* signature, R onException, F&& call) {
  try {
    return call();
  } catch (const std::exception& error) {
    LogException(signature, error);
    return onException;
  }
}

// The same for calls without a result (setters, void methods).
template <typename F>
void GuardedVoid(const char* signature, F&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    LogException(signature, error);
  }
}

// A frame call whose caller gets the unprocessed frame back: after a standard exception,
// or when `call` itself reports kExceptionResult, `failureOutput` copies the input into the
// output and the result is kExceptionResult. Any other result is returned unchanged.
template <typename F>
int GuardedFrame(const char* signature, const std::function<void()>& failureOutput, F&& call) {
  const int result = Guarded(signature, kExceptionResult, std::forward<F>(call));
  if (result == kExceptionResult) failureOutput();
  return result;
}

// The bypass copies: the input frame unchanged into the output frame. Nothing when either
// side is missing.
void BypassCopy(const Image* input, Image* output);
void BypassCopy(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc, TextureType inputType,
                AHardwareBuffer* output, AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                int orientation);

// A new implementation, or null when a switch forbids one or memory is exhausted. An
// exception of the implementation's constructor passes through, after the memory is freed.
template <typename Impl>
Impl* CreateImplementation() {
  if (NoImplementation()) return nullptr;
  return new (std::nothrow) Impl();
}

// Runs `destroy` on a new thread handed to LVCore::RegisterExitRelease, which joins it in
// the background, and returns at once; on the calling thread when `offThread` is false or
// no thread can be started.
void DestroyImplementation(const std::function<void()>& destroy, bool offThread);

// The frame a face-analysis call hands its implementation: `image` itself, or for a P010
// frame with pixels its RGBA conversion, made in `converted`. Null when the conversion
// fails.
const Image* FaceAnalysisFrame(const Image& image, Image& converted);

// The destructor's time profile: the start on the GetTickTimer scale, and the line
// "%s: %f\n" with `label` and the milliseconds since, at error level.
float TimeProfileStart();
void LogTimeProfile(const char* label, float start);

namespace TestHooks {
// The next N releasing threads fail to start.
inline std::atomic<int> g_nFailReleaseThreads{0};
}  // namespace TestHooks

}  // namespace Facade
}  // namespace Lucernova
