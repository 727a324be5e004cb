#include "core/LvaiError.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

constexpr const char* kFormattingError = "Error occurred during formatting.";

// Wraps the formatter so a test can hand it an empty or non-literal format text.
std::string Format(const char* format) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-zero-length"
  return LVAI::formatLogText(format);
#pragma GCC diagnostic pop
}

TEST(LvaiFormatLogText, FormatsLikePrintfAndNamesAFailure) {
  EXPECT_EQ(LVAI::formatLogText("Un impl resize: %d", 300), "Un impl resize: 300");
  EXPECT_EQ(LVAI::formatLogText("failed rotation pixelformat(%d) : (%d) to (%d)", 770, 1, 8),
            "failed rotation pixelformat(770) : (1) to (8)");
  EXPECT_EQ(LVAI::formatLogText("model %d: %s", 74, "face3d.bin"), "model 74: face3d.bin");
  EXPECT_EQ(Format("x"), "x");
  EXPECT_EQ(Format("Invalid Shape"), "Invalid Shape");
  // No characters, no format at all.
  EXPECT_EQ(Format(""), kFormattingError);
  EXPECT_EQ(Format(nullptr), kFormattingError);
  // The text is measured first, so a long one comes out whole.
  const std::string longText(3000, 'k');
  EXPECT_EQ(LVAI::formatLogText("%s!", longText.c_str()), longText + "!");
}

TEST(LvaiFormatLogText, AnEncodingErrorGivesTheFailureTextNotALength) {
  // A wide character outside the C locale's set cannot be converted: vsnprintf returns -1.
  const wchar_t unencodable[] = {static_cast<wchar_t>(0x263A), 0};
  char probe[8];
  ASSERT_LT(std::snprintf(probe, sizeof(probe), "%ls", unencodable), 0);
  EXPECT_EQ(LVAI::formatLogText("face %ls", unencodable), kFormattingError);
}

TEST(LvaiException, KeepsItsTextUnformatted) {
  const std::string message = "Error opening given file: /data/100%s_%d/face3d.bin";
  try {
    throw LVAI::Exception(message);
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
  const LVAI::Exception copy = LVAI::Exception(message);
  EXPECT_EQ(std::string(copy.what()), message);
}

TEST(LvaiLogError, WritesOneErrorRecordTaggedKelAI) {
  lvtest::LogCapture log;
  LVAI::logError("Un impl cvtColor: %d", 1024);
  LVAI::logError("%s", "");
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const lvtest::LogEntry& entry : entries) {
    EXPECT_EQ(entry.priority, 6);
    EXPECT_EQ(entry.tag, "KelAI");
  }
  EXPECT_EQ(entries[0].text, "Un impl cvtColor: 1024");
  EXPECT_EQ(entries[1].text, kFormattingError);
}

}  // namespace
