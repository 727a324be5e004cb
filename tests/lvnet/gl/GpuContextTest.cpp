// The GPU context: identification from the GL strings, the program-cache file and MD5.

#include "lvnet/gl/GpuContext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using namespace LVNet;

class LVNetGpuContextTest : public lvtest::GLTest {
 protected:
  void TearDown() override {
    while (GpuContext::Instance() != nullptr) GpuContext::Release();
    lvtest::GLTest::TearDown();
  }
};

TEST(LVNetGpuIdentityTest, VendorTable) {
  struct Case {
    const char* version;
    const char* vendor;
    const char* renderer;
    uint32_t kind;
    int model;
    float glVersion;
  };
  const std::vector<Case> cases = {
      {"OpenGL ES 3.2 V@0615.0 (GIT@abc)", "Qualcomm", "Adreno (TM) 740", 1, 740, 3.2f},
      {"OpenGL ES 3.2 v1.r32p1", "ARM", "Mali-G78 MC24", 4, 78, 3.2f},
      {"OpenGL ES 3.1 v1.r22", "ARM", "Mali-T880", 3, 880, 3.1f},
      {"OpenGL ES 3.0", "ARM", "Immortalis", 2, 0, 3.0f},
      {"OpenGL ES 3.2", "Intel Open Source Technology Center", "Mesa Intel", 5, 0, 0.0f},
      {"OpenGL ES 3.2", "NVIDIA GeForce", "RTX", 6, 0, 0.0f},
      {"OpenGL ES 3.2 Mesa", "Mesa", "llvmpipe", 0, 0, 0.0f},
      {nullptr, nullptr, nullptr, 0, 0, 0.0f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    const GpuInfo info = IdentifyGpu(c.version, c.vendor, c.renderer);
    EXPECT_EQ(info.vendor, c.kind) << (c.vendor ? c.vendor : "null");
    EXPECT_EQ(info.model, c.model) << (c.renderer ? c.renderer : "null");
    EXPECT_FLOAT_EQ(info.version, c.glVersion) << (c.version ? c.version : "null");
  }
}

TEST_F(LVNetGpuContextTest, IdentifiesTheCurrentGpuOncePerLife) {
  {
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740", "OpenGL ES 3.2 V@0615.0");
    GpuContext::Acquire();
    ASSERT_NE(GpuContext::Instance(), nullptr);
    const GpuInfo info = GpuContext::Instance()->m_info;
    EXPECT_EQ(info.vendor, GPU_VENDOR_QUALCOMM);
    EXPECT_EQ(info.model, 740);
    EXPECT_FLOAT_EQ(info.version, 3.2f);
    EXPECT_EQ(GpuContext::Instance()->m_eglContext, eglGetCurrentContext());
  }
  {
    // A second user shares the context: the GPU is not identified again.
    lvtest::ScopedGpuIdentity gpu("ARM", "Mali-G78 MC24", "OpenGL ES 3.2");
    GpuContext::Acquire();
    EXPECT_EQ(GpuContext::Instance()->m_info.vendor, GPU_VENDOR_QUALCOMM);
    GpuContext::Release();
    GpuContext::Release();
    EXPECT_EQ(GpuContext::Instance(), nullptr);
    // After the last release a new context identifies again.
    GpuContext::Acquire();
    EXPECT_EQ(GpuContext::Instance()->m_info.vendor, GPU_VENDOR_MALI_G);
    EXPECT_EQ(GpuContext::Instance()->m_info.model, 78);
    GpuContext::Release();
  }
  {
    lvtest::ScopedNoCurrentContext none;
    GpuContext::Acquire();
    EXPECT_EQ(GpuContext::Instance()->m_info.vendor, GPU_VENDOR_NONE);
    EXPECT_EQ(GpuContext::Instance()->m_eglContext, EGL_NO_CONTEXT);
    GpuContext::Release();
  }
  lvtest::ScopedGpuIdentity gpu("ARM", "Mali-T880", "OpenGL ES 3.1");
  GpuContext::Acquire();
  EXPECT_EQ(GpuContext::Instance()->m_info.vendor, GPU_VENDOR_MALI_T);
  GpuContext::Release();
}

TEST(LVNetMd5Test, KnownDigests) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"),
            "9e107d9d372bb6826bd81d3542a419d6");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
}

