// The example effect configuration of README.md, taken from its text: the files load into a
// capture renderer through the exported interface and smooth a noisy frame at their degree.
// The README's pictures are there and small.

#include <Lucernova/Lucernova.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lucernova::FaceFeatures;
using Lucernova::Image;
using Lucernova::ImageUtils;
using Lucernova::PrismoraImage;

const char kReadme[] = LV_RESOURCES_DIR "/../README.md";
const char kSection[] = "## Effect configuration";

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The files of a README section: each fenced ```json block that follows a line "`NAME`:",
// by NAME.
std::map<std::string, std::string> ExampleFiles(const std::string& readme,
                                                const std::string& section) {
  std::map<std::string, std::string> files;
  const size_t begin = readme.find("\n" + section + "\n");
  if (begin == std::string::npos) return files;
  const size_t end = readme.find("\n## ", begin + 1);
  std::istringstream lines(readme.substr(begin, end == std::string::npos ? end : end - begin));
  std::string line, name;
  while (std::getline(lines, line)) {
    if (line.size() > 3 && line.front() == '`' && line.compare(line.size() - 2, 2, "`:") == 0) {
      name = line.substr(1, line.size() - 3);
    } else if (line == "```json" && !name.empty()) {
      std::string body;
      while (std::getline(lines, line) && line != "```") body += line + "\n";
      files[name] = body;
      name.clear();
    } else if (!line.empty()) {
      name.clear();
    }
  }
  return files;
}

constexpr int kSide = 64;

// A skin-coloured frame with a fixed pattern of grain of +-16 levels.
Image NoisySkin() {
  Image rgba(kSide, kSide, Image::kImageFormat_RGBA, 1);
  uint32_t state = 12345u;
  for (int y = 0; y < kSide; ++y) {
    unsigned char* row = rgba.plane0 + static_cast<size_t>(rgba.stride0) * y;
    for (int x = 0; x < kSide; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 24) / 8 - 16;
      row[4 * x + 0] = static_cast<unsigned char>(200 + grain);
      row[4 * x + 1] = static_cast<unsigned char>(150 + grain);
      row[4 * x + 2] = static_cast<unsigned char>(125 + grain);
      row[4 * x + 3] = 255;
    }
  }
  return rgba;
}

// Mean over the frame's inner part of the green channel's variance in 7 x 7 windows.
double MeanLocalVariance(const Image& rgba) {
  double total = 0.0;
  int count = 0;
  for (int cy = 8; cy < kSide - 8; ++cy) {
    for (int cx = 8; cx < kSide - 8; ++cx) {
      double sum = 0.0, squares = 0.0;
      for (int y = cy - 3; y <= cy + 3; ++y) {
        const unsigned char* row = rgba.plane0 + static_cast<size_t>(rgba.stride0) * y;
        for (int x = cx - 3; x <= cx + 3; ++x) {
          const double v = row[4 * x + 1];
          sum += v;
          squares += v * v;
        }
      }
      const double mean = sum / 49.0;
      total += squares / 49.0 - mean * mean;
      ++count;
    }
  }
  return total / count;
}

