// The `lucernova` tool run as a child process, on photos made with the library's encoder.

#include <Lucernova/Lucernova.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/ExifPositions.h"
#include "support/NeutralResources.h"

extern char** environ;

namespace {

using Lucernova::Image;
using Lucernova::ImageCodecs;

struct RunResult {
  int exitCode;
  std::string out;
  std::string err;
};

// One environment variable set for the child (value nullptr: removed from its environment).
struct EnvSetting {
  const char* name;
  const char* value;
};

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Rgb {
  int r, g, b;
};

// Upright quadrants of the input photo.
const Rgb kTopLeft{255, 0, 0}, kTopRight{0, 255, 0}, kBottomLeft{0, 0, 255},
    kBottomRight{255, 255, 255};

class LucernovaToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "lucernova-tool-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    m_dir = buffer.data();
    m_input = m_dir + "/in.png";
    ASSERT_NO_FATAL_FAILURE(WriteQuadrantPhoto(m_input, 40, 30, 4));
  }

  // A photo of width x height with `channels` channels (3 or 4), one colour per quadrant.
  static void WriteQuadrantPhoto(const std::string& path, int width, int height, int channels) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * channels, 255);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgb c = y < height / 2 ? (x < width / 2 ? kTopLeft : kTopRight)
                                     : (x < width / 2 ? kBottomLeft : kBottomRight);
        unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * channels];
        p[0] = static_cast<unsigned char>(c.r);
        p[1] = static_cast<unsigned char>(c.g);
        p[2] = static_cast<unsigned char>(c.b);
      }
    }
    ASSERT_EQ(ImageCodecs::EncodeToFile(path.c_str(), pixels.data(), width, height, channels,
                                        ImageCodecs::kType_PNG),
              1);
  }

  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(m_dir, error);
    EXPECT_FALSE(error) << "could not remove " << m_dir << ": " << error.message();
  }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  // Runs the tool with `args` (no shell), its standard output and error going to files.
  // The child gets this process's environment with `env` applied; ANDROID_LOG_TAGS is
  // removed unless `env` sets it, so that the log filter is the default one.
  RunResult Run(const std::vector<std::string>& args,
                const std::vector<EnvSetting>& env = {}) const {
    const std::string outPath = Path("stdout.txt");
    const std::string errPath = Path("stderr.txt");
    std::vector<char*> argv;
    std::string tool = LV_TOOL_PATH;
    argv.push_back(tool.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Name and value of each variable the child gets other than from this process; a
    // later setting of a name replaces an earlier one.
    std::vector<std::pair<std::string, const char*>> settings = {{"ANDROID_LOG_TAGS", nullptr}};
    for (const EnvSetting& setting : env) {
      auto it = std::find_if(settings.begin(), settings.end(),
                             [&](const auto& s) { return s.first == setting.name; });
      if (it != settings.end())
        it->second = setting.value;
      else
        settings.emplace_back(setting.name, setting.value);
    }
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const auto& s) {
        return entry.compare(0, s.first.size() + 1, s.first + "=") == 0;
      });
      if (!replaced) entries.push_back(entry);
    }
    for (const auto& setting : settings)
      if (setting.second != nullptr) entries.push_back(setting.first + "=" + setting.second);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    RunResult result{-1, "", ""};
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
  }

  std::string m_dir;
  std::string m_input;
};

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

Rgb PixelAt(const Image& rgba, int x, int y) {
  const unsigned char* p = rgba.plane0 + y * rgba.stride0 + 4 * x;
  return {p[0], p[1], p[2]};
}

// Saturated colours survive every colour model on the way: each channel stays on its side.
void ExpectColour(const Image& rgba, int x, int y, const Rgb& expected) {
  const Rgb got = PixelAt(rgba, x, y);
  const int channels[3][2] = {{got.r, expected.r}, {got.g, expected.g}, {got.b, expected.b}};
  for (const auto& c : channels)
    EXPECT_TRUE(c[1] == 255 ? c[0] > 180 : c[0] < 80)
        << "at " << x << "," << y << ": " << got.r << " " << got.g << " " << got.b;
}

// BT.601 luma of each quadrant colour, for the GRAY results.
int Luma(const Rgb& c) { return (299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000; }

// Samples the middle of each quadrant of the result: colours stay on their side of every
// channel, and a GRAY result holds the luma of the colour within 12 levels.
void ExpectQuadrants(const Image& rgba, bool gray, const Rgb& topLeft, const Rgb& topRight,
                     const Rgb& bottomLeft, const Rgb& bottomRight) {
  const int left = rgba.width / 4, right = 3 * rgba.width / 4;
  const int top = rgba.height / 4, bottom = 3 * rgba.height / 4;
  const struct {
    int x, y;
    Rgb expected;
  } samples[] = {{left, top, topLeft},
                 {right, top, topRight},
                 {left, bottom, bottomLeft},
                 {right, bottom, bottomRight}};
  for (const auto& s : samples) {
    if (!gray) {
      ExpectColour(rgba, s.x, s.y, s.expected);
      continue;
    }
    const Rgb got = PixelAt(rgba, s.x, s.y);
    EXPECT_TRUE(got.r == got.g && got.g == got.b) << got.r << " " << got.g << " " << got.b;
    EXPECT_NEAR(got.r, Luma(s.expected), 12) << "at " << s.x << "," << s.y;
  }
}

const char* const kFormatNames[] = {"GRAY", "RGBA", "BGRA", "BGR",  "RGB",  "NV12",    "NV21",
                                    "I420", "YV12", "I422", "YUY2", "P010", "BGR10A2", "RGB10A2"};

// Geometry comes before the format, so every format takes every orientation and size, odd
// sides included.
TEST_F(LucernovaToolTest, ConvertTurnsAndScalesThroughEveryFormat) {
  ASSERT_GT(std::size(kFormatNames), 0u);
  for (const char* name : kFormatNames) {
    for (const char* size : {"24x32", "25x31"}) {
      SCOPED_TRACE(std::string(name) + " " + size);
      const std::string out = Path(std::string("turned-") + name + "-" + size + ".png");
      const RunResult run =
          Run({"convert", m_input, out, "--format", name, "--orientation", "6", "--size", size});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const Image result = ImageCodecs::DecodeFromFile(out.c_str());
      ASSERT_FALSE(result.empty());
      EXPECT_EQ(result.width, size[1] == '4' ? 24 : 25);
      EXPECT_EQ(result.height, size[1] == '4' ? 32 : 31);
      ExpectQuadrants(result, std::string(name) == "GRAY", kTopRight, kBottomRight, kTopLeft,
                      kBottomLeft);
    }
  }
}

// The sample photo's shape (512 x 512, three channels) through the combinations that used
// to fail: the 10-bit formats turned and scaled at once, and YUY2 flipped and turned by a
// quarter (through the I422 planes).
TEST_F(LucernovaToolTest, ConvertOfASampleSizedPhotoTurnsAndScalesThroughHardFormats) {
  const std::string input = Path("sample.png");
  ASSERT_NO_FATAL_FAILURE(WriteQuadrantPhoto(input, 512, 512, 3));
  struct Case {
    const char* format;
    const char* orientation;
    const char* size;  // nullptr: not scaled
    int width, height;
    Rgb topLeft, topRight, bottomLeft, bottomRight;
  };
  const Case cases[] = {
      {"BGR10A2", "6", "200x300", 200, 300, kTopRight, kBottomRight, kTopLeft, kBottomLeft},
      {"RGB10A2", "6", "200x300", 200, 300, kTopRight, kBottomRight, kTopLeft, kBottomLeft},
      {"YUY2", "5", nullptr, 512, 512, kTopLeft, kBottomLeft, kTopRight, kBottomRight},
      {"YUY2", "7", "301x199", 301, 199, kBottomRight, kTopRight, kBottomLeft, kTopLeft},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " orientation " + c.orientation + " size " +
                 (c.size == nullptr ? "kept" : c.size));
    const std::string out = Path(std::string("sample-") + c.format + "-" + c.orientation + ".jpg");
    std::vector<std::string> args = {"convert", input,           out,          "--format",
                                     c.format,  "--orientation", c.orientation};
    if (c.size != nullptr) {
      args.push_back("--size");
      args.push_back(c.size);
    }
    const RunResult run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Image result = ImageCodecs::DecodeFromFile(out.c_str());
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.width, c.width);
    EXPECT_EQ(result.height, c.height);
    ExpectQuadrants(result, false, c.topLeft, c.topRight, c.bottomLeft, c.bottomRight);
  }
}

