// What `lucernova beautify` does to real photos with the shipped default beauty: skin gets
// smoother, eyes and glasses keep their edges, and the background away from the skin stays
// as it was; the neutral configuration leaves all of it as the input had it. Measured on the
// sample photos of scripts/sample.sh (Grace Hopper from Debian's facedetect, the astronaut
// from python3-skimage), in fixed boxes placed by eye on each 512 x 512 photo; and how the
// smoothing parameter set through --set moves the result between those two.

#include <Lucernova/Lucernova.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ImageMeasures.h"
#include "support/NeutralResources.h"

extern char** environ;

namespace {

using Lucernova::Image;
using Lucernova::ImageCodecs;
using lvtest::LocalVariance;
using lvtest::MeanGradient;

enum class Kind {
  kSkin,        // cheek or forehead: local variance must drop
  kEdges,       // eyes, glasses frame: gradient must stay
  kBackground,  // away from skin: must not change
};

struct Box {
  const char* name;
  int x0, y0, x1, y1;  // x1, y1 exclusive
  Kind kind;
};

struct Photo {
  const char* file;
  std::vector<Box> boxes;
};

const std::vector<Photo>& Photos() {
  static const std::vector<Photo> photos = {
      {"grace_hopper_512x512.jpg",
       {{"left cheek", 190, 228, 225, 258, Kind::kSkin},
        {"right cheek", 295, 228, 330, 258, Kind::kSkin},
        {"forehead", 215, 128, 300, 150, Kind::kSkin},
        {"left eye", 212, 168, 242, 184, Kind::kEdges},
        {"right eye", 288, 166, 318, 182, Kind::kEdges},
        {"glasses frame", 190, 156, 240, 168, Kind::kEdges},
        {"blue wall", 420, 30, 500, 100, Kind::kBackground},
        {"dark suit", 60, 400, 160, 460, Kind::kBackground}}},
      {"astronaut.png",
       {{"left cheek", 180, 112, 200, 135, Kind::kSkin},
        {"right cheek", 250, 112, 268, 135, Kind::kSkin},
        {"forehead", 205, 80, 245, 90, Kind::kSkin},
        {"left eye", 192, 96, 214, 108, Kind::kEdges},
        {"right eye", 236, 96, 258, 108, Kind::kEdges},
        {"dark table", 370, 300, 420, 340, Kind::kBackground}}},
  };
  return photos;
}

// The largest difference of a colour channel over the whole photo, in levels.
int MaxChange(const Image& a, const Image& b) {
  int worst = 0;
  for (int y = 0; y < a.height; ++y) {
    const unsigned char* pa = a.plane0 + static_cast<size_t>(y) * a.stride0;
    const unsigned char* pb = b.plane0 + static_cast<size_t>(y) * b.stride0;
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(pa[4 * x + c] - pb[4 * x + c]));
    }
  }
  return worst;
}

// Mean absolute difference of the colour channels over the box, in levels.
double MeanChange(const Image& a, const Image& b, const Box& box) {
  double total = 0.0;
  for (int y = box.y0; y < box.y1; ++y) {
    const unsigned char* pa = a.plane0 + static_cast<size_t>(y) * a.stride0;
    const unsigned char* pb = b.plane0 + static_cast<size_t>(y) * b.stride0;
    for (int x = box.x0; x < box.x1; ++x) {
      for (int c = 0; c < 3; ++c) total += std::abs(pa[4 * x + c] - pb[4 * x + c]);
    }
  }
  return total / (3.0 * (box.x1 - box.x0) * (box.y1 - box.y0));
}

class BeautifyQualityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "lucernova-quality-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(m_dir, error);
  }

  // Runs the tool with `args` (no shell); its exit code, or -1 when it did not exit.
  int Run(const std::vector<std::string>& args, std::string* err = nullptr) const {
    const std::string errPath = m_dir + "/stderr.txt";
    std::string tool = LV_TOOL_PATH;
    std::vector<std::string> copies(args);
    std::vector<char*> argv = {tool.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    int code = -1;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (err != nullptr) {
      std::ifstream file(errPath);
      std::stringstream text;
      text << file.rdbuf();
      *err = text.str();
    }
    return code;
  }

  // The photo beautified with `options` after IN OUT; an empty image when that failed.
  Image Beautify(const std::string& photo, const std::string& name,
                 const std::vector<std::string>& options) const {
    const std::string out = m_dir + "/" + name + ".png";
    std::vector<std::string> args = {"beautify", photo, out};
    args.insert(args.end(), options.begin(), options.end());
    std::string err;
    const int code = Run(args, &err);
    EXPECT_EQ(code, 0) << name << ": " << err;
    if (code != 0) return Image();
    return ImageCodecs::DecodeFromFile(out.c_str());
  }

  static std::string SamplePath(const char* file) {
    return std::string(LV_SAMPLE_DIR) + "/" + file;
  }

  std::string m_dir;
};

