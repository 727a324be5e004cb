#include <android/log.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "render/common/ProgramBinaryExport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

class ProgramBinaryExportTest : public lvtest::GLTest {};

TEST_F(ProgramBinaryExportTest, ErrorNamesOfTheCodes) {
  const std::vector<std::pair<unsigned, std::string>> cases = {
      {0, "GL_NO_ERROR"},
      {0x0500, "GL_INVALID_ENUM"},
      {0x0501, "GL_INVALID_VALUE"},
      {0x0502, "GL_INVALID_OPERATION"},
      {0x0503, "OPENGL Unknown Error Code"},
      {0x0505, "GL_OUT_OF_MEMORY"},
      {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
      {0x0507, "OPENGL Unknown Error Code"},
      {0xFFFFFFFFu, "OPENGL Unknown Error Code"},
  };
  ASSERT_FALSE(cases.empty());
  for (const auto& [code, name] : cases) EXPECT_EQ(GetGLErrorName(code), name) << code;
}

TEST_F(ProgramBinaryExportTest, APendingErrorIsLoggedOnceAndCleared) {
  {
    lvtest::LogCapture log;
    CheckGLError("nothing pending", 12);
    EXPECT_TRUE(log.Entries().empty());
  }
  glEnable(0xFFFF);  // GL_INVALID_ENUM
  lvtest::LogCapture log;
  CheckGLError("Step", 42, "ServiceEngine");
  CheckGLError("Step", 43, "ServiceEngine");
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(log.Entries()[0].tag, "ServiceEngine");
  EXPECT_EQ(log.Entries()[0].text.rfind("[err][42], Step failed : err = 1280(GL_INVALID_ENUM)", 0),
            0u)
      << log.Entries()[0].text;
}

TEST_F(ProgramBinaryExportTest, WithoutAServiceEngineTheExportFailsAfterTheDirectories) {
  const std::string root = ::testing::TempDir() + "lv_export_none_";
  ProgramBinaryExportTargets targets;
  targets.bKernelDirectory = true;
  targets.pLogTag = "ServiceEngine";
  lvtest::LogCapture log;
  EXPECT_EQ(ExportProgramBinaries(root, targets), -1);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].tag, "ServiceEngine");
  EXPECT_EQ(log.Entries()[0].text.rfind("[SaveBinary][", 0), 0u);
  EXPECT_NE(log.Entries()[0].text.find("] ServiceEngine save binary data failed!"),
            std::string::npos);
  for (const char* name :
       {"binKernel/", "binShader/", "binShader/binShaders64/", "resourceSource/"}) {
    EXPECT_EQ(access((root + name).c_str(), F_OK), 0) << name;
  }
  for (const char* name :
       {"binShader/binShaders64/", "binShader/", "binKernel/", "resourceSource/"}) {
    rmdir((root + name).c_str());
  }
}

}  // namespace
}  // namespace Lucernova