// Orientations 5 and 7 flip and turn by a quarter; YUY2 goes through the I422 planes.
TEST_F(LucernovaToolTest, ConvertToYuy2WithAFlippingQuarterTurn) {
  struct Case {
    const char* orientation;
    Rgb topLeft, topRight, bottomLeft, bottomRight;
  };
  // 5 stores the picture transposed; 7 transposed across the other diagonal.
  const Case cases[] = {{"5", kTopLeft, kBottomLeft, kTopRight, kBottomRight},
                        {"7", kBottomRight, kTopRight, kBottomLeft, kTopLeft}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string out = Path(std::string("yuy2-") + c.orientation + ".png");
    const RunResult run =
        Run({"convert", m_input, out, "--format", "YUY2", "--orientation", c.orientation});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Image result = ImageCodecs::DecodeFromFile(out.c_str());
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.width, 30);
    EXPECT_EQ(result.height, 40);
    ExpectQuadrants(result, false, c.topLeft, c.topRight, c.bottomLeft, c.bottomRight);
  }
}

TEST_F(LucernovaToolTest, ConvertTurnsAndScalesThroughNv21) {
  const std::string out = Path("out.png");
  const RunResult run =
      Run({"convert", m_input, out, "--format", "NV21", "--orientation", "6", "--size", "24x32"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Image result = ImageCodecs::DecodeFromFile(out.c_str());
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.width, 24);
  EXPECT_EQ(result.height, 32);
  // Orientation 6 stores the picture a quarter turn counterclockwise: the upright top-right
  // quadrant comes to the top left.
  ExpectColour(result, 6, 8, kTopRight);
  ExpectColour(result, 18, 8, kBottomRight);
  ExpectColour(result, 6, 24, kTopLeft);
  ExpectColour(result, 18, 24, kBottomLeft);
}

TEST_F(LucernovaToolTest, ConvertAcceptsEveryFormatName) {
  const char* const names[] = {"GRAY", "RGBA", "BGRA", "BGR",  "RGB",  "NV12",    "NV21",
                               "I420", "YV12", "I422", "YUY2", "P010", "BGR10A2", "rgb10a2"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string out = Path(std::string("out-") + name + ".png");
    const RunResult run = Run({"convert", m_input, out, "--format", name});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Image result = ImageCodecs::DecodeFromFile(out.c_str());
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.width, 40);
    EXPECT_EQ(result.height, 30);
    if (std::string(name) == "GRAY") {
      const Rgb p = PixelAt(result, 30, 22);
      EXPECT_TRUE(p.r == p.g && p.g == p.b) << p.r << " " << p.g << " " << p.b;
      continue;
    }
    ExpectColour(result, 8, 6, kTopLeft);
    ExpectColour(result, 30, 6, kTopRight);
    ExpectColour(result, 8, 22, kBottomLeft);
    ExpectColour(result, 30, 22, kBottomRight);
  }
}

