/*
 * Supplies the behaviour a detector inherits when it does not override an operation, together with
 * the printf-style formatting behind both log-text overloads. The per-worker phases default to
 * doing nothing and the worker run to status 0, so a detector that works only on whole lists or
 * single faces need not define them.
 */
#include "face/detectors/Detector.h"

#include <cstdio>

namespace LVAI {

namespace {

template <typename... Args>
std::string FormatExact(const char* format, Args... args) {
  if (format == nullptr) return "Error occurred during formatting.";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The first pass only measures. The buffer has one extra character for the terminator written by
  // the second pass, which the final resize drops: "%d" with 42 measures 2, allocates 3 and
  // returns 2 characters.
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return "Error occurred during formatting.";
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), format, args...);
#pragma GCC diagnostic pop
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

Detector::~Detector() = default;

void Detector::detectAt(const Image& image, FaceFeaturesInternal& features, std::size_t index,
                        const OptionsInternal& options) {
  if (index < features.faces.size()) {
    detectFace(image, features.faces[index], options);
  } else {
    detect(image, features, options);
  }
}

void Detector::prepareFace(const Image&, FaceInternal&, const OptionsInternal&, int32_t) {}

void Detector::detectFaceOnWorker(const Image&, FaceInternal&, const OptionsInternal&, int32_t) {}

void Detector::finishFace(const Image&, FaceInternal&, const OptionsInternal&, int32_t) {}

int Detector::runWorker(int32_t) { return 0; }

std::string formatMessage(const char* format, int value) { return FormatExact(format, value); }

std::string formatMessage(const char* format, const char* text, int first, int second) {
  return FormatExact(format, text, first, second);
}

}  // namespace LVAI
