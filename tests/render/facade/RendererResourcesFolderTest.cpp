// The two renderers over resources folders that lack what they need, and their program
// export into folders that cannot take it: Initialize refuses the folder with -2002 and the
// renderer stays not ready; SaveBinary gives -1 when it wrote nothing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/PrismoraImage.h"
#include "Lucernova/PrismoraPreview.h"
#include "config/DebugConfig.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

namespace fs = std::filesystem;

// Runs the preview and the capture renderer against resources trees prepared under a temporary
// root, which SetUp creates and TearDown removes with the copies in it. The first test drives both
// renderers through one table of callbacks: a fresh renderer per folder, one Initialize, one draw,
// then checks on both results and the captured log. The second starts from renderers that did
// initialise, so only the destination of the export varies there. The debug configuration is a
// shared singleton and is reset on both sides of a test, so settings don't carry over.
const std::string kResources = LV_RESOURCES_DIR;
constexpr int kUnreadableConfiguration = -2002;
constexpr int kNotInitialised = -2000;

class RendererResourcesFolderTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    // mkdtemp replaces the six X in place, which is why the pattern is a mutable string and is
    // read again afterwards: lv_resfolder_XXXXXX becomes something like lv_resfolder_a1B2c3, and
    // m_strRoot adds the slash that the paths built from it rely on.
    std::string pattern = (fs::temp_directory_path() / "lv_resfolder_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
  }
  void TearDown() override {
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    fs::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // A copy of the shipped resources without the named files; ends with "/".
  std::string CopyWithout(const std::string& name, const std::vector<std::string>& missing) {
    const std::string folder = m_strRoot + name + "/";
    fs::copy(kResources, folder, fs::copy_options::recursive);
    // remove gives false for a file that wasn't there, so a resource that is moved or renamed
    // fails the test here instead of leaving the copy complete.
    for (const std::string& file : missing) EXPECT_TRUE(fs::remove(folder + file)) << file;
    return folder;
  }

  std::string m_strRoot;
};

// Each renderer family through its exported class: Initialize, and a frame afterwards.
struct Family {
  const char* name;
  // Relative to the resources folder, since it is both removed from a copy and searched for in the
  // log.
  const char* effectConfiguration;
  std::function<int(const std::string& resources)> initializeAndDraw;  // Initialize's result
  // Reads the result stored by the latest initializeAndDraw, so it has to be called after it.
  std::function<int()> lastFrame;
};

TEST_F(RendererResourcesFolderTest, AFolderWithoutTheParameterFileOrTheEffectConfigurationIsRefused) {
  std::unique_ptr<PrismoraPreview> preview;
  std::unique_ptr<PrismoraImage> capture;
  int frameResult = 0;
  Image input(16, 8, Image::kImageFormat_RGBA, 1);
  const std::vector<Family> families = {
      {"preview", "render/Effect/configuration_preview_classical.json",
       [&](const std::string& resources) {
         preview = std::make_unique<PrismoraPreview>();
         preview->SetResourcesPath(resources.c_str()).SetEnableStandaloneThread(false);
         const int result = preview->Initialize();
         Image output = input.clone();
         FaceFeatures faces;
         // Drawn even when Initialize failed, because the answer of a refused renderer is one of
         // the results under test.
         frameResult = preview->DrawTexture(&input, &output, &faces);
         return result;
       },
       [&] { return frameResult; }},
      {"capture", "render/Effect/configuration_capture_classical.json",
       [&](const std::string& resources) {
         capture = std::make_unique<PrismoraImage>();
         capture->SetResourcesPath(resources.c_str());
         const int result = capture->Initialize();
         Image output = input.clone();
         FaceFeatures faces;
         frameResult = capture->RunCaptureImage(&input, &output, &faces, nullptr);
         return result;
       },
       [&] { return frameResult; }},
  };
  ASSERT_FALSE(families.empty());
  for (const Family& family : families) {
    struct Case {
      std::string label;
      std::string folder;
      std::string missingFile;  // a log line names it; empty for the complete folder
    };
    const std::string empty = m_strRoot + family.name + "_empty/";
    fs::create_directories(empty);
    // The complete copy is the control: it shows that copying does no harm, so a refusal in the
    // other rows comes from the missing file. The empty folder lacks both files, yet the log is
    // expected to name the parameter file.
    const std::vector<Case> cases = {
        {"empty folder", empty, "lucernova_param.json"},
        {"no parameter file",
         CopyWithout(std::string(family.name) + "_noparam", {"lucernova_param.json"}),
         "lucernova_param.json"},
        {"no effect configuration",
         CopyWithout(std::string(family.name) + "_noeffect", {family.effectConfiguration}),
         family.effectConfiguration},
        {"complete", CopyWithout(std::string(family.name) + "_complete", {}), ""},
    };
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << family.name << ", " << c.label);
      // A new capture for each case keeps the lines of an earlier case from satisfying the checks.
      lvtest::LogCapture log;
      const int result = family.initializeAndDraw(c.folder);
      if (c.missingFile.empty()) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(family.lastFrame(), 0);
        continue;
      }
      EXPECT_EQ(result, kUnreadableConfiguration);
      EXPECT_TRUE(log.Contains("LucernovaErrorCode"));
      // The error lines name the folder and the file that could not be read.
      EXPECT_TRUE(log.Contains(c.folder.substr(0, c.folder.size() - 1)));
      EXPECT_TRUE(log.Contains(c.missingFile));
      EXPECT_EQ(family.lastFrame(), kNotInitialised) << "a refused renderer is not ready";
    }
    preview.reset();
    capture.reset();
  }
}

TEST_F(RendererResourcesFolderTest, SaveBinaryGivesMinusOneWhenNoFileCouldBeWritten) {
  const std::string file = m_strRoot + "plain_file";
  std::ofstream(file) << "not a folder";
  PrismoraPreview preview;
  // Both renderers load the shipped resources, so a -1 below points to the destination.
  preview.SetResourcesPath(kResources.c_str()).SetEnableStandaloneThread(false);
  ASSERT_EQ(preview.Initialize(), 0);
  PrismoraImage capture;
  capture.SetResourcesPath(kResources.c_str());
  ASSERT_EQ(capture.Initialize(), 0);

  struct Case {
    const char* label;
    std::string directory;
    int expected;
  };
  const std::vector<Case> cases = {
      {"a regular file as the folder", file + "/", -1},
      {"an empty path", "", -1},
      {"a folder below a regular file", file + "/below/", -1},
      {"a folder that exists", m_strRoot + "out/", 0},
  };
  fs::create_directories(m_strRoot + "out/");
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    lvtest::LogCapture log;
    EXPECT_EQ(preview.SaveBinary(c.directory), c.expected);
    EXPECT_EQ(capture.SaveBinary(c.directory), c.expected);
    if (c.expected == 0) {
      // binKernel only has to exist, while binShader must hold at least one entry.
      EXPECT_TRUE(fs::is_directory(c.directory + "binKernel"));
      EXPECT_FALSE(fs::is_empty(c.directory + "binShader"));
    } else {
      EXPECT_TRUE(log.Contains("[SaveBinary]["));
    }
  }
  EXPECT_TRUE(fs::is_regular_file(file)) << "the file in the way is left as it was";
}

}  // namespace
}  // namespace Lucernova