TEST_F(LucernovaToolTest, ConvertWritesTheTypeOfTheOutputExtension) {
  for (const char* name : {"out.bmp", "out.jpg", "out.JPEG", "out.png"}) {
    SCOPED_TRACE(name);
    const std::string out = Path(name);
    const RunResult run = Run({"convert", m_input, out, "--orientation", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ifstream file(out, std::ios::binary);
    char magic[2] = {0, 0};
    file.read(magic, 2);
    const std::string ext = std::string(name).substr(4);
    if (ext == "bmp") {
      EXPECT_EQ(std::string(magic, 2), "BM");
    } else if (ext == "png") {
      EXPECT_EQ(static_cast<unsigned char>(magic[0]), 0x89);
    } else {
      EXPECT_EQ(static_cast<unsigned char>(magic[0]), 0xFF);
      EXPECT_EQ(static_cast<unsigned char>(magic[1]), 0xD8);
    }
    const Image result = ImageCodecs::DecodeFromFile(out.c_str());
    ASSERT_FALSE(result.empty());
    ExpectColour(result, 8, 6, kBottomRight);  // turned half way round
  }
}

TEST_F(LucernovaToolTest, ConvertReportsBadInputWithAMessageAndAFailingExit) {
  std::ofstream(Path("notes.png")) << "not an image at all";
  // A pipe with no writer: opening it to read would wait for one.
  ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> extra;  // after "convert"
    int exitCode;
    std::string message;
  };
  const std::string out = Path("never.png");
  const std::vector<Case> cases = {
      {{Path("missing.png"), out}, 1, "cannot open"},
      {{Path("notes.png"), out}, 1, "cannot decode"},
      {{m_dir, out}, 1, "cannot open '" + m_dir + "': not a regular file"},
      {{Path("pipe.png"), out}, 1, "cannot open '" + Path("pipe.png") + "': not a regular file"},
      {{m_input, out, "--format", "XYZ"}, 2, "unknown format 'XYZ'"},
      {{m_input}, 2, "needs IN and OUT"},
      {{m_input, out, "extra"}, 2, "unexpected argument 'extra'"},
      {{m_input, out, "--size", "0x5"}, 2, "size '0x5'"},
      {{m_input, out, "--size", "12x"}, 2, "size '12x'"},
      {{m_input, out, "--size", "-3x4"}, 2, "size '-3x4'"},
      {{m_input, out, "--size", "99999x4"}, 2, "size '99999x4'"},
      {{m_input, out, "--orientation", "9"}, 2, "orientation '9'"},
      {{m_input, out, "--orientation", "6x"}, 2, "orientation '6x'"},
      {{m_input, out, "--orientation"}, 2, "needs a value"},
      {{m_input, out, "--bogus", "1"}, 2, "unknown option --bogus"},
      {{m_input, Path("never.gif")}, 2, "cannot tell the type"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(c.message);
    const RunResult run = Run(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(out));
  }
}

TEST_F(LucernovaToolTest, VersionStillPrints) {
  EXPECT_EQ(Run({"version"}).exitCode, 0);
  EXPECT_EQ(Run({"no-such-command"}).exitCode, 2);
}

// --help and -h anywhere among a command's arguments print that command's usage on standard
// output and exit 0; at the top they print the usage of every command.
TEST_F(LucernovaToolTest, EveryCommandPrintsItsUsageForHelp) {
  const std::string kBeautifyFirstLine =
      "usage: lucernova beautify IN OUT [--resources DIR] [--effects FILE] [--set NAME=VALUE]... "
      "[--list]\n";
  struct Case {
    std::vector<std::string> args;
    std::string usage;  // the first line printed
  };
  const std::vector<Case> cases = {
      {{"version", "--help"}, "usage: lucernova version\n"},
      {{"version", "-h"}, "usage: lucernova version\n"},
      {{"convert", "--help"}, "usage: lucernova convert IN OUT "},
      {{"convert", m_input, Path("o.png"), "-h"}, "usage: lucernova convert IN OUT "},
      {{"beautify", "--help"}, kBeautifyFirstLine},
      {{"beautify", "-h"}, kBeautifyFirstLine},
      {{"beautify", "--list", "--help"}, kBeautifyFirstLine},
      {{"beautify", m_input, Path("o.png"), "--resources", "--help"},
       kBeautifyFirstLine},
      {{"--help"}, "usage: lucernova <command>\n"},
      {{"-h"}, "usage: lucernova <command>\n"},
      {{"help"}, "usage: lucernova <command>\n"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.compare(0, c.usage.size(), c.usage), 0) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(Exists(Path("o.png")));
  }
}

bool IsVersionLine(const std::string& text) {
  // "YYYY-MM-DDTHH:MM:SS\n"
  const std::string shape = "dddd-dd-ddTdd:dd:dd\n";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                    : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

// Standard error shows the library's log lines as ANDROID_LOG_TAGS lets them through; by
// default only errors, so `version` prints the version and nothing else. The start-up
// lines are an info line of the tag Basic and a warning of the tag LucernovaStartup.
TEST_F(LucernovaToolTest, VersionPrintsOnlyTheVersionUnlessTheLogTagsAskForMore) {
  struct Case {
    const char* tags;  // nullptr: unset
    bool basicInfo;
    bool startupWarning;
  };
  const Case cases[] = {
      {nullptr, false, false},      {"*:e", false, false},        {"*:v", true, true},
      {"*:w", false, true},         {"Basic:i *:e", true, false}, {"*:s", false, false},
      {"Basic:s *:v", false, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ANDROID_LOG_TAGS=") + (c.tags == nullptr ? "(unset)" : c.tags));
    const RunResult run = Run({"version"}, {{"ANDROID_LOG_TAGS", c.tags}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(IsVersionLine(run.out)) << "'" << run.out << "'";
    EXPECT_EQ(run.err.find("I Basic: ") != std::string::npos, c.basicInfo) << run.err;
    EXPECT_EQ(run.err.find("W LucernovaStartup: ") != std::string::npos, c.startupWarning)
        << run.err;
    if (!c.basicInfo && !c.startupWarning) {
      EXPECT_EQ(run.err, "");
    }
  }
}

// A gray photo holding every level twice: gray has neutral chroma, so the NV21 round trip
// of the capture keeps it within the renderer's tolerance.
TEST_F(LucernovaToolTest, BeautifyKeepsAGrayPhotoOfEveryLevel) {
  const int width = 32, height = 16;
  std::vector<unsigned char> levels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<unsigned char>(i % 256);
  const std::string input = Path("gray.png");
  ASSERT_EQ(ImageCodecs::EncodeToFile(input.c_str(), levels.data(), width, height, 1,
                                      ImageCodecs::kType_PNG),
            1);
  const std::string resources = LV_RESOURCES_DIR;
  const std::vector<std::vector<std::string>> runs = {
      {"beautify", input, Path("gray-out.png")},
      {"beautify", input, Path("gray-out.bmp"), "--resources", resources},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[2]);
    const RunResult run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // No face on a grey ramp: the count comes first.
    EXPECT_EQ(run.out, "faces 0\ncapture result 0\n");
    const Image result = ImageCodecs::DecodeFromFile(args[2].c_str());
    ASSERT_FALSE(result.empty());
    ASSERT_EQ(result.width, width);
    ASSERT_EQ(result.height, height);
    int worst = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgb got = PixelAt(result, x, y);
        const int level = levels[static_cast<size_t>(y) * width + x];
        worst = std::max(
            {worst, std::abs(got.r - level), std::abs(got.g - level), std::abs(got.b - level)});
      }
    }
    EXPECT_LE(worst, 2);
  }
}

// The capture renders colour only; the photo's alpha comes back into the result as it was.
TEST_F(LucernovaToolTest, BeautifyKeepsTheAlphaOfThePhoto) {
  const int width = 24, height = 16;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size() / 4; ++i) {
    pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = 128;
    pixels[4 * i + 3] = static_cast<unsigned char>(i * 7 % 256);
  }
  const std::string input = Path("alpha.png");
  ASSERT_EQ(ImageCodecs::EncodeToFile(input.c_str(), pixels.data(), width, height, 4,
                                      ImageCodecs::kType_PNG),
            1);
  const std::string out = Path("alpha-out.png");
  const RunResult run = Run({"beautify", input, out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Image result = ImageCodecs::DecodeFromFile(out.c_str());
  ASSERT_FALSE(result.empty());
  ASSERT_EQ(result.format, Image::kImageFormat_RGBA);
  ASSERT_EQ(result.width, width);
  ASSERT_EQ(result.height, height);
  int alphaMismatches = 0, worstColour = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = result.plane0 + y * result.stride0 + 4 * x;
      const size_t i = static_cast<size_t>(y) * width + x;
      if (p[3] != pixels[4 * i + 3]) ++alphaMismatches;
      worstColour = std::max({worstColour, std::abs(p[0] - 128), std::abs(p[1] - 128),
                              std::abs(p[2] - 128)});
    }
  }
  EXPECT_EQ(alphaMismatches, 0);
  EXPECT_LE(worstColour, 2);
}

// A resources folder the capture cannot use, or an output it cannot write, is found before
// anything renders (nothing is printed on standard output) and named in the message.
TEST_F(LucernovaToolTest, BeautifyNamesTheResourcesOrOutputItCannotUse) {
  namespace fs = std::filesystem;
  const fs::path shipped = LV_RESOURCES_DIR;
  const std::string empty = Path("empty");
  fs::create_directory(empty);
  const std::string noEffect = Path("no-effect");
  fs::create_directory(noEffect);
  fs::copy_file(shipped / "lucernova_param.json", fs::path(noEffect) / "lucernova_param.json");
  // A copy of the shipped folder whose parameter file names an effect file it lacks.
  const std::string otherEffect = Path("other-effect");
  fs::copy(shipped, otherEffect, fs::copy_options::recursive);
  std::ofstream(fs::path(otherEffect) / "lucernova_param.json")
      << R"({"CaptureDefaultEffectPath": "render/Effect/mine.json"})";
  // The parameter file is there but does not parse: the renderer refuses it.
  const std::string broken = Path("broken");
  fs::copy(shipped, broken, fs::copy_options::recursive);
  std::ofstream(fs::path(broken) / "lucernova_param.json") << "{ not json";
  std::ofstream(Path("notes.txt")) << "a file, not a folder";
  fs::create_directory(Path("folder.png"));

  struct Case {
    std::string resources;
    std::string out;
    std::vector<std::string> messages;
  };
  const std::string out = Path("never.png");
  const std::vector<Case> cases = {
      {empty, out, {"resources directory '" + empty + "'", "'lucernova_param.json'"}},
      {noEffect,
       out,
       {"resources directory '" + noEffect + "'",
        "'render/Effect/configuration_capture_classical.json'"}},
      {otherEffect,
       out,
       {"resources directory '" + otherEffect + "'", "'render/Effect/mine.json'"}},
      {broken,
       out,
       {"the renderer did not initialise with the resources in '" + broken + "'",
        "'lucernova_param.json'"}},
      {LV_RESOURCES_DIR,
       Path("missing/out.png"),
       {"cannot write '" + Path("missing/out.png") + "': folder '" + Path("missing") +
        "' not found"}},
      {LV_RESOURCES_DIR,
       Path("notes.txt/out.png"),
       {"'" + Path("notes.txt") + "' is not a folder"}},
      {LV_RESOURCES_DIR,
       Path("folder.png"),
       {"cannot write '" + Path("folder.png") + "': it is a folder"}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources + " -> " + c.out);
    const RunResult run = Run({"beautify", m_input, c.out, "--resources", c.resources});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "");
    for (const std::string& message : c.messages) {
      EXPECT_NE(run.err.find("lucernova beautify: "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
    }
    EXPECT_FALSE(Exists(out));
  }
}

// A models folder that is not there ends the run before the renderer starts, naming it;
// nothing is written and no scratch folder is left behind.
TEST_F(LucernovaToolTest, BeautifyNamesAModelsFolderItCannotUse) {
  std::ofstream(Path("notes.txt")) << "a file, not a folder";
  const std::vector<std::string> folders = {Path("missing"), Path("notes.txt")};
  ASSERT_FALSE(folders.empty());
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    const RunResult run = Run({"beautify", m_input, Path("out.png"), "--models", folder},
                              {{"TMPDIR", m_dir.c_str()}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("models directory '" + folder + "' not found"), std::string::npos)
        << run.err;
    EXPECT_FALSE(Exists(Path("out.png")));
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
      EXPECT_EQ(entry.path().filename().string().rfind("lucernova-resources-", 0),
                std::string::npos);
    }
  }
}

TEST_F(LucernovaToolTest, BeautifyReportsBadInputWithAMessageAndAFailingExit) {
  std::ofstream(Path("notes.png")) << "not an image at all";
  // A pipe with no writer: opening it to read would wait for one.
  ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> extra;  // after "beautify"
    int exitCode;
    std::string message;
  };
  const std::string out = Path("never.png");
  const std::vector<Case> cases = {
      {{Path("missing.png"), out}, 1, "cannot open '" + Path("missing.png") + "'"},
      {{Path("notes.png"), out}, 1, "cannot decode"},
      {{m_dir, out}, 1, "cannot open '" + m_dir + "': not a regular file"},
      {{Path("pipe.png"), out}, 1, "cannot open '" + Path("pipe.png") + "': not a regular file"},
      {{m_input, out, "--resources", Path("no-such-dir")},
       1,
       "resources directory '" + Path("no-such-dir") + "' not found"},
      {{m_input}, 2, "needs IN and OUT"},
      {{m_input, out, "extra"}, 2, "unexpected argument 'extra'"},
      {{m_input, out, "--resources"}, 2, "option --resources needs a value"},
      {{m_input, out, "--bogus", "1"}, 2, "unknown option --bogus"},
      {{m_input, Path("never.gif")}, 2, "cannot tell the type"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    std::vector<std::string> args = {"beautify"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(c.message);
    const RunResult run = Run(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find("lucernova beautify: " + c.message), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(out));
  }
}

// A small effect file of our own: one packet naming one configuration with a sharpening
// cell driven by parameter 9, so these tests do not hang on the shipped strengths.
struct EffectFiles {
  std::string packet;
  std::string configuration;
};

EffectFiles WriteSharpnessEffect(const std::string& dir, const std::string& stem) {
  EffectFiles files{dir + "/" + stem + ".json", dir + "/" + stem + "_effects.json"};
  std::ofstream(files.packet) << R"({"Type": "Effect", "Lucernova": [
      {"Index": 0, "Mode": "Capture", "ConfigurePath": ")"
                              << stem << R"(_effects.json"}]})";
  std::ofstream(files.configuration) << R"({"Effects": [{"EffectName": "Sharpness",
      "Radius": 1.0, "Threshold": 0, "Count": 60, "ScaleFactor": 1.0,
      "DegreeParam": {"ParamFlag": 9, "Default": 0.5}}]})";
  return files;
}

