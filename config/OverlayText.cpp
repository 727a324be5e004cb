/*
 * Builds the lines of the debug overlay from the frame information, the renderer state and a
 * frame-rate counter. The preview and capture versions write their own headings and switches and
 * share helpers for the parameter and environment lines. Those blocks depend on nothing but their
 * arguments, while the frame-rate text rests on process-wide counters that each call moves
 * forward, so it should be asked for once per rendered frame.
 */
#include "config/OverlayText.h"

#include <atomic>
#include <cstdio>

#include "Lucernova/TimeUtils.h"
#include "config/EffectNames.h"

namespace LVCore {

namespace {

// printf's "%f": six decimals.
std::string Fixed6(double value) {
  // The largest float needs 47 characters with its sign (39 digits, the point and six decimals),
  // so it fits; a much larger double would be cut to 63 characters.
  char text[64];
  std::snprintf(text, sizeof(text), "%f", value);
  return text;
}

std::string Flag(bool value) { return value ? "1" : "0"; }

constexpr const char* kEffectFolder = "render/Effect/";

// The path from the effect folder on; a path outside that folder shows whole.
std::string FromEffectFolder(const std::string& path) {
  // The first match counts: "/data/app/render/Effect/a.json" becomes "render/Effect/a.json".
  const std::size_t at = path.find(kEffectFolder);
  return at == std::string::npos ? path : path.substr(at);
}

// One line a reported parameter: " <name>: <value, two decimals>", negative values as they
// are.
void AppendParameterLines(RendererState& state, TextBlock& lines) {
  for (const CodeName& row : StateDumpParameters) {
    // Rounded to two decimals for display, so 0.456 shows as 0.46.
    const float value = state.GetEngineParamsValue(row.code);
    lines.push_back(" " + std::string(row.name) + ": " + ToStringWithPrecision(value, 2));
  }
}

// The lines after ISO and lux index, alike for both renderers.
void AppendEnvLines(const RendererState& state, TextBlock& lines) {
  const FaceShadowParams& p = state.m_faceShadowParams;
  lines.push_back(" EnvRetouchFactor: " + Fixed6(state.m_fEnvRetouchFactor));
  lines.push_back(" EnvLightFactor: " + Fixed6(state.m_fEnvLightFactor));
  lines.push_back(" FaceAvgValue: " + Fixed6(state.m_fFaceAvgValue));
  lines.push_back(" nBL: " + std::to_string(p.nBL) +
                  "   fFaceShadowPerc: " + Fixed6(p.fFaceShadowPerc));
  lines.push_back(" fK: " + Fixed6(p.fK));
  lines.push_back(" nHighThreshold: " + std::to_string(p.nHighThreshold) +
                  "   nLowThreshold: " + std::to_string(p.nLowThreshold));
  lines.push_back(" fStep: " + Fixed6(p.fStep));
  lines.push_back(" nFaceShadowThreshold: " + std::to_string(p.nFaceShadowThreshold));
  lines.push_back(" fMinFactor: " + Fixed6(p.fMinFactor));
  lines.push_back(" fMaxFactor: " + Fixed6(p.fMaxFactor));
}

// Frame-rate state of the process. Atomic only so that concurrent renderers do not race
// on the words; the counts of two renderers still interleave.
std::atomic<bool> g_bFpsStarted{false};
// Time of the last rate update, or of the first call; the counter below tells how many calls have
// been counted since then.
std::atomic<float> g_fFpsLastUpdateMs{0.0f};
std::atomic<int> g_nFpsCount{0};
std::atomic<float> g_fFps{0.0f};

}  // namespace

TextBlock BuildFrameInfoText(const Lucernova::FrameInfo& frameInfo) {
  // Has no effect on integers and enums, which print plainly; a floating value passed with it
  // would show six decimals.
  constexpr int kIntPrecision = 6;
  TextBlock lines;
  lines.reserve(5);
  lines.push_back("FrameInfo:");
  lines.push_back(" CameraType:" + ToStringWithPrecision(frameInfo.getCameraType(), kIntPrecision) +
                  "   ISO:" + ToStringWithPrecision(frameInfo.getISO(), kIntPrecision));
  lines.push_back(" LuxIndex:" + ToStringWithPrecision(frameInfo.getLuxIndex(), kIntPrecision) +
                  "   FlashTag:" + ToStringWithPrecision(frameInfo.getFlashTag(), kIntPrecision));
  lines.push_back(
      " SoftLightTag:" + ToStringWithPrecision(frameInfo.getSoftLightTag(), kIntPrecision) +
      "   Exposure:" + ToStringWithPrecision(frameInfo.getExposure(), 2));
  lines.push_back(" Adrc:" + ToStringWithPrecision(frameInfo.getAdrc(), 2) +
                  "   ColorTemperature:" +
                  ToStringWithPrecision(frameInfo.getColorTemperature(), kIntPrecision));
  return lines;
}

TextBlock BuildParamsText(PreviewRendererState& state) {
  TextBlock lines;
  lines.push_back("PrismoraParams: ");
  lines.push_back(" SetUseInnerEGLEnv: " + Flag(state.m_bUseInnerEGLEnv));
  lines.push_back(" init E2EAcneLight: " + Flag(state.m_bEnableE2EAcneLight));
  lines.push_back(" run E2EAcneLight: " + Flag(state.m_bRunE2EAcneLight));
  for (const auto& [index, path] : state.GetEffectSlotPaths()) {
    // A slot without a path has no effect loaded and gets no lines. A loaded slot takes two
    // entries here, the part's name and then a colon with the shortened path.
    if (path.empty()) continue;
    lines.push_back(" " + GetEffectIndexName(index));
    lines.push_back(":" + FromEffectFolder(path));
  }
  AppendParameterLines(state, lines);
  return lines;
}

TextBlock BuildParamsText(CaptureRendererState& state) {
  TextBlock lines;
  lines.push_back("PrismoraParams: ");
  lines.push_back(" SetUseInnerSkinDetect: " + Flag(state.m_bUseInnerSkinDetect));
  lines.push_back(" SetUseInnerEGLEnv: " + Flag(state.m_bUseInnerEGLEnv));
  lines.push_back(" m_bOuterEnvEnable_FaceRetouch: " + Flag(state.m_bOuterEnvEnable_FaceRetouch));
  lines.push_back(" m_bOuterEnvEnable: " + Flag(state.m_bOuterEnvEnable));
  lines.push_back(" m_bInnerEnvEnable: " + Flag(state.m_bInnerEnvEnable));
  for (const auto& [index, path] : state.GetEffectSlotPaths()) {
    if (path.empty()) continue;
    // Unlike the preview, one entry holds both, with the path uncut and in front of the name.
    lines.push_back(" " + path + ": " + GetEffectIndexName(index));
  }
  AppendParameterLines(state, lines);
  return lines;
}

TextBlock BuildEnvDebugText(const PreviewRendererState& state) {
  constexpr int kIntPrecision = 6;
  TextBlock lines;
  // One heading, ISO and lux index on a line each, and the ten lines of AppendEnvLines. A line
  // added there changes this number and the capture's 12, as well as the counts promised in the
  // header.
  lines.reserve(13);
  lines.push_back("PrismoraEnvDebug:");
  lines.push_back(" ISO:" + ToStringWithPrecision(state.m_frameInfo.getISO(), kIntPrecision));
  lines.push_back(" LuxIndex:" +
                  ToStringWithPrecision(state.m_frameInfo.getLuxIndex(), kIntPrecision));
  AppendEnvLines(state, lines);
  return lines;
}

TextBlock BuildEnvDebugText(const CaptureRendererState& state) {
  constexpr int kIntPrecision = 6;
  TextBlock lines;
  lines.reserve(12);
  lines.push_back("PrismoraEnvDebug:");
  // ISO and lux index share a line, which is why this block is one line shorter than the
  // preview's.
  lines.push_back(
      " ISO:" + ToStringWithPrecision(state.m_frameInfo.getISO(), kIntPrecision) +
      "   LuxIndex:" + ToStringWithPrecision(state.m_frameInfo.getLuxIndex(), kIntPrecision));
  AppendEnvLines(state, lines);
  return lines;
}

std::string BuildFpsText() { return BuildFpsTextAt(Lucernova::TimeUtils::GetTickTimer()); }

std::string BuildFpsTextAt(float nowMs) {
  // The exchange lets just one caller set the starting time, even when two threads make their
  // first call together.
  if (!g_bFpsStarted.exchange(true)) g_fFpsLastUpdateMs.store(nowMs);
  const float last = g_fFpsLastUpdateMs.load();
  // The first call has just stored its own time, so last equals nowMs and it is not counted; it
  // only opens the interval. A call within the same tick as the last update is skipped too, which
  // also keeps the division below away from zero.
  if (last != nowMs && last > 0.0f) {
    // Every fifth counted call: the rate over the five frames since the last update.
    if (g_nFpsCount.fetch_add(1) >= 4) {
      // Five frames times 1000 ms, divided by the elapsed time. With calls at 1000, 1020, 1040,
      // 1060, 1080 and 1100 ms, the first sets the start, the next four bring the count to 4, and
      // the sixth gives 5000 / 100 = 50 fps. The interval then restarts at 1100.
      g_fFps.store(5000.0f / (nowMs - last));
      g_fFpsLastUpdateMs.store(nowMs);
      g_nFpsCount.store(0);
    }
  }
  // Between updates this repeats the last computed rate.
  return "fps: " + Fixed6(g_fFps.load());
}

void ResetFpsTextState() {
  // With this cleared, the next call takes its own time as the new start, as in a fresh process.
  g_bFpsStarted.store(false);
  g_fFpsLastUpdateMs.store(0.0f);
  g_nFpsCount.store(0);
  g_fFps.store(0.0f);
}

}  // namespace LVCore
