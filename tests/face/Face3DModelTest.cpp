/*
 * Builds model archives as byte strings, loads them into Face3DModel from memory, from a file and
 * through ModelRegistry entries, and compares the six arrays that come out with the values
 * written. SmallFace3DModel supplies the well-formed archive of 12 rows, and Face3DArchive the odd
 * or cut ones. A failed load is judged by its exact exception text and by the model's state, which
 * must be the same as before the call. Each test removes the files it wrote to the temporary
 * directory.
 */
#include "face/Face3DModel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/LvaiError.h"
#include "Face3DTestSupport.h"

namespace {

using lvtest::Face3DArchive;

std::string TempPath(const std::string& name) {
  // The process id keeps test processes that run side by side from overwriting each other's files.
  return testing::TempDir() + "lv_face3d_" + std::to_string(::getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps newline bytes inside the archive untranslated. The stream closes when the
  // function returns, so the bytes are flushed before a test opens the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The text of the exception that loading `bytes` throws, or "" when it throws none.
std::string LoadError(LVAI::Face3DModel& model, const std::string& bytes) {
  try {
    model.loadFromBuffer(bytes.data(), bytes.size());
  } catch (const LVAI::Exception& e) {
    return e.what();
  }
  return "";
}

bool Empty(const LVAI::Face3DModel& m) {
  // Looks at element counts rather than dimensions, so an array of 4 x 0 counts as empty too.
  return m.identityBasis().size() == 0 && m.expressionBasis().size() == 0 &&
         m.mean().size() == 0 && m.indexMatrix().size() == 0 &&
         m.noseVertexIndices().size() == 0 && m.noseTriangleIndices().size() == 0;
}

TEST(Face3DModelTest, ReadsTheSixArraysColumnByColumn) {
  const lvtest::SmallFace3DModel small;
  LVAI::Face3DModel model;
  const std::string bytes = small.archive();
  ASSERT_TRUE(model.loadFromBuffer(bytes.data(), bytes.size()));
  ASSERT_EQ(model.mean().size(), small.rows());
  ASSERT_EQ(model.identityBasis().rows(), small.rows());
  ASSERT_EQ(model.identityBasis().cols(), small.kId);
  ASSERT_EQ(model.expressionBasis().rows(), small.rows());
  ASSERT_EQ(model.expressionBasis().cols(), small.kExp);
  for (int r = 0; r < small.rows(); ++r) {
    // Exact float equality is intended: the values must arrive unrounded.
    EXPECT_EQ(model.mean()[r], small.mean(r)) << r;
    for (int c = 0; c < small.kId; ++c)
      EXPECT_EQ(model.identityBasis()(r, c), small.identity(r, c));
    for (int c = 0; c < small.kExp; ++c)
      EXPECT_EQ(model.expressionBasis()(r, c), small.expression(r, c));
  }
  // Index matrix 2 x 3 stored as columns (0, 1), (2, 1), (2, 3).
  ASSERT_EQ(model.indexMatrix().rows(), 2);
  ASSERT_EQ(model.indexMatrix().cols(), 3);
  // This element tells the storage orders apart. The shorts are 0, 1, 2, 1, 2, 3: by columns (0,
  // 1) is element 1 * 2 + 0 = 2, which holds 2, while by rows it would be element 1, which holds
  // 1.
  EXPECT_EQ(model.indexMatrix()(0, 1), 2);
  EXPECT_EQ(model.indexMatrix()(1, 2), 3);
  ASSERT_EQ(model.noseVertexIndices().size(), 2);
  EXPECT_EQ(model.noseVertexIndices()[1], 2);
  ASSERT_EQ(model.noseTriangleIndices().size(), 1);
  EXPECT_EQ(model.noseTriangleIndices()[0], 0);
}

TEST(Face3DModelTest, ArchiveCases) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // "" when the archive loads
    // Runs only for a case whose error is empty, after its load.
    std::function<void(const LVAI::Face3DModel&)> check;
  };
  // Fills the check slot of the failing cases, where it is never called.
  const auto none = [](const LVAI::Face3DModel&) {};
  // The identity basis of 3 x 2, then an expression basis of 3 x 2 with only 10 of its 24
  // bytes.
  Face3DArchive cut;
  // The second header states 3 * 2 * 4 = 24 bytes but writes no elements; the next line adds the
  // 10 that are there.
  cut.floats(3, 2, {1, 2, 3, 4, 5, 6}).header(3, 2);
  std::string cutBytes = cut.bytes() + std::string(10, '\x01');
  // 64 bytes in all that claim 2^40 floats: the reader must not believe the count.
  Face3DArchive huge;
  huge.header(1 << 20, 1 << 20);
  const std::string hugeBytes = huge.bytes() + std::string(56, '\0');
  Face3DArchive widest;
  // 4 * (2^31 - 1)^2 is 2^64 - 2^34 + 4 = 18446744056529682436, which just fits in 64 unsigned
  // bits. A byte count computed in a narrower or signed type would not give the text expected
  // below.
  widest.header(0x7FFFFFFF, 0x7FFFFFFF);
  Face3DArchive vectorAsMatrix;
  vectorAsMatrix.floats(0, 0, {}).floats(0, 0, {});
  vectorAsMatrix.floats(3, 2, {7, 8, 9, 10, 11, 12});  // six read, the first three kept
  // The empty arrays still take their 8-byte headers. If the reader skipped only the three floats
  // it keeps, the rest of the mean would be taken for these headers and the 5 and 6 would not be
  // found.
  vectorAsMatrix.shorts(0, 0, {}).shorts(4, 0, {}).shorts(2, 1, {5, 6});
  Face3DArchive meanOnly;
  meanOnly.floats(0, 0, {}).floats(0, 0, {}).floats(9, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  meanOnly.shorts(0, 0, {}).shorts(0, 0, {}).shorts(0, 0, {});
  const Case cases[] = {
      {"all six arrays 0 x 0", std::string(48, '\0'), "",
       [](const LVAI::Face3DModel& m) { EXPECT_TRUE(Empty(m)); }},
      {"a mean of 3N x 1 loads 3N values", meanOnly.bytes(), "",
       [](const LVAI::Face3DModel& m) {
         ASSERT_EQ(m.mean().size(), 9);
         EXPECT_EQ(m.mean()[8], 9.0f);
       }},
      {"a vector stored 3 x 2 keeps 3 values and the next arrays still line up",
       vectorAsMatrix.bytes(), "",
       [](const LVAI::Face3DModel& m) {
         ASSERT_EQ(m.mean().size(), 3);
         EXPECT_EQ(m.mean()[2], 9.0f);
         EXPECT_EQ(m.noseVertexIndices().size(), 0);  // 4 x 0 holds nothing
         ASSERT_EQ(m.noseTriangleIndices().size(), 2);
         EXPECT_EQ(m.noseTriangleIndices()[1], 6);
       }},
      {"cut inside the expression basis", cutBytes,
       "Failed to read 24 bytes from input stream! Read 10", none},
      {"cut inside the first header", std::string(6, '\0'),
       "Failed to read 4 bytes from input stream! Read 2", none},
      {"the last array missing", std::string(40, '\0'),
       "Failed to read 4 bytes from input stream! Read 0", none},
      {"2^40 floats stated in 64 bytes", hugeBytes,
       "Failed to read 4398046511104 bytes from input stream! Read 56", none},
      {"the widest dimensions", widest.bytes(),
       "Failed to read 18446744056529682436 bytes from input stream! Read 0", none},
      {"negative rows", Face3DArchive().header(-1, 4).bytes() + std::string(64, '\0'),
       "Negative array dimensions: rows -1, cols 4", none},
      {"negative cols", Face3DArchive().header(2, -2147483647 - 1).bytes(),
       "Negative array dimensions: rows 2, cols -2147483648", none},
  };
  ASSERT_GT(std::size(cases), 0u);
  const std::string good = lvtest::SmallFace3DModel().archive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::Face3DModel model;
    // An empty error text marks a case that must load; the others go on to the failure checks
    // below.
    if (c.error.empty()) {
      EXPECT_EQ(LoadError(model, c.bytes), "");
      c.check(model);
      continue;
    }
    EXPECT_EQ(LoadError(model, c.bytes), c.error);
    // In the case cut inside the expression basis the identity basis was complete, yet even that
    // must not show up in the model.
    EXPECT_TRUE(Empty(model));
    // A loaded model is kept whole when a later archive fails.
    ASSERT_TRUE(model.loadFromBuffer(good.data(), good.size()));
    EXPECT_EQ(LoadError(model, c.bytes), c.error);
    // 12 is 3 * 4 vertices and 3 is kExp, both from the good archive, so the failed load replaced
    // neither array.
    EXPECT_EQ(model.mean().size(), 12);
    EXPECT_EQ(model.expressionBasis().cols(), 3);
    // A file reads alike.
    const std::string path = TempPath("case.bin");
    WriteFile(path, c.bytes);
    std::string fileError;
    try {
      model.loadFromFile(path.c_str());
    } catch (const LVAI::Exception& e) {
      fileError = e.what();
    }
    // Removed before the comparison, so a mismatch leaves no file behind.
    std::remove(path.c_str());
    EXPECT_EQ(fileError, c.error);
  }
}

TEST(Face3DModelTest, EntriesByKindAndRefusedInputs) {
  const std::string bytes = lvtest::SmallFace3DModel().archive();
  const std::string path = TempPath("model.bin");
  WriteFile(path, bytes);

  LVAI::ModelRegistry registry;
  ASSERT_EQ(registry.appendFilePath(1, path.c_str(), path.size()), 0);
  ASSERT_EQ(registry.appendFromBuffer(2, bytes.data(), bytes.size(), true), 0);
  LVAI::Face3DModel fromFile;
  LVAI::Face3DModel fromBytes;
  // The entry's kind selects the source: the path is opened for the first, the stored bytes are
  // parsed for the second. Both must give equal arrays.
  ASSERT_EQ(registry.at(1).kind, LVAI::ModelEntry::kFilePath);
  ASSERT_EQ(registry.at(2).kind, LVAI::ModelEntry::kMemory);
  EXPECT_TRUE(fromFile.load(registry.at(1)));
  EXPECT_TRUE(fromBytes.load(registry.at(2)));
  ASSERT_EQ(fromFile.mean().size(), 12);
  EXPECT_EQ(fromFile.mean(), fromBytes.mean());
  EXPECT_EQ(fromFile.identityBasis(), fromBytes.identityBasis());
  EXPECT_EQ(fromFile.expressionBasis(), fromBytes.expressionBasis());
  EXPECT_EQ(fromFile.indexMatrix(), fromBytes.indexMatrix());
  EXPECT_EQ(fromFile.noseVertexIndices(), fromBytes.noseVertexIndices());
  EXPECT_EQ(fromFile.noseTriangleIndices(), fromBytes.noseTriangleIndices());

  // Nothing is read: an entry of no kind, a null path, null or empty bytes.
  LVAI::Face3DModel model;
  // These refusals return false without throwing, unlike a damaged archive or a path that cannot
  // be opened.
  EXPECT_FALSE(model.load(LVAI::ModelEntry()));
  EXPECT_FALSE(model.loadFromFile(nullptr));
  EXPECT_FALSE(model.loadFromBuffer(nullptr, bytes.size()));
  EXPECT_FALSE(model.loadFromBuffer(bytes.data(), 0));
  EXPECT_TRUE(Empty(model));

  // The buffer is read from a copy: changing the caller's bytes afterwards changes nothing.
  std::string mutableBytes = bytes;
  ASSERT_TRUE(model.loadFromBuffer(mutableBytes.data(), mutableBytes.size()));
  // The length stays the same, so the caller's own storage is overwritten. Floats made of 0xFF
  // bytes are NaN, which equals nothing, so a mean still tied to that storage would fail the
  // comparison.
  mutableBytes.assign(mutableBytes.size(), '\xFF');
  EXPECT_EQ(model.mean(), fromBytes.mean());

  // A registered file that is gone by the time it is read.
  std::remove(path.c_str());
  try {
    // The registry keeps just the path, so the missing file shows up only here, as an exception,
    // and the arrays loaded earlier must survive it.
    fromFile.load(registry.at(1));
    ADD_FAILURE() << "no exception";
  } catch (const LVAI::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Error opening given file: " + path);
  }
  EXPECT_EQ(fromFile.mean().size(), 12);
}

}  // namespace