// "NAME NUMBER VALUE" lines.
bool IsListing(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, rest;
    long number = -1;
    double value = -1;
    if (!(fields >> name >> number >> value) || (fields >> rest) || number < 0 || value < 0)
      return false;
  }
  return true;
}

// --list prints what the loaded effects take, after every --set, without rendering or
// writing OUT; a flag goes by its name (any case) or its number, and the last setting wins.
TEST_F(LucernovaToolTest, BeautifyListsTheParametersOfTheLoadedEffectsAfterTheSettings) {
  const EffectFiles effect = WriteSharpnessEffect(m_dir, "sharp");
  const std::string out = Path("never.png");
  struct Case {
    std::vector<std::string> extra;  // after "beautify"
    std::string listing;
  };
  const std::vector<Case> cases = {
      {{"--list", "--effects", effect.packet}, "Sharpness 9 0.5\n"},
      {{m_input, out, "--effects", effect.packet, "--list"}, "Sharpness 9 0.5\n"},
      {{"--effects", effect.packet, "--set", "Sharpness=0.25", "--list"}, "Sharpness 9 0.25\n"},
      {{"--list", "--set", "sharpness=0.75", "--effects", effect.packet}, "Sharpness 9 0.75\n"},
      {{"--list", "--effects", effect.packet, "--set", "9=1", "--set", "9=0.125"},
       "Sharpness 9 0.125\n"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    std::vector<std::string> args = {"beautify"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string line;
    for (const std::string& a : c.extra) line += " " + a;
    SCOPED_TRACE(line);
    const RunResult run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.listing);
    EXPECT_FALSE(Exists(out));
  }
  // The shipped default lists in the same form, and a value set shows in it.
  const RunResult shipped = Run({"beautify", "--list", "--set", "Sharpness=0.375"});
  EXPECT_EQ(shipped.exitCode, 0) << shipped.err;
  EXPECT_TRUE(IsListing(shipped.out)) << shipped.out;
  EXPECT_NE(shipped.out.find("Sharpness 9 0.375\n"), std::string::npos) << shipped.out;
}

// The parameter numbers a shipped capture configuration drives: every "ParamFlag" of the
// configuration files its packet names for the capture.
std::vector<long> ShippedCaptureFlags() {
  const std::string folder = std::string(LV_RESOURCES_DIR) + "/render/Effect/";
  const std::string packet = ReadText(folder + "configuration_capture_classical.json");
  std::vector<long> flags;
  const std::string pathKey = "\"ConfigurePath\"";
  for (size_t at = packet.find(pathKey); at != std::string::npos;
       at = packet.find(pathKey, at + 1)) {
    const size_t open = packet.find('"', packet.find(':', at) + 1);
    const size_t close = packet.find('"', open + 1);
    const std::string configuration = ReadText(folder + packet.substr(open + 1, close - open - 1));
    const std::string flagKey = "\"ParamFlag\"";
    for (size_t f = configuration.find(flagKey); f != std::string::npos;
         f = configuration.find(flagKey, f + 1)) {
      flags.push_back(std::strtol(configuration.c_str() + configuration.find(':', f) + 1,
                                  nullptr, 10));
    }
  }
  std::sort(flags.begin(), flags.end());
  flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
  return flags;
}

// On the shipped default, --list names every flag its cells drive, and --set changes each.
TEST_F(LucernovaToolTest, BeautifyListsEveryFlagOfTheShippedCaptureAndSetsEach) {
  const std::vector<long> flags = ShippedCaptureFlags();
  ASSERT_FALSE(flags.empty());
  const RunResult listed = Run({"beautify", "--list"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  ASSERT_TRUE(IsListing(listed.out)) << listed.out;
  std::istringstream lines(listed.out);
  std::vector<std::pair<std::string, long>> rows;
  std::string name;
  long number = 0;
  double value = 0;
  while (lines >> name >> number >> value) rows.emplace_back(name, number);
  for (long flag : flags) {
    SCOPED_TRACE("flag " + std::to_string(flag));
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const auto& r) { return r.second == flag; });
    ASSERT_NE(row, rows.end()) << listed.out;
    const std::string expected = row->first + " " + std::to_string(flag) + " 0.0625\n";
    const RunResult set = Run({"beautify", "--list", "--set", row->first + "=0.0625"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(set.out.find(expected), std::string::npos) << set.out;
  }
}

// Mean absolute difference of the RGB channels of two decoded photos of one size.
double MeanDifference(const Image& a, const Image& b) {
  double sum = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const Rgb p = PixelAt(a, x, y), q = PixelAt(b, x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  }
  return sum / (3.0 * a.width * a.height);
}

// The values reach the capture: sharpening at 0 leaves the photo as the NV21 round trip
// does, and at 1 it changes the edges of a textured photo, more than at 0.5.
TEST_F(LucernovaToolTest, BeautifySetsTheStrengthTheCaptureRendersWith) {
  const int width = 48, height = 32;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Gray stripes with a soft ramp: edges to sharpen, no chroma to lose.
      const unsigned char level = static_cast<unsigned char>(((x / 3 + y / 5) % 2) ? 170 : 80);
      for (int c = 0; c < 3; ++c) pixels[(static_cast<size_t>(y) * width + x) * 3 + c] = level;
    }
  }
  const std::string input = Path("stripes.png");
  ASSERT_EQ(ImageCodecs::EncodeToFile(input.c_str(), pixels.data(), width, height, 3,
                                      ImageCodecs::kType_PNG),
            1);
  const EffectFiles effect = WriteSharpnessEffect(m_dir, "sharp");
  const Image original = ImageCodecs::DecodeFromFile(input.c_str());
  ASSERT_FALSE(original.empty());
  double change[3] = {0, 0, 0};
  const char* const strengths[3] = {"0", "0.5", "1"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(strengths[i]);
    const std::string out = Path(std::string("sharp-") + strengths[i] + ".png");
    const RunResult run = Run({"beautify", input, out, "--effects", effect.packet, "--set",
                               std::string("Sharpness=") + strengths[i]});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Image result = ImageCodecs::DecodeFromFile(out.c_str());
    ASSERT_FALSE(result.empty());
    ASSERT_EQ(result.width, width);
    ASSERT_EQ(result.height, height);
    change[i] = MeanDifference(result, original);
  }
  EXPECT_LE(change[0], 1.0);
  EXPECT_GT(change[2], change[0] + 2.0);
  EXPECT_GT(change[2], change[1]);
}

// A setting the tool cannot hand on is a usage error naming it; nothing renders.
TEST_F(LucernovaToolTest, BeautifyRefusesASettingItCannotHandOn) {
  const std::string out = Path("never.png");
  struct Case {
    std::string setting;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Bogus=0.5", "unknown parameter 'Bogus'"},
      {"99999=0.5", "unknown parameter '99999'"},
      {"3=0.5", "unknown parameter '3'"},  // a code without a name
      {"-1=0.5", "unknown parameter '-1'"},
      {"=0.5", "unknown parameter ''"},
      {"FaceRetouch", "'FaceRetouch' is not NAME=VALUE"},
      {"FaceRetouch=1.5", "value '1.5' of FaceRetouch is not a number in 0..1"},
      {"FaceRetouch=-0.1", "value '-0.1' of FaceRetouch is not a number in 0..1"},
      {"1=2", "value '2' of FaceRetouch is not a number in 0..1"},
      {"FaceRetouch=", "value '' of FaceRetouch"},
      {"FaceRetouch=half", "value 'half' of FaceRetouch"},
      {"FaceRetouch=0.5x", "value '0.5x' of FaceRetouch"},
      {"FaceRetouch=nan", "value 'nan' of FaceRetouch"},
      {"FaceRetouch=inf", "value 'inf' of FaceRetouch"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const RunResult run = Run({"beautify", m_input, out, "--set", c.setting});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("lucernova beautify: " + c.message), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(out));
  }
  const RunResult noValue = Run({"beautify", m_input, out, "--set"});
  EXPECT_EQ(noValue.exitCode, 2);
  EXPECT_NE(noValue.err.find("option --set needs a value"), std::string::npos) << noValue.err;
}

// An effect file the capture cannot use ends the run with the file named and the reason,
// before anything renders; OUT is not written.
TEST_F(LucernovaToolTest, BeautifyNamesTheEffectFileItCannotLoad) {
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(Path(name)) << text;
    return Path(name);
  };
  const std::string packetOf =
      R"({"Type": "Effect", "Lucernova": [{"Index": 0, "ConfigurePath": ")";
  const std::string notJson = write("notjson.json", "{ \"Type\": ");
  const std::string unknown = write("unknown.json", packetOf + R"(unknown_effects.json"}]})");
  write("unknown_effects.json", R"({"Effects": [{"EffectName": "NoSuchCell"}]})");
  const std::string lostConfiguration =
      write("lost.json", packetOf + R"(lost_effects.json"}]})");
  const std::string noEffects = write("noeffects.json", packetOf + R"(noeffects_list.json"}]})");
  write("noeffects_list.json", R"({"Cells": []})");
  const std::string emptyEffects = write("empty.json", packetOf + R"(empty_list.json"}]})");
  write("empty_list.json", R"({"Effects": []})");
  const std::string noName = write("noname.json", packetOf + R"(noname_list.json"}]})");
  write("noname_list.json", R"({"Effects": [{"Type": "Simple"}]})");
  const std::string otherType = write("other.json", R"({"Type": "Makeup", "Lucernova": []})");
  const std::string bare = write("bare.json", R"({"Effects": [{"EffectName": "NONE"}]})");
  const std::string previewOnly = write(
      "preview.json",
      R"({"Type": "Effect", "Lucernova": [{"Index": 0, "Mode": "Preview",)"
      R"( "ConfigurePath": "empty_list.json"}]})");
  // Blemish items the capture does not take: for the preview only, or without an index.
  const std::string previewBlemish = write(
      "preview_blemish.json",
      R"({"Type": "Effect", "Lucernova": [{"Index": 0, "Mode": "Preview",)"
      R"( "ManualSpotless": {"Enable": true}}]})");
  const std::string unplacedBlemish =
      write("unplaced_blemish.json",
            R"({"Type": "Effect", "Lucernova": [{"ManualSpotless": {"Enable": true}}]})");
  const std::string bareItem =
      write("bare_item.json", R"({"Type": "Effect", "Lucernova": [{"Index": 0}]})");
  const std::string category = write(
      "category.json",
      R"({"Type": "EffectCategory", "Lucernova": [{"Index": 20, "ConfigurePath": "gone.json"}]})");
  ASSERT_EQ(mkfifo(Path("pipe.json").c_str(), 0600), 0);

  struct Case {
    std::string file;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {Path("missing.json"), {"cannot open '" + Path("missing.json") + "'", "No such file"}},
      {notJson, {"'" + notJson + "' is not JSON", "parse error"}},
      {unknown, {"names effect cells the library does not know: NoSuchCell"}},
      {lostConfiguration, {"cannot open '" + Path("lost_effects.json") + "'"}},
      {noEffects, {"'" + Path("noeffects_list.json") + "' has no \"Effects\" list"}},
      {emptyEffects, {"'" + Path("empty_list.json") + "' lists no effect cell"}},
      {noName, {"entry 0 of \"Effects\" in '" + Path("noname_list.json") +
                "' has no \"EffectName\""}},
      {otherType, {"'" + otherType + "' is neither an effect packet"}},
      {bare, {"'" + bare + "' is neither an effect packet"}},
      {previewOnly, {"'" + previewOnly + "' names no effect configuration for a still capture"}},
      {previewBlemish,
       {"'" + previewBlemish + "' names no effect configuration for a still capture"}},
      {unplacedBlemish,
       {"'" + unplacedBlemish + "' names no effect configuration for a still capture"}},
      {bareItem, {"'" + bareItem + "' names no effect configuration for a still capture"}},
      {category, {"cannot open '" + Path("gone.json") + "'"}},
      {Path("pipe.json"), {"'" + Path("pipe.json") + "': not a regular file"}},
  };
  ASSERT_FALSE(cases.empty());
  const std::string out = Path("never.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (const bool list : {false, true}) {
      std::vector<std::string> args = {"beautify", m_input, out, "--effects", c.file};
      if (list) args.push_back("--list");
      const RunResult run = Run(args);
      EXPECT_EQ(run.exitCode, 1) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("lucernova beautify: effect file '" + c.file + "': "),
                std::string::npos)
          << run.err;
      for (const std::string& message : c.messages) {
        EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
      }
      EXPECT_FALSE(Exists(out));
    }
  }
  // A relative name is read from the working folder, and its configuration beside it.
  const EffectFiles effect = WriteSharpnessEffect(m_dir, "relative");
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(m_dir);
  const RunResult relative = Run({"beautify", "--list", "--effects", "relative.json"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(relative.exitCode, 0) << relative.err;
  EXPECT_EQ(relative.out, "Sharpness 9 0.5\n");
  EXPECT_TRUE(Exists(effect.configuration));
}

// A JPEG with an Exif segment after its start-of-image marker holding only the orientation
// tag, little-endian.
std::vector<unsigned char> WithOrientationTag(const std::vector<unsigned char>& jpeg, int code) {
  const unsigned char exif[] = {
      0xFF, 0xE1, 0x00, 0x22,                          // APP1, length 34
      'E',  'x',  'i',  'f',  0,    0,                 // identifier
      'I',  'I',  42,   0,    8,    0,    0,    0,     // TIFF header, IFD0 at 8
      1,    0,                                         // one entry
      0x12, 0x01, 3,    0,    1,    0,    0,    0,     // orientation, SHORT, one value
      static_cast<unsigned char>(code), 0, 0, 0,       // the value
      0,    0,    0,    0};                            // no next IFD
  std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), std::begin(exif), std::end(exif));
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

