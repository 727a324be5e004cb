/*
 * Gathers one frame's effect parameters, faces and per-face strengths and formats them as a block
 * of log lines. The setters only store values; Print reads the stored state, so it belongs after
 * them. BeginFrame has to come before the frame's SetInputParams and single-face RecordParam
 * calls, since it would drop what they stored. Face features and all-faces values carry over from
 * frame to frame until they are replaced or, for the latter, ResetFaceParams runs.
 */
#include "config/EffectParamsLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "config/EffectNames.h"
#include "config/log/Log.h"

namespace LVCore {

namespace {

// Lines of the input and face sections hold at most 255 characters; the parts of a face
// parameter line and the line itself at most 511. Longer text is cut.
constexpr std::size_t kShortLine = 256;
constexpr std::size_t kLongLine = 512;

// The terminator takes one place, so a size of 256 yields at most 255 characters. Sizes above the
// buffer are lowered to it.
__attribute__((format(printf, 2, 3))) std::string FormatCut(std::size_t size, const char* format,
                                                            ...) {
  char buffer[kLongLine];
  // Keeps the result a valid empty string should vsnprintf fail without writing.
  buffer[0] = '\0';
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, std::min(size, sizeof(buffer)), format, args);
  va_end(args);
  return buffer;
}

// "Degree: v" for a value set for all faces only; otherwise one "FaceID_id(v), " item per
// single face, the all-faces value left out.
std::string FaceParamValueText(const std::map<int32_t, float>& values) {
  // With {-1: 0.5} the text is "Degree: 0.500"; with {-1: 0.5, 7: 0.25} it is "FaceID_7(0.250), ".
  // An empty map gives an empty text.
  if (values.size() == 1 && values.begin()->first == EffectParamsLog::kAllFaces) {
    return FormatCut(kLongLine, "Degree: %5.3f", static_cast<double>(values.begin()->second));
  }
  std::string text;
  for (const auto& [faceId, value] : values) {
    if (faceId == EffectParamsLog::kAllFaces) continue;
    text += FormatCut(kLongLine, "FaceID_%d(%5.3f), ", faceId, static_cast<double>(value));
  }
  return text;
}

}  // namespace

void EffectParamsLog::SetCaptureMode(bool capture) { m_bCaptureMode = capture; }

void EffectParamsLog::BeginFrame(const std::string& name) {
  m_strFrameName = name;
  m_mapInputParams.clear();
  for (auto& [code, values] : m_mapFaceParams) {
    for (auto it = values.begin(); it != values.end();) {
      // erase invalidates its iterator and returns the next one, so the loop header must not
      // advance. A code left without values keeps its entry and still gets a line.
      it = it->first == kAllFaces ? std::next(it) : values.erase(it);
    }
  }
}

void EffectParamsLog::SetFaceFeatures(const Lucernova::FaceFeatures& faces) {
  m_faceFeatures = faces;
}

void EffectParamsLog::SetInputParams(const std::map<int32_t, float>& params) {
  if (&params != &m_mapInputParams) m_mapInputParams = params;
}

void EffectParamsLog::ResetFaceParams() { m_mapFaceParams.clear(); }

void EffectParamsLog::RecordParam(int32_t code, int32_t faceId, float value) {
  // Creates the entry for a new code or face; a repeated pair overwrites the earlier value.
  m_mapFaceParams[code][faceId] = value;
}

void EffectParamsLog::Print() {
  const char* frame = m_strFrameName.c_str();
  if (m_bCaptureMode) {
    LV_LOGE(LV_TAG_SDK, "[params] start capture %s params", frame);
  } else {
    LV_LOGE(LV_TAG_SDK, "[params] start preview %s params", frame);
  }

  for (const auto& [code, value] : m_mapInputParams) {
    const std::string line = FormatCut(kShortLine, "[params] input ParamFlag: %5d, Value: %5.3f",
                                                   code, static_cast<double>(value));
    LV_LOGE(LV_TAG_SDK, "%s", line.c_str());
  }

  const std::size_t faceCount = m_faceFeatures.getFaceCount();
  for (std::size_t i = 0; i < faceCount; ++i) {
    float male = 0.0f;
    float female = 0.0f;
    m_faceFeatures.getGender(i, male, female);
    // Equal scores, including 0 and 0, read as female.
    const char* gender = male > female ? "male" : "female";
    const std::string line =
        FormatCut(kShortLine, "[params] FaceFeature ID: %d, Gender: %s, Age: %1.0f",
                              m_faceFeatures.getFaceID(i), gender,
                              static_cast<double>(m_faceFeatures.getAge(i)));
    LV_LOGE(LV_TAG_SDK, "%s", line.c_str());
  }

  for (const auto& [code, values] : m_mapFaceParams) {
    // An unnamed code gives "", which the format pads to 22 blanks, so the code column stays
    // aligned.
    const std::string name = GetEffectName(code);
    const std::string valueText = FaceParamValueText(values);
    const std::string line = FormatCut(kLongLine, "[params] %-22s ParamFlag: %5d, %s",
                                                  name.c_str(), code, valueText.c_str());
    LV_LOGE(LV_TAG_SDK, "%s", line.c_str());
  }

  if (m_bCaptureMode) {
    LV_LOGE(LV_TAG_SDK, "[params] end capture %s params", frame);
  } else {
    LV_LOGE(LV_TAG_SDK, "[params] end preview %s params", frame);
  }
}

}  // namespace LVCore
