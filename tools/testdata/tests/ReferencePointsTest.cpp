/*
 * Checks stored 68-point face landmarks for three photos, first against the box and image size in
 * the same JSON file, then against the layout of an upright face. Distance limits scale with the
 * box width, so they suit faces of different sizes. Without LV_HAVE_REFERENCE the test is skipped.
 */
#include "make_sequence.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace Lucernova::TestData {
namespace {

// Both ends are included, so Mean(p, 36, 41) divides by 6; first must not exceed last, and last
// must be below p.size().
cv::Point2d Mean(const std::vector<cv::Point2d>& p, int first, int last)
{
    cv::Point2d sum(0, 0);
    for (int i = first; i <= last; ++i)
        sum += p[i];
    return sum / (last - first + 1);
}

// The 68-point layout: jaw 0-16 (from the photo's left), brows 17-26, nose 27-35, eyes 36-47
// (the photo's left eye first), mouth 48-67.
TEST(ReferencePoints, EachPhotoHasSixtyEightPointsInTheirPlaces)
{
    if (!LV_HAVE_REFERENCE)
        GTEST_SKIP() << "dlib or its 68-point predictor is not installed (libdlib-dev, libdlib-data)";
    const char* const photos[] = {"grace_hopper_512x512", "messi5", "astronaut"};
    for (const char* stem : photos) {
        SCOPED_TRACE(stem);
        const std::string path = std::string(LV_TESTDATA_REF_DIR) + "/" + stem + ".json";
        const std::vector<cv::Point2d> p = ReadReferencePoints(path);
        // Fatal because the fixed indices below reach 67; a failure ends the test, leaving later
        // photos untried.
        ASSERT_EQ(p.size(), 68u);
        std::ifstream in(path);
        const nlohmann::json doc = nlohmann::json::parse(in);
        const nlohmann::json& box = doc.at("box");
        const double left = box.at("left"), top = box.at("top"), right = box.at("right"), bottom = box.at("bottom");
        const double side = right - left;
        ASSERT_GT(side, 20);
        for (const cv::Point2d& q : p) {
            // Points may leave the box by 30% of its width: with left 100 and right 300, x may run
            // from 40 to 360.
            EXPECT_GE(q.x, left - 0.3 * side);
            EXPECT_LE(q.x, right + 0.3 * side);
            EXPECT_GE(q.y, top - 0.3 * side);
            EXPECT_LE(q.y, bottom + 0.3 * side);
            EXPECT_GE(q.x, 0);
            EXPECT_GE(q.y, 0);
            EXPECT_LE(q.x, doc.at("width").get<double>() - 1);
            EXPECT_LE(q.y, doc.at("height").get<double>() - 1);
        }
        const cv::Point2d eyeL = Mean(p, 36, 41), eyeR = Mean(p, 42, 47), mouth = Mean(p, 48, 67);
        const double interocular = cv::norm(eyeR - eyeL);
        EXPECT_GT(interocular, 0.2 * side);
        // Image x grows rightward, so mirrored points or swapped left and right groups fail here.
        EXPECT_LT(eyeL.x, eyeR.x);
        EXPECT_LT(p[17].x, p[26].x);
        EXPECT_LT(p[0].x, p[16].x);
        EXPECT_GT(p[30].y, std::max(eyeL.y, eyeR.y));  // nose tip below the eyes
        EXPECT_GT(mouth.y, p[30].y);                   // mouth below the nose tip
        EXPECT_GT(p[8].y, mouth.y);                    // chin below the mouth
        EXPECT_LT(Mean(p, 17, 26).y, std::min(eyeL.y, eyeR.y));  // brows above the eyes
    }
}

}  // namespace
}  // namespace Lucernova::TestData