using lvtest::StoredPosition;

// A phone photo: the pixels stored turned, the Exif tag saying how. The capture gets the
// frame as stored with its orientation, and OUT comes out upright with no tag; --orientation
// takes the place of the tag, and 1 keeps the photo as stored.
TEST_F(LucernovaToolTest, BeautifyWritesAPhotoStoredWithAnOrientationUpright) {
  const int wu = 30, hu = 40;  // the upright picture, portrait
  struct Case {
    int tag;          // 0: no Exif segment
    const char* option;  // --orientation, or nullptr
    int stored;       // how the pixels are stored
    bool upright;     // OUT is the upright picture, else the pixels as stored
  };
  const Case cases[] = {
      {6, nullptr, 6, true}, {8, nullptr, 8, true}, {3, nullptr, 3, true},
      {5, nullptr, 5, true}, {6, "1", 6, false},    {0, "6", 6, true},
      {8, "6", 6, true},     {1, nullptr, 1, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE("tag " + std::to_string(c.tag) + " option " +
                 (c.option == nullptr ? "none" : c.option));
    const bool swaps = c.stored >= 5;
    const int ws = swaps ? hu : wu, hs = swaps ? wu : hu;
    std::vector<unsigned char> stored(static_cast<size_t>(ws) * hs * 3);
    for (int y = 0; y < hu; ++y) {
      for (int x = 0; x < wu; ++x) {
        const Rgb colour = y < hu / 2 ? (x < wu / 2 ? kTopLeft : kTopRight)
                                      : (x < wu / 2 ? kBottomLeft : kBottomRight);
        const std::pair<int, int> at = StoredPosition(c.stored, x, y, wu, hu);
        unsigned char* p = &stored[(static_cast<size_t>(at.second) * ws + at.first) * 3];
        p[0] = static_cast<unsigned char>(colour.r);
        p[1] = static_cast<unsigned char>(colour.g);
        p[2] = static_cast<unsigned char>(colour.b);
      }
    }
    unsigned long size = 0;
    unsigned char* encoded = ImageCodecs::EncodeToBuffer(stored.data(), ws, hs, size, 3,
                                                         ImageCodecs::kType_JPEG);
    ASSERT_NE(encoded, nullptr);
    std::vector<unsigned char> jpeg(encoded, encoded + size);
    ImageCodecs::ReleaseBuffer(encoded);
    if (c.tag != 0) jpeg = WithOrientationTag(jpeg, c.tag);
    const std::string input = Path("phone.jpg");
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));

    for (const char* outName : {"phone-out.png", "phone-out.jpg"}) {
      SCOPED_TRACE(outName);
      const std::string out = Path(outName);
      std::vector<std::string> args = {"beautify", input, out};
      if (c.option != nullptr) args.insert(args.end(), {"--orientation", c.option});
      const RunResult run = Run(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const Image result = ImageCodecs::DecodeFromFile(out.c_str());
      ASSERT_FALSE(result.empty());
      if (c.upright) {
        ASSERT_EQ(result.width, wu);
        ASSERT_EQ(result.height, hu);
        ExpectQuadrants(result, false, kTopLeft, kTopRight, kBottomLeft, kBottomRight);
      } else {
        ASSERT_EQ(result.width, ws);
        ASSERT_EQ(result.height, hs);
        // Each quadrant as the stored pixels hold it, read from the middle of that quadrant.
        auto storedAt = [&](int x, int y) {
          const unsigned char* p = &stored[(static_cast<size_t>(y) * ws + x) * 3];
          return Rgb{p[0], p[1], p[2]};
        };
        ExpectQuadrants(result, false, storedAt(ws / 4, hs / 4), storedAt(3 * ws / 4, hs / 4),
                        storedAt(ws / 4, 3 * hs / 4), storedAt(3 * ws / 4, 3 * hs / 4));
      }
      const std::string bytes = ReadText(out);
      EXPECT_EQ(bytes.find(std::string("Exif\0\0", 6)), std::string::npos);
    }
  }
  const RunResult bad = Run({"beautify", m_input, Path("never.png"), "--orientation", "9"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("orientation '9' is not 1..8"), std::string::npos) << bad.err;
  EXPECT_FALSE(Exists(Path("never.png")));
}

// The shipped blemish packet: the capture's spot and black-head removal, no cells.
std::string BlemishPacket() {
  return std::string(LV_RESOURCES_DIR) + "/render/Effect/blemish/spotless.json";
}

// A blemish packet loads beside the default effects, which keep their degrees, and brings
// the black-head strength at its default; a packet with cells and a blemish item replaces
// the default effects as any packet with cells does.
TEST_F(LucernovaToolTest, BeautifyLoadsABlemishPacketBesideTheDefaultEffects) {
  const RunResult shipped = Run({"beautify", "--list"});
  ASSERT_EQ(shipped.exitCode, 0) << shipped.err;
  ASSERT_NE(shipped.out.find("Spotless 0 0.5\n"), std::string::npos) << shipped.out;
  std::string spotsAtOne = shipped.out;
  spotsAtOne.replace(spotsAtOne.find("Spotless 0 0.5\n"), 15, "Spotless 0 1\n");

  const EffectFiles sharp = WriteSharpnessEffect(m_dir, "sharp");
  const std::string mixed = Path("mixed.json");
  std::ofstream(mixed) << R"({"Type": "Effect", "Lucernova": [
      {"Index": 0, "ConfigurePath": "sharp_effects.json"},
      {"Index": 0, "ManualSpotless": {"Enable": true, "Type": 2,
                                      "BlackHead": {"Enable": true, "DefaultDegree": 0.75}}}]})";
  const std::string neutral = lvtest::NeutralResources();
  ASSERT_FALSE(neutral.empty());
  struct Case {
    std::vector<std::string> extra;  // after "beautify --list"
    std::string listing;
  };
  const std::vector<Case> cases = {
      {{"--effects", BlemishPacket()}, shipped.out + "E2E_BlackHead 10201 1\n"},
      {{"--effects", BlemishPacket(), "--set", "E2E_BlackHead=0.25", "--set", "Spotless=1"},
       spotsAtOne + "E2E_BlackHead 10201 0.25\n"},
      {{"--set", "10201=0", "--effects", BlemishPacket()}, shipped.out + "E2E_BlackHead 10201 0\n"},
      {{"--effects", mixed}, "Sharpness 9 0.5\nE2E_BlackHead 10201 0.75\n"},
      {{"--resources", neutral, "--effects", BlemishPacket()}, "E2E_BlackHead 10201 1\n"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    std::vector<std::string> args = {"beautify", "--list"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string line;
    for (const std::string& a : c.extra) line += " " + a;
    SCOPED_TRACE(line);
    const RunResult run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.listing);
  }
  EXPECT_TRUE(Exists(sharp.configuration));
}