TEST(LVNetShaderTableTest, FiftyNamesOfBothGenerations) {
  const auto& table = ShaderSourceTable();
  EXPECT_EQ(table.size(), 50u);
  for (const auto& entry : table) {
    const std::string& name = entry.first;
    EXPECT_TRUE(name.rfind("sl20_", 0) == 0 || name.rfind("sl30_", 0) == 0) << name;
    const char last = name.back();
    EXPECT_TRUE(name.size() > 2 && name[name.size() - 2] == '.' && (last == 'v' || last == 'f'))
        << name;
  }
  EXPECT_EQ(table.count("sl20_base.v"), 1u);
  EXPECT_EQ(table.count("sl30_yuv_overlay_blend_lda_mask.f"), 1u);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint64_t U64(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes.at(offset + i);
  return v;
}

class LVNetProgramCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lvnet_cache_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    m_dir = m_root + "/cache";
  }
  void TearDown() override {
    std::remove(m_path.c_str());
    rmdir(m_dir.c_str());
    rmdir(m_root.c_str());
  }
  // A context filled the way a component that caches programs would fill it.
  void Fill(GpuContext& context, const std::vector<std::string>& names) {
    context.m_strCacheDir = m_dir;
    for (const std::string& name : names) {
      context.m_programs[name] = {"text of " + name, std::vector<uint8_t>{1, 2, 3}};
    }
    context.m_nEntryCount = names.size();
    m_path = context.CacheFilePath();
  }
  std::string m_root, m_dir, m_path;
};

TEST_F(LVNetProgramCacheTest, WritesHeaderRecordsAndTrailer) {
  GpuContext context;
  Fill(context, {"sl30_warp.f", "sl20_base.v"});
  context.m_bSave = 1;
  EXPECT_EQ(m_path, m_dir + "/g" + Md5Hex("lvai") + ".bin");
  ASSERT_EQ(context.SaveProgramCache(), 0);
  const std::vector<uint8_t> file = ReadFile(m_path);
  ASSERT_EQ(file.size(), 24u + 2 * (408 + 3) + 4);
  const uint8_t magic[8] = {0xFF, 0xF0, 0xFF, 0xF1, 0xFF, 0xF2, 0xFF, 0xF4};
  EXPECT_TRUE(std::equal(magic, magic + 8, file.begin()));
  EXPECT_EQ(U64(file, 8), 100000u);
  EXPECT_EQ(U64(file, 16), 2u);
  // Records in key order: "sl20_base.v" first.
  EXPECT_STREQ(reinterpret_cast<const char*>(&file[24]), "sl20_base.v");
  EXPECT_STREQ(reinterpret_cast<const char*>(&file[24 + 100]), "text of sl20_base.v");
  EXPECT_EQ(U64(file, 24 + 400), 3u);
  EXPECT_EQ(file[24 + 408], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(&file[24 + 411]), "sl30_warp.f");
  EXPECT_EQ(std::string(file.end() - 4, file.end()), std::string("bin\0", 4));
  context.m_nEntryCount = 0;
}

TEST_F(LVNetProgramCacheTest, UnknownNameStopsAfterItsRecord) {
  GpuContext context;
  Fill(context, {"sl20_base.v", "sl99_unknown.f"});
  context.m_bSave = 1;
  EXPECT_EQ(context.SaveProgramCache(), -500006);
  EXPECT_EQ(ReadFile(m_path).size(), 24u + (408 + 3) + 408);
  context.m_nEntryCount = 0;
}

TEST_F(LVNetProgramCacheTest, SaveFlagOffCreatesOnlyTheDirectory) {
  GpuContext context;
  Fill(context, {"sl20_base.v"});
  EXPECT_EQ(context.SaveProgramCache(), 0);
  struct stat info = {};
  EXPECT_EQ(stat(m_dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_NE(access(m_path.c_str(), F_OK), 0);
  context.m_nEntryCount = 0;
}

TEST_F(LVNetProgramCacheTest, FailuresOfTheFileSystem) {
  lvtest::LogCapture log;
  {
    GpuContext context;
    Fill(context, {"sl20_base.v"});
    context.m_strCacheDir = m_root + "/missing/deeper";
    context.m_bSave = 1;
    EXPECT_EQ(context.SaveProgramCache(), -500004);
    GpuContext empty;
    EXPECT_EQ(empty.SaveProgramCache(), 0);  // no entries: nothing touched
  }
  // The destructor turned the failure into its once-per-process warning.
  int warnings = 0;
  for (const std::string& text : log.Texts()) warnings += text == "Warning Code -1000015";
  EXPECT_EQ(warnings, 1);
}

}  // namespace