// A copy of the shipped resources whose parameter file makes `defaultPacket` (relative to
// the copy) the capture's default configuration, with the README's example files in
// example/ and a configuration of no effect in neutral/.
class ReadmeEffectExampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "lucernova-readme-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    m_root = std::string(buffer.data()) + "/resources/";
    std::filesystem::copy(LV_RESOURCES_DIR, m_root, std::filesystem::copy_options::recursive);

    const std::string readme = ReadText(kReadme);
    ASSERT_FALSE(readme.empty()) << "cannot read " << kReadme;
    const std::map<std::string, std::string> files = ExampleFiles(readme, kSection);
    ASSERT_EQ(files.size(), 2u) << "the section \"" << kSection << "\" should hold a packet "
                                << "and its configuration, each a ```json block after "
                                << "\"`NAME`:\"";
    ASSERT_EQ(files.count(kPacket), 1u);
    ASSERT_EQ(files.count("my_effects.json"), 1u);
    std::filesystem::create_directories(m_root + "example");
    for (const auto& file : files) ASSERT_TRUE(Write("example/" + file.first, file.second));
    std::filesystem::create_directories(m_root + "neutral");
    ASSERT_TRUE(Write("neutral/packet.json",
                      R"({"Type": "Effect", "Lucernova": [{"Index": 0, "ConfigurePath": )"
                      R"("effects.json"}]})"));
    ASSERT_TRUE(Write("neutral/effects.json", R"({"Effects": [{"EffectName": "NONE"}]})"));
  }

  bool Write(const std::string& name, const std::string& text) {
    std::ofstream out(m_root + name);
    out << text;
    return out.good();
  }

  // The parameter file of the copy, naming `packet` as the capture's default configuration.
  bool MakeDefault(const std::string& packet) {
    std::string param = ReadText(std::string(LV_RESOURCES_DIR) + "/lucernova_param.json");
    const size_t brace = param.find('{');
    if (brace == std::string::npos) return false;
    param.insert(brace + 1, "\n  \"CaptureDefaultEffectPath\": \"" + packet + "\",");
    return Write("lucernova_param.json", param);
  }

  // One capture of the noisy frame; the mean local variance before and after.
  void Capture(PrismoraImage& capture, double& before, double& after) {
    const Image input = NoisySkin();
    Image source;
    ASSERT_EQ(ImageUtils::convert(input, source, Image::kImageFormat_NV21), 0);
    Image destination(kSide, kSide, Image::kImageFormat_NV21, 1);
    FaceFeatures faces;
    ASSERT_EQ(capture.RunCaptureImage(&source, &destination, &faces, nullptr), 0);
    Image result;
    ASSERT_EQ(ImageUtils::convertToRGBA(destination, result), 0);
    before = MeanLocalVariance(input);
    after = MeanLocalVariance(result);
    ASSERT_GT(before, 50.0);  // the grain is there to be smoothed
  }

  static constexpr char kPacket[] = "my_packet.json";
  std::string m_root;
};

// Loaded as the renderer starts (as `lucernova beautify --effects` loads it), the cell keeps
// the degree of its file.
TEST_F(ReadmeEffectExampleTest, AsTheDefaultConfigurationItSmoothsAtItsDegree) {
  ASSERT_TRUE(MakeDefault(std::string("example/") + kPacket));
  PrismoraImage capture;
  capture.SetResourcesPath(m_root.c_str()).SetUseInnerEGLEnv(true);
  ASSERT_EQ(capture.Initialize(), 0);
  EXPECT_FLOAT_EQ(capture.GetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch), 0.6f);
  double before = 0.0, after = 0.0;
  ASSERT_NO_FATAL_FAILURE(Capture(capture, before, after));
  EXPECT_LT(after, 0.75 * before) << "local variance " << before << " -> " << after;
  capture.Release();
}

// Loaded by a caller after the start, the cell begins at the renderer's reset value and
// smooths once the caller sets its flag.
TEST_F(ReadmeEffectExampleTest, LoadedLaterItSmoothsOnceItsFlagIsSet) {
  ASSERT_TRUE(MakeDefault("neutral/packet.json"));
  PrismoraImage capture;
  capture.SetResourcesPath(m_root.c_str()).SetUseInnerEGLEnv(true);
  ASSERT_EQ(capture.Initialize(), 0);
  const std::string packet = m_root + "example/" + kPacket;
  ASSERT_EQ(capture.LoadEffectConfig(Lucernova::kEffectIndex_packet, packet.c_str()), 0);
  capture.RefreshEffectConfig();
  ASSERT_EQ(capture.SetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch, 0.6f), 0);
  EXPECT_FLOAT_EQ(capture.GetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch), 0.6f);
  double before = 0.0, after = 0.0;
  ASSERT_NO_FATAL_FAILURE(Capture(capture, before, after));
  EXPECT_LT(after, 0.75 * before) << "local variance " << before << " -> " << after;
  capture.Release();
}

// Every picture the README shows is a committed file of at most 150 KB.
TEST(ReadmePicturesTest, EveryPictureIsThereAndSmall) {
  const std::string readme = ReadText(kReadme);
  ASSERT_FALSE(readme.empty()) << "cannot read " << kReadme;
  const std::string readmeDir = std::filesystem::path(kReadme).parent_path().string() + "/";
  std::vector<std::string> pictures;
  for (size_t at = readme.find("!["); at != std::string::npos; at = readme.find("![", at + 2)) {
    const size_t open = readme.find("](", at);
    const size_t close = open == std::string::npos ? open : readme.find(')', open);
    if (close == std::string::npos) break;
    if (readme.find('\n', at) < close) continue;  // not a picture on one line
    pictures.push_back(readme.substr(open + 2, close - open - 2));
  }
  ASSERT_GE(pictures.size(), 2u);
  for (const std::string& picture : pictures) {
    SCOPED_TRACE(picture);
    std::error_code error;
    const auto size = std::filesystem::file_size(readmeDir + picture, error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, 150u * 1024u);
  }
}

}  // namespace