// The model cache's folder of model files, or "" without a cache (the test then fails when
// real models are required, and is skipped otherwise).
std::string CachedModels() {
  const std::filesystem::path manifest(LV_MODEL_MANIFEST_PATH);
  if (!std::filesystem::is_regular_file(manifest)) return std::string();
  return (manifest.parent_path() / "resources" / "model").string();
}

// Luma of an RGBA photo at (x, y).
double LumaAt(const Image& rgba, int x, int y) {
  const Rgb c = PixelAt(rgba, x, y);
  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// Mean luma of the disc of radius `radius` around (x, y), less that of the ring from
// radius + 2 to radius + 4: how much darker the spot is than the skin around it.
double SpotContrast(const Image& rgba, int x, int y, int radius) {
  double inside = 0, ring = 0;
  int inCount = 0, ringCount = 0;
  const int outer = radius + 4;
  for (int dy = -outer; dy <= outer; ++dy) {
    for (int dx = -outer; dx <= outer; ++dx) {
      const int d2 = dx * dx + dy * dy;
      if (d2 <= radius * radius) {
        inside += LumaAt(rgba, x + dx, y + dy);
        ++inCount;
      } else if (d2 >= (radius + 2) * (radius + 2) && d2 <= outer * outer) {
        ring += LumaAt(rgba, x + dx, y + dy);
        ++ringCount;
      }
    }
  }
  return ring / ringCount - inside / inCount;
}

// Through the blemish packet the capture removes spots on the face it finds and nothing
// else: the Grace Hopper sample with dark spots planted on her forehead and cheeks, on
// resources whose default effects draw nothing, against the same run without the packet.
// With both strengths at 0 the packet changes nothing.
TEST_F(LucernovaToolTest, BeautifyRemovesSpotsOnlyWithinTheFaceThroughTheBlemishPacket) {
  const std::string models = CachedModels();
  if (models.empty()) {
    if (LV_REQUIRE_REAL_MODELS_VALUE != 0) {
      FAIL() << "no model manifest at " << LV_MODEL_MANIFEST_PATH << ", and real models are "
             << "required";
    }
    GTEST_SKIP() << "no model manifest at " << LV_MODEL_MANIFEST_PATH;
  }
  const std::string sample = std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg";
  ASSERT_TRUE(Exists(sample)) << sample << " is missing: scripts/sample.sh provides it";
  Image photo = ImageCodecs::DecodeFromFile(sample.c_str());
  ASSERT_EQ(photo.format, Image::kImageFormat_RGBA);
  ASSERT_EQ(photo.width, 512);
  ASSERT_EQ(photo.height, 512);
  struct Spot {
    int x, y;
  };
  // Placed by eye: two on the forehead, four on the cheeks; radius 3, 35 levels darker.
  const std::vector<Spot> spots = {{205, 240}, {215, 250}, {310, 240},
                                   {320, 250}, {240, 138}, {280, 140}};
  const int radius = 3;
  ASSERT_FALSE(spots.empty());
  for (const Spot& spot : spots) {
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        if (dx * dx + dy * dy > radius * radius) continue;
        unsigned char* p = photo.plane0 + (spot.y + dy) * photo.stride0 + 4 * (spot.x + dx);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::max(0, p[c] - 35));
      }
    }
  }
  const std::string input = Path("spots.png");
  ASSERT_EQ(ImageCodecs::EncodeToFile(input.c_str(), photo, ImageCodecs::kType_PNG, 0), 1);

  // The neutral configuration for the renderer configuration as well, so that no cell acts
  // on the spots whatever strength the spot flag has.
  const std::string resources = Path("resources");
  ASSERT_TRUE(lvtest::CopyNeutralResources(LV_RESOURCES_DIR, resources));
  const std::string rendererConfig = resources + "/render/Effect/renderer_capture.json";
  std::string renderer = ReadText(rendererConfig);
  const std::string classical = "configuration_capture_classical.json";
  ASSERT_NE(renderer.find(classical), std::string::npos) << renderer;
  renderer.replace(renderer.find(classical), classical.size(),
                   "configuration_capture_neutral.json");
  std::ofstream(rendererConfig, std::ios::trunc) << renderer;

  auto beautify = [&](const std::string& name, const std::string& from,
                      const std::vector<std::string>& options) {
    const std::string out = Path(name + ".png");
    std::vector<std::string> args = {"beautify", input, out, "--models", models, "--resources",
                                     from};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
    EXPECT_EQ(run.out, "faces 1\ncapture result 0\n") << name;
    return ImageCodecs::DecodeFromFile(out.c_str());
  };
  const std::vector<std::string> both = {"--set", "Spotless=1", "--set", "E2E_BlackHead=1"};
  const Image without = beautify("without", resources, both);
  std::vector<std::string> withPacket = {"--effects", BlemishPacket()};
  withPacket.insert(withPacket.end(), both.begin(), both.end());
  const Image removed = beautify("removed", resources, withPacket);
  const std::vector<std::string> off = {"--set", "Spotless=0", "--set", "E2E_BlackHead=0"};
  const Image zeroWithout = beautify("zero-without", resources, off);
  withPacket = {"--effects", BlemishPacket()};
  withPacket.insert(withPacket.end(), off.begin(), off.end());
  const Image zero = beautify("zero", resources, withPacket);
  for (const Image* result : {&without, &removed, &zero, &zeroWithout}) {
    ASSERT_EQ(result->width, photo.width);
    ASSERT_EQ(result->height, photo.height);
  }

  // Her head, by eye: from the hat's lower part (the face region reaches above the
  // forehead) to the chin, ear to ear.
  const int left = 150, top = 80, right = 380, bottom = 340;
  int changed = 0, outside = 0;
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      const Rgb a = PixelAt(without, x, y), b = PixelAt(removed, x, y);
      if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
      ++changed;
      if (x < left || x >= right || y < top || y >= bottom) ++outside;
    }
  }
  EXPECT_GT(changed, 200);
  EXPECT_EQ(outside, 0) << changed << " pixels changed";
  // The forehead spot between the brows is lifted to the skin around it.
  EXPECT_GT(SpotContrast(without, 240, 138, radius), 25.0);
  EXPECT_LT(std::abs(SpotContrast(removed, 240, 138, radius)), 8.0);
  // No spot comes out darker than it went in.
  for (const Spot& spot : spots) {
    SCOPED_TRACE(std::to_string(spot.x) + "," + std::to_string(spot.y));
    EXPECT_LE(SpotContrast(removed, spot.x, spot.y, radius),
              SpotContrast(without, spot.x, spot.y, radius) + 1.0);
  }
  EXPECT_EQ(MeanDifference(zero, zeroWithout), 0.0);
}

