#pragma once
// The face-analysis library's exception and its error reports: one record a failure, at
// Android priority ERROR under the tag "KelAI", with a printf-style message.

#include <cstdarg>
#include <exception>
#include <string>

namespace LVAI {

// Thrown only where a failure cannot be returned. The text is kept as given, never used as
// a format.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message);
  ~Exception() override;
  const char* what() const noexcept override;

 private:
  std::string m_strMessage;
};

// printf-style text; "Error occurred during formatting." when the format yields no
// characters or cannot be formatted (a null format included).
std::string formatLogText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatLogTextV(const char* format, va_list args);

// Formats with formatLogText and writes the text as one error record tagged "KelAI".
// Never throws.
void logError(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace LVAI
