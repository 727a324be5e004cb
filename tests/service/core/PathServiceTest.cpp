/*
 * Checks how PathService turns a file name into a full path. A lookup tries the name as given,
 * then joins it to the roots set by type and to some built-in subdirectories of root 0, and stops
 * at the first hit. FakeAssets stands in for the asset lookup and records each query, so the tests
 * compare the order of the candidates as well as the result. Files on disk are found before the
 * assets are asked, and then leave no query.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/core/PathService.h"
#include "service/core/ServiceTestSupport.h"
#include "support/LogCapture.h"

using ServiceEngine::PathService;

namespace {

using Paths = std::vector<std::string>;

// Roots that do not exist on disk, so every candidate is put to the exists callback.
class PathServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_assets.Install();
    // One root is given without a closing slash and one with it, so both forms take part in the
    // lookups. Type 1 stays unset; the test that needs it sets it itself.
    m_paths.SetPath("/assets/BuildIn", 0);
    m_paths.SetPath("/assets/BuildIn/binShaders64/", 2);
  }
  lvtest::FakeAssets m_assets;
  PathService m_paths;
};

TEST(PathServiceRootTest, RootsEndWithExactlyOneSlash) {
  PathService paths;
  paths.SetPath("/a/b", 0);
  paths.SetPath("/c/d/", 1);
  paths.SetPath("", 2);
  EXPECT_EQ(paths.GetPath(0), "/a/b/");
  EXPECT_EQ(paths.GetPath(1), "/c/d/");
  // An empty root stays empty. Given a slash like the others, it would turn into the root of the
  // file system.
  EXPECT_EQ(paths.GetPath(2), "");
  EXPECT_EQ(paths.GetPath(5), "");
  paths.SetPath("/e", 0);
  EXPECT_EQ(paths.GetPath(0), "/e/");
}

TEST_F(PathServiceTest, WholePathsTryEveryRootAndTheBuiltInSubdirectories) {
  m_assets.files["/assets/BuildIn/binShaders64/x.png"] = "";
  EXPECT_EQ(m_paths.GetTotalPathFromWholePaths("x.png"), "/assets/BuildIn/binShaders64/x.png");
  // Nothing is tried between the OCL folder and the type 2 root, because type 1 is unset and this
  // lookup leaves unset roots out.
  EXPECT_EQ(m_assets.queries,
            (Paths{"x.png", "/assets/BuildIn/x.png", "/assets/BuildIn/Material/x.png",
                   "/assets/BuildIn/OGL/x.png", "/assets/BuildIn/OCL/x.png",
                   "/assets/BuildIn/binShaders64/x.png"}));
}

TEST_F(PathServiceTest, EachLookupTriesItsCandidatesInOrder) {
  m_paths.SetPath("/extra/shaders", 1);
  struct Case {
    const char* lookup;
    // A pointer to member lets one loop run every lookup through the same checks. The lookup text
    // beside it must match the method's name, since the expected log line is built from it.
    std::string (PathService::*find)(const std::string&) const;
    Paths tried;
  };
  const Case cases[] = {
      {"GetInnerResourceFileTotalPath",
       &PathService::GetInnerResourceFileTotalPath,
       {"n", "/assets/BuildIn/n", "/assets/BuildIn/Material/n"}},
      {"GetOglNormalFileTotalPath",
       &PathService::GetOglNormalFileTotalPath,
       {"n", "/assets/BuildIn/n", "/assets/BuildIn/OGL/n", "/extra/shaders/n"}},
      {"GetOglBinaryFileTotalPath",
       &PathService::GetOglBinaryFileTotalPath,
       {"n", "/assets/BuildIn/binShaders64/n"}},
      {"GetTotalPathFromWholePaths",
       &PathService::GetTotalPathFromWholePaths,
       {"n", "/assets/BuildIn/n", "/assets/BuildIn/Material/n", "/assets/BuildIn/OGL/n",
        "/assets/BuildIn/OCL/n", "/extra/shaders/n", "/assets/BuildIn/binShaders64/n"}},
  };
  for (const Case& c : cases) {
    // Found at the last candidate: every earlier one was tried first.
    m_assets.files = {{c.tried.back(), ""}};
    // Queries pile up across lookups, so they are cleared before each one; otherwise the
    // comparison would include those of the lookup before.
    m_assets.queries.clear();
    EXPECT_EQ((m_paths.*c.find)("n"), c.tried.back()) << c.lookup;
    EXPECT_EQ(m_assets.queries, c.tried) << c.lookup;

    // Found nowhere: the same candidates, then the lookup's failure line.
    m_assets.files.clear();
    m_assets.queries.clear();
    // Opened only for the failing call and anew in each row, so exactly one entry is expected.
    lvtest::LogCapture cap;
    EXPECT_EQ((m_paths.*c.find)("n"), "") << c.lookup;
    EXPECT_EQ(m_assets.queries, c.tried) << c.lookup;
    ASSERT_EQ(cap.Entries().size(), 1u) << c.lookup;
    EXPECT_EQ(cap.Entries()[0].text,
              std::string("PathService::") + c.lookup + "::failed to find the total path of n");
    // A missing program binary is compiled from source: only a warning.
    const bool binary = std::string(c.lookup) == "GetOglBinaryFileTotalPath";
    // 5 is a warning and 6 an error.
    EXPECT_EQ(cap.Entries()[0].priority, binary ? 5 : 6) << c.lookup;
  }
}

TEST_F(PathServiceTest, ANameThatExistsIsReturnedUnchanged) {
  lvtest::TempDir dir;
  const std::string file = dir.File("GlobalConfig.json", "{}");
  EXPECT_EQ(m_paths.GetTotalPathFromWholePaths(file), file);
  EXPECT_EQ(m_paths.GetInnerResourceFileTotalPath(file), file);
  EXPECT_EQ(m_paths.GetOglNormalFileTotalPath(file), file);
  EXPECT_EQ(m_paths.GetOglBinaryFileTotalPath(file), file);
  // Found on disk, never put to the assets.
  EXPECT_TRUE(m_assets.queries.empty());

  // A real root on disk.
  m_paths.SetPath(dir.Path(), 0);
  // Written below the new root 0, so the file is reached through the built-in Material folder and
  // not through its bare name.
  dir.File("Material/eye.png", "png");
  EXPECT_EQ(m_paths.GetTotalPathFromWholePaths("eye.png"), dir.Path() + "/Material/eye.png");
}

TEST_F(PathServiceTest, EmptyNamesAndUnsetRootsFail) {
  lvtest::LogCapture cap;
  EXPECT_EQ(m_paths.GetTotalPathFromWholePaths(""), "");
  EXPECT_TRUE(
      cap.Contains("PathService::GetTotalPathFromWholePaths::failed to find the total path of "));
  // An empty name is refused before any candidate is made. Joined to a root it would name the
  // directory itself.
  EXPECT_TRUE(m_assets.queries.empty());

  // Type 1 was never set: its candidate is the bare name again.
  PathService bare;
  m_assets.queries.clear();
  EXPECT_EQ(bare.GetOglBinaryFileTotalPath("p.bin"), "");
  EXPECT_EQ(m_assets.queries, (Paths{"p.bin", "p.bin"}));
  m_assets.queries.clear();
  EXPECT_EQ(bare.GetTotalPathFromWholePaths("p.bin"), "");
  // The name is asked for once here, not twice, because an unset root adds no candidate to this
  // lookup.
  EXPECT_EQ(m_assets.queries, (Paths{"p.bin"}));
}

}  // namespace