// A blemish packet that removes nothing, loaded beside the shipped default effects, leaves
// what they draw: the faces found and every pixel of the photo are those of the run without
// it (the sample faces are large enough for the per-face cells to act on them).
TEST_F(LucernovaToolTest, BeautifyDrawsTheDefaultEffectsAloneAsBesideABlemishPacketThatIsOff) {
  const std::string models = CachedModels();
  if (models.empty()) {
    if (LV_REQUIRE_REAL_MODELS_VALUE != 0) {
      FAIL() << "no model manifest at " << LV_MODEL_MANIFEST_PATH << ", and real models are "
             << "required";
    }
    GTEST_SKIP() << "no model manifest at " << LV_MODEL_MANIFEST_PATH;
  }
  const std::string packet = Path("spotless_off.json");
  std::ofstream(packet) << R"({"Type": "Effect", "Lucernova": [
      {"Index": 0, "ManualSpotless": {"Enable": false, "Type": 2,
                                      "BlackHead": {"Enable": false, "DefaultDegree": 1.0}}}]})";
  const std::vector<std::string> photos = {"grace_hopper_512x512.jpg", "astronaut.png"};
  ASSERT_FALSE(photos.empty());
  for (const std::string& name : photos) {
    SCOPED_TRACE(name);
    const std::string sample = std::string(LV_SAMPLE_DIR) + "/" + name;
    ASSERT_TRUE(Exists(sample)) << sample << " is missing: scripts/sample.sh provides it";
    const Image photo = ImageCodecs::DecodeFromFile(sample.c_str());
    auto beautify = [&](const std::string& out, const std::vector<std::string>& options) {
      std::vector<std::string> args = {"beautify", sample, out, "--models", models};
      args.insert(args.end(), options.begin(), options.end());
      const RunResult run = Run(args);
      EXPECT_EQ(run.exitCode, 0) << out << ": " << run.err;
      EXPECT_EQ(run.out, "faces 1\ncapture result 0\n") << out;
      return ImageCodecs::DecodeFromFile(out.c_str());
    };
    const Image alone = beautify(Path("alone.png"), {});
    const Image beside = beautify(Path("beside.png"), {"--effects", packet});
    for (const Image* image : {&photo, &alone, &beside}) {
      ASSERT_EQ(image->format, Image::kImageFormat_RGBA);
      ASSERT_EQ(image->width, photo.width);
      ASSERT_EQ(image->height, photo.height);
    }
    // The default effects act on the face: the test would pass on a renderer drawing nothing.
    EXPECT_GT(MeanDifference(alone, photo), 0.0);
    int differing = 0;
    for (int y = 0; y < photo.height; ++y) {
      for (int x = 0; x < photo.width; ++x) {
        const Rgb a = PixelAt(alone, x, y), b = PixelAt(beside, x, y);
        if (a.r != b.r || a.g != b.g || a.b != b.b) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