// The classical default against the input, with the neutral configuration as the control
// that must fail the same smoothing check.
TEST_F(BeautifyQualityTest, TheDefaultBeautySmoothsSkinAndKeepsEdgesAndBackground) {
  ASSERT_FALSE(Photos().empty());
  const std::string neutral = lvtest::NeutralResources();
  ASSERT_FALSE(neutral.empty());
  for (const Photo& photo : Photos()) {
    SCOPED_TRACE(photo.file);
    ASSERT_FALSE(photo.boxes.empty());
    const std::string path = SamplePath(photo.file);
    ASSERT_TRUE(std::filesystem::is_regular_file(path))
        << path << " is missing: scripts/sample.sh provides it";
    const Image input = ImageCodecs::DecodeFromFile(path.c_str());
    ASSERT_EQ(input.format, Image::kImageFormat_RGBA);
    ASSERT_EQ(input.width, 512);
    ASSERT_EQ(input.height, 512);
    const Image classical = Beautify(path, "classical", {"--resources", LV_RESOURCES_DIR});
    const Image identity = Beautify(path, "neutral", {"--resources", neutral});
    for (const Image* result : {&classical, &identity}) {
      ASSERT_EQ(result->format, Image::kImageFormat_RGBA);
      ASSERT_EQ(result->width, input.width);
      ASSERT_EQ(result->height, input.height);
    }

    for (const Box& box : photo.boxes) {
      SCOPED_TRACE(box.name);
      switch (box.kind) {
        case Kind::kSkin: {
          const double before = LocalVariance(input, box);
          ASSERT_GT(before, 10.0) << "the box holds no skin texture to smooth";
          EXPECT_LE(LocalVariance(classical, box), 0.75 * before);
          EXPECT_GE(LocalVariance(identity, box), 0.9 * before);
          break;
        }
        case Kind::kEdges: {
          const double before = MeanGradient(input, box);
          ASSERT_GT(before, 5.0) << "the box holds no edges to keep";
          EXPECT_GE(MeanGradient(classical, box), 0.8 * before);
          EXPECT_GE(MeanGradient(identity, box), 0.9 * before);
          break;
        }
        case Kind::kBackground:
          EXPECT_LE(MeanChange(input, classical, box), 2.0);
          EXPECT_LE(MeanChange(input, identity, box), 2.0);
          break;
      }
    }
  }
}

// The smoothing strength through --set: at 0 (with spot removal off) the skin keeps its
// texture, and the texture drops further at 0.9 than at 0.3. With the two other parameters
// the whole-frame cells read (spot removal and sharpening) and the eye and teeth cells also
// at 0, the photo is the neutral configuration's.
TEST_F(BeautifyQualityTest, TheSmoothingParameterSetsHowMuchTheSkinIsSmoothed) {
  ASSERT_FALSE(Photos().empty());
  const std::string neutral = lvtest::NeutralResources();
  ASSERT_FALSE(neutral.empty());
  const std::string resources = LV_RESOURCES_DIR;
  for (const Photo& photo : Photos()) {
    SCOPED_TRACE(photo.file);
    const std::string path = SamplePath(photo.file);
    ASSERT_TRUE(std::filesystem::is_regular_file(path))
        << path << " is missing: scripts/sample.sh provides it";
    const Image input = ImageCodecs::DecodeFromFile(path.c_str());
    ASSERT_FALSE(input.empty());
    const Image identity = Beautify(path, "neutral", {"--resources", neutral});
    // Spot removal works on the faces found and smooths their skin as well: it is off too.
    const Image off = Beautify(path, "off", {"--resources", resources, "--set", "FaceRetouch=0",
                                             "--set", "Spotless=0"});
    const Image allOff = Beautify(path, "all-off",
                                  {"--resources", resources, "--set", "FaceRetouch=0", "--set",
                                   "Spotless=0", "--set", "Sharpness=0", "--set", "BrightEye=0",
                                   "--set", "TeethWhiten=0"});
    const Image light = Beautify(path, "light", {"--resources", resources, "--set", "1=0.3"});
    const Image strong = Beautify(path, "strong", {"--resources", resources, "--set", "1=0.9"});
    for (const Image* result : {&identity, &off, &allOff, &light, &strong}) {
      ASSERT_EQ(result->width, input.width);
      ASSERT_EQ(result->height, input.height);
    }
    EXPECT_LE(MaxChange(identity, allOff), 1);

    int skinBoxes = 0;
    for (const Box& box : photo.boxes) {
      if (box.kind != Kind::kSkin) continue;
      SCOPED_TRACE(box.name);
      ++skinBoxes;
      const double before = LocalVariance(input, box);
      const double atOff = LocalVariance(off, box);
      const double atLight = LocalVariance(light, box);
      const double atStrong = LocalVariance(strong, box);
      EXPECT_GE(atOff, 0.85 * before);
      EXPECT_LT(atLight, atOff);
      EXPECT_LT(atStrong, 0.95 * atLight);
    }
    EXPECT_GT(skinBoxes, 0);
  }
}

}  // namespace
