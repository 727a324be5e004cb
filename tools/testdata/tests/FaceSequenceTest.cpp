/*
 * Holds the sequences to their own ground truth: small helpers work out pixels and points again
 * from each frame's transform, and the tests compare them with what Frame and Truth return.
 * Further tests bound the motion, compare frame digests across call orders and instances, and feed
 * in bad indices and files. The last one runs the command-line tool as a separate process and
 * compares its JSON with the library. Sample folder, reference folder and tool path come in as
 * macros; without reference points, the checks that need them are skipped or have nothing to
 * count.
 */
#include "make_sequence.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Lucernova::TestData {
namespace {

const char* const kSampleDir = LV_SAMPLE_DIR;
// Empty when there are no reference points, which FaceSequence takes as "load none". This is an
// ordinary expression and not an #if, so LV_TESTDATA_REF_DIR has to be defined in both cases.
const char* const kRefDir = LV_HAVE_REFERENCE ? LV_TESTDATA_REF_DIR : "";
const SequenceKind kKinds[] = {SequenceKind::S1, SequenceKind::S2, SequenceKind::S1Leaving};

// Walks the image row by row over cols * elemSize bytes, 3840 for a 1280-pixel BGR row, so padding
// between rows does not enter the hash. Unsigned overflow wraps modulo 2^64, as the hash needs.
// The image size is not hashed.
std::uint64_t Digest(const cv::Mat& m)
{
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a 64
    for (int y = 0; y < m.rows; ++y) {
        const unsigned char* row = m.ptr<unsigned char>(y);
        for (size_t x = 0; x < m.cols * m.elemSize(); ++x)
            h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

// Works for either direction: given toFrame it maps photo to frame, given the inverse it maps
// frame to photo.
cv::Point2d Apply(const cv::Matx23d& m, cv::Point2d p)
{
    return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
}

// Blends the four pixels around p in double precision, as a reference for OpenCV's fixed-point
// result. For p.x = 10.25, column 10 weighs 0.75 and column 11 weighs 0.25. It reads x0 + 1 and y0
// + 1 without a range check, so the caller must keep p inside the photo with room for that
// neighbour.
cv::Vec3d Bilinear(const cv::Mat& img, cv::Point2d p)
{
    const int x0 = static_cast<int>(std::floor(p.x));
    const int y0 = static_cast<int>(std::floor(p.y));
    const double fx = p.x - x0, fy = p.y - y0;
    cv::Vec3d out;
    for (int c = 0; c < 3; ++c) {
        const auto at = [&](int x, int y) { return static_cast<double>(img.at<cv::Vec3b>(y, x)[c]); };
        out[c] = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                 fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
    }
    return out;
}

TEST(FaceSequence, FramePixelsAreThePhotosUnderTheStatedTransform)
{
    // Same order as the faces in Truth, because the loop below uses one index for both.
    const cv::Mat photos[] = {cv::imread(std::string(kSampleDir) + "/grace_hopper_512x512.jpg"),
                              cv::imread(std::string(kSampleDir) + "/astronaut.png")};
    ASSERT_FALSE(photos[0].empty());
    ASSERT_FALSE(photos[1].empty());
    for (SequenceKind kind : kKinds) {
        const FaceSequence seq(kind, kSampleDir);
        // Both ends, an ordinary frame, one from the slide and one from the gap. In S1Leaving,
        // frame 133 lies in the slide of frames 130 to 139, a third of the way to the edge (t =
        // 3/9), and 150 lies in the gap of 140 to 159.
        for (int index : {0, 77, 133, 150, 299}) {
            SCOPED_TRACE(std::string(FaceSequence::Name(kind)) + " frame " + std::to_string(index));
            const cv::Mat frame = seq.Frame(index);
            ASSERT_EQ(frame.type(), CV_8UC3);
            ASSERT_EQ(frame.size(), cv::Size(FaceSequence::kWidth, FaceSequence::kHeight));
            const SequenceFrame truth = seq.Truth(index);
            ASSERT_EQ(truth.faces.size(), kind == SequenceKind::S2 ? 2u : 1u);
            double sum = 0, worst = 0;
            int count = 0;
            // Each photo is compared on its own, although the later one is drawn over the earlier.
            // That works only while the two S2 photos do not overlap, which
            // TwoFacePhotosNeverOverlap checks.
            for (size_t f = 0; f < truth.faces.size(); ++f) {
                const cv::Mat& photo = photos[f];
                cv::Matx23d back;
                // The comparison starts from frame pixels, which sit at whole positions, and looks
                // up where each came from in the photo; hence the inverse.
                cv::invertAffineTransform(truth.faces[f].toFrame, back);
                for (int y = 0; y < frame.rows; y += 3) {
                    for (int x = 0; x < frame.cols; x += 3) {
                        const cv::Point2d p = Apply(back, cv::Point2d(x, y));
                        // Skips background pixels and a one-pixel rim of the photo. At the largest
                        // accepted p.x, cols - 2, Bilinear reads column cols - 1, the last one.
                        if (p.x < 1 || p.y < 1 || p.x > photo.cols - 2 || p.y > photo.rows - 2)
                            continue;
                        const cv::Vec3d want = Bilinear(photo, p);
                        const cv::Vec3b got = frame.at<cv::Vec3b>(y, x);
                        for (int c = 0; c < 3; ++c) {
                            const double d = std::abs(got[c] - want[c]);
                            sum += d;
                            worst = std::max(worst, d);
                            ++count;
                        }
                    }
                }
            }
            // With the photo outside the frame no pixel is compared, so this case must leave
            // before the division by count below.
            if (kind == SequenceKind::S1Leaving && index == 150) {
                EXPECT_EQ(count, 0) << "the face is drawn while it is outside the frame";
                continue;
            }
            // Keeps the averages from passing on next to nothing and count from being zero. It
            // counts channels, so 10000 is about 3334 sampled pixels.
            ASSERT_GT(count, 10000);
            // OpenCV interpolates at 1/32 pixel with fixed-point weights: small errors on
            // edges, none on average. A transform off by half a pixel gives a mean above 2.
            EXPECT_LT(sum / count, 0.5);
            EXPECT_LE(worst, 24);
        }
    }
}

TEST(FaceSequence, MotionCoversTheScaleRollAndPositionRanges)
{
    for (SequenceKind kind : {SequenceKind::S1, SequenceKind::S2}) {
        const FaceSequence seq(kind, kSampleDir);
        const size_t faces = kind == SequenceKind::S2 ? 2 : 1;
        for (size_t f = 0; f < faces; ++f) {
            SCOPED_TRACE(std::string(FaceSequence::Name(kind)) + " face " + std::to_string(f));
            // Divides the photo's base size out, so S1 and S2 share the limits 0.7 and 1.3. It
            // repeats the baseScale values of the paths and has to change with them.
            const double base = kind == SequenceKind::S2 ? 0.55 : 1.0;
            double minScale = 1e9, maxScale = 0, minRoll = 1e9, maxRoll = -1e9, minX = 1e9, maxX = -1e9;
            double maxStep = 0;
            cv::Point2d last;
            for (int i = 0; i < seq.FrameCount(); ++i) {
                const SequenceFace face = seq.Truth(i).faces.at(f);
                minScale = std::min(minScale, face.scale / base);
                maxScale = std::max(maxScale, face.scale / base);
                minRoll = std::min(minRoll, face.rollDegrees);
                maxRoll = std::max(maxRoll, face.rollDegrees);
                // (512 - 1) / 2 = 255.5 is the point the photo is scaled and rolled about, so its
                // image follows the path alone, whatever the scale and roll.
                const cv::Point2d centre = Apply(face.toFrame, cv::Point2d(255.5, 255.5));
                minX = std::min(minX, centre.x);
                maxX = std::max(maxX, centre.x);
                if (i > 0)
                    maxStep = std::max(maxStep, cv::norm(centre - last));
                last = centre;
                // The transform is a similarity of the stated scale and roll.
                const double a = face.rollDegrees * CV_PI / 180;
                EXPECT_NEAR(face.toFrame(0, 0), face.scale * std::cos(a), 1e-12);
                EXPECT_NEAR(face.toFrame(1, 0), face.scale * std::sin(a), 1e-12);
                EXPECT_NEAR(face.toFrame(0, 1), -face.toFrame(1, 0), 1e-12);
                EXPECT_NEAR(face.toFrame(1, 1), face.toFrame(0, 0), 1e-12);
            }
            // Two pairs of limits: the outer ones, with room for rounding, must not be passed, and
            // the inner ones must be reached, so a motion that barely swings fails too. Frames
            // need not hit a peak exactly: S1's scale has a period of 75 frames with its low at
            // 56.25, so frame 56 gives about 0.7001.
            EXPECT_GE(minScale, 0.7 - 1e-9);
            EXPECT_LE(maxScale, 1.3 + 1e-9);
            EXPECT_LT(minScale, 0.71);
            EXPECT_GT(maxScale, 1.29);
            EXPECT_GE(minRoll, -25 - 1e-9);
            EXPECT_LE(maxRoll, 25 + 1e-9);
            EXPECT_LT(minRoll, -24.5);
            EXPECT_GT(maxRoll, 24.5);
            // One limit for both kinds: S2 swings 70 pixels to each side, about 140 in all, and S1
            // far more.
            EXPECT_GT(maxX - minX, 100);
            // Smooth, and the last frame runs into the first.
            EXPECT_LT(maxStep, 30);
            // Here last holds the centre of frame 299, so this is the step across the loop's seam.
            // The limit of 30 fits the fastest path: S1 moves at most 380 * 2 * pi * 3 / 300,
            // about 23.9 pixels a frame in x, and about 4.6 in y.
            const cv::Point2d first = Apply(seq.Truth(0).faces.at(f).toFrame, cv::Point2d(255.5, 255.5));
            EXPECT_LT(cv::norm(first - last), 30);
        }
    }
}

TEST(FaceSequence, ReferencePointsMoveWithTheirFaceAndStayInTheFrame)
{
    // GTEST_SKIP returns from the test, so the reference files below are not opened when there are
    // none.
    if (!LV_HAVE_REFERENCE)
        GTEST_SKIP() << "dlib or its 68-point predictor is not installed (libdlib-dev, libdlib-data)";
    const std::vector<cv::Point2d> reference[] = {
        ReadReferencePoints(std::string(kRefDir) + "/grace_hopper_512x512.json"),
        ReadReferencePoints(std::string(kRefDir) + "/astronaut.json")};
    // S1Leaving is left out because its points do leave the frame; it has a test of its own.
    for (SequenceKind kind : {SequenceKind::S1, SequenceKind::S2}) {
        const FaceSequence seq(kind, kSampleDir, kRefDir);
        ASSERT_TRUE(seq.HasPoints());
        for (int i = 0; i < seq.FrameCount(); ++i) {
            const SequenceFrame truth = seq.Truth(i);
            for (size_t f = 0; f < truth.faces.size(); ++f) {
                const SequenceFace& face = truth.faces[f];
                ASSERT_EQ(face.points.size(), 68u);
                EXPECT_EQ(face.pointsInFrame, 68) << FaceSequence::Name(kind) << " frame " << i;
                for (size_t k = 0; k < 68; ++k) {
                    // Maps the point read from the file again through the published matrix, so
                    // points and toFrame cannot drift apart unnoticed.
                    const cv::Point2d want = Apply(face.toFrame, reference[f][k]);
                    ASSERT_NEAR(face.points[k].x, want.x, 1e-9);
                    ASSERT_NEAR(face.points[k].y, want.y, 1e-9);
                }
            }
        }
    }
    // Without a reference folder the faces carry no points.
    const FaceSequence bare(SequenceKind::S1, kSampleDir);
    EXPECT_FALSE(bare.HasPoints());
    EXPECT_TRUE(bare.Truth(5).faces.at(0).points.empty());
}

TEST(FaceSequence, TwoFacePhotosNeverOverlap)
{
    const FaceSequence seq(SequenceKind::S2, kSampleDir);
    for (int i = 0; i < seq.FrameCount(); ++i) {
        const SequenceFrame truth = seq.Truth(i);
        ASSERT_EQ(truth.faces.size(), 2u);
        EXPECT_EQ(truth.faces[0].photo, "grace_hopper_512x512.jpg");
        EXPECT_EQ(truth.faces[1].photo, "astronaut.png");
        std::vector<cv::Point2f> quads[2];
        for (int f = 0; f < 2; ++f) {
            // The corners are the outer edges of the corner pixels, half a pixel beyond their
            // centres, and are listed in order around the square, as the intersection of convex
            // polygons needs.
            for (cv::Point2d c : {cv::Point2d(-0.5, -0.5), cv::Point2d(511.5, -0.5), cv::Point2d(511.5, 511.5),
                                  cv::Point2d(-0.5, 511.5)})
                quads[f].push_back(cv::Point2f(Apply(truth.faces[f].toFrame, c)));
        }
        std::vector<cv::Point2f> overlap;
        // The result is the shared area, 0 when the photos are apart. Every frame is tested
        // because the extremes alone do not settle it: at full scale a photo reaches 362 * 0.55 *
        // 1.3, about 259 pixels, from its centre, so the left one could reach x = 649 and the
        // right one x = 631 if all peaks fell together.
        EXPECT_LE(cv::intersectConvexConvex(quads[0], quads[1], overlap), 0.0f) << "frame " << i;
    }
}

TEST(FaceSequence, SameFramesWhateverTheOrderOrInstance)
{
    for (SequenceKind kind : kKinds) {
        const FaceSequence a(kind, kSampleDir);
        const FaceSequence b(kind, kSampleDir);
        std::vector<std::uint64_t> forward, backward;
        const std::vector<int> indices = {0, 1, 149, 298, 299};
        for (int i : indices)
            forward.push_back(Digest(a.Frame(i)));
        // Renders from the last index to the first but inserts at the front, so both vectors list
        // the digests in the order of indices.
        for (auto it = indices.rbegin(); it != indices.rend(); ++it)
            backward.insert(backward.begin(), Digest(b.Frame(*it)));
        EXPECT_EQ(forward, backward) << FaceSequence::Name(kind);
        // Asks the first instance for frame 0 again after later frames. It would differ if drawing
        // left marks on the shared background instead of on a copy.
        EXPECT_EQ(Digest(a.Frame(0)), forward[0]);
        // Without this, a sequence that returned one constant image would pass the comparisons
        // above.
        EXPECT_NE(forward[0], forward[1]) << "consecutive frames are identical";
    }
}

// The bytes of a few frames, as every run on this system's OpenCV 4.6 makes them (also
// with its SIMD paths disabled). A change here changes every test that reads the sequences.
TEST(FaceSequence, FramesHaveTheirRecordedDigests)
{
    struct Case {
        SequenceKind kind;
        int index;
        std::uint64_t digest;
    };
    // S1Leaving has only a frame from the gap, since outside frames 130 to 169 it follows S1's
    // path and would repeat S1's digests.
    const Case cases[] = {
        {SequenceKind::S1, 0, 0xb6a0b74675753815ull},         {SequenceKind::S1, 150, 0x61b44d98851d505eull},
        {SequenceKind::S1, 299, 0xe6faa7e974e2f120ull},       {SequenceKind::S2, 0, 0x80d72d1d21f0df84ull},
        {SequenceKind::S2, 150, 0xdb4071871a21164eull},       {SequenceKind::S2, 299, 0xcf9003650a1f4425ull},
        {SequenceKind::S1Leaving, 150, 0x44c9c15221768ccbull},
    };
    ASSERT_GT(std::size(cases), 0u);
    for (const Case& c : cases) {
        const FaceSequence seq(c.kind, kSampleDir);
        EXPECT_EQ(Digest(seq.Frame(c.index)), c.digest) << FaceSequence::Name(c.kind) << " frame " << c.index;
    }
}

TEST(FaceSequence, LeavingFaceIsWhollyOutsideForTwentyFrames)
{
    const FaceSequence seq(SequenceKind::S1Leaving, kSampleDir, kRefDir);
    const FaceSequence plain(SequenceKind::S1, kSampleDir, kRefDir);
    // The first frame of the gap stands for the bare background; the other gap frames must match
    // it byte for byte.
    const cv::Mat empty = seq.Frame(FaceSequence::kLeaveFirst);
    int outside = 0;
    for (int i = 0; i < seq.FrameCount(); ++i) {
        const SequenceFace face = seq.Truth(i).faces.at(0);
        const SequenceFace still = plain.Truth(i).faces.at(0);
        const cv::Point2d centre = Apply(face.toFrame, cv::Point2d(255.5, 255.5));
        // Half-open range: frames 140 to 159 are away, and 160 is the first one back.
        const bool away = i >= FaceSequence::kLeaveFirst && i < FaceSequence::kLeaveFirst + FaceSequence::kLeaveFrames;
        // The path puts the centre at x = 1280 + 720 = 2000. At the largest scale, 1.3, the
        // half-diagonal is about 471 pixels, so the photo starts no further left than about 1529.
        if (away) {
            ++outside;
            // The nearest photo pixel is more than the photo's half-diagonal beyond the edge.
            EXPECT_GT(centre.x - 256 * std::sqrt(2.0) * face.scale, FaceSequence::kWidth) << i;
            EXPECT_EQ(face.pointsInFrame, 0) << i;
            EXPECT_EQ(Digest(seq.Frame(i)), Digest(empty)) << i;
        } else if (i < FaceSequence::kLeaveFirst - 10 ||
                   i >= FaceSequence::kLeaveFirst + FaceSequence::kLeaveFrames + 10) {
            // Compared exactly, without a tolerance, because outside the slides both kinds
            // evaluate the same path. The two 10s in the condition repeat the slide length of
            // make_sequence.cpp and must follow it.
            EXPECT_EQ(face.toFrame, still.toFrame) << i;
        }
        // Without reference points pointsInFrame stays 0 in every frame, so the count says
        // something only when points were loaded.
        if (!away && seq.HasPoints()) {
            EXPECT_GT(face.pointsInFrame, 0) << "frame " << i << " lost the face outside the gap";
        }
    }
    EXPECT_EQ(outside, FaceSequence::kLeaveFrames);
    // The frames on either side of the gap, 139 and 160, have the face's centre exactly on the
    // right edge (t = 9/9 and t = 0/10), so part of the photo must still show.
    EXPECT_NE(Digest(seq.Frame(FaceSequence::kLeaveFirst - 1)), Digest(empty));
    EXPECT_NE(Digest(seq.Frame(FaceSequence::kLeaveFirst + FaceSequence::kLeaveFrames)), Digest(empty));
}

TEST(FaceSequence, BadArgumentsAndFilesAreRefusedNamingThem)
{
    const FaceSequence seq(SequenceKind::S1, kSampleDir);
    for (int index : {-1, FaceSequence::kFrames, 1 << 30})
        EXPECT_THROW(seq.Truth(index), std::out_of_range) << index;
    // Frame asks Truth first, so the same range check covers it.
    EXPECT_THROW(seq.Frame(-1), std::out_of_range);

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lv_face_sequence_bad";
    // Clears what an interrupted earlier run may have left; a folder that does not exist is no
    // error here.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a constructor reads it.
        std::ofstream(dir / name) << text;
    };
    struct Case {
        const char* label;
        std::string json;
    };
    // Sixty-seven well-formed points, so that only their number is wrong.
    std::string points67 = "{\"points\": [";
    for (int i = 0; i < 67; ++i)
        points67 += std::string(i ? "," : "") + "[1, 2]";
    points67 += "]}";
    const Case cases[] = {
        {"not JSON", "{points"},
        {"no points", "{\"box\": {}}"},
        {"67 points", points67},
        {"a point of text", "{\"points\": [\"a\"]}"},
    };
    ASSERT_GT(std::size(cases), 0u);
    for (const Case& c : cases) {
        // Each case overwrites the one file that S1 looks up, named after the photo's stem.
        write("grace_hopper_512x512.json", c.json);
        try {
            // The photos come from the real folder, so loading gets past the images and stops at
            // the bad points file.
            const FaceSequence bad(SequenceKind::S1, kSampleDir, dir.string());
            ADD_FAILURE() << c.label << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("grace_hopper_512x512.json"), std::string::npos) << e.what();
        }
    }
    try {
        // The constructor reads the background before any face photo, so coffee.png is the file
        // named for an empty folder.
        const FaceSequence bad(SequenceKind::S2, dir.string());
        ADD_FAILURE() << "a folder without photos was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("coffee.png"), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(dir);
}

TEST(MakeSequenceTool, WritesTheSameTruthOnEveryRun)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lv_make_sequence_tool";
    std::filesystem::remove_all(dir);
    std::string texts[2];
    // Two processes write to folders of their own, "0" and "1", which the tool creates itself.
    for (int run = 0; run < 2; ++run) {
        const std::filesystem::path out = dir / std::to_string(run);
        std::string command = std::string(LV_MAKE_SEQUENCE_PATH) + " --photos " + kSampleDir + " --sequence S2 --out " +
                              out.string();
        // Tests the first character: an empty folder name means no --ref, the same choice that seq
        // makes below.
        if (*kRefDir)
            command += std::string(" --ref ") + kRefDir;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(out / "S2.json");
        texts[run].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(texts[0], texts[1]);
    const nlohmann::json doc = nlohmann::json::parse(texts[0]);
    ASSERT_EQ(doc.at("frames").size(), static_cast<size_t>(FaceSequence::kFrames));
    const FaceSequence seq(SequenceKind::S2, kSampleDir, kRefDir);
    const nlohmann::json& face = doc.at("frames").at(123).at("faces").at(1);
    EXPECT_EQ(face.at("photo"), "astronaut.png");
    // toFrame(1, 2) is the vertical shift of the second face. The JSON library writes doubles with
    // enough digits to read them back unchanged, so the tight comparison holds.
    EXPECT_DOUBLE_EQ(face.at("to_frame").at(1).at(2).get<double>(), seq.Truth(123).faces.at(1).toFrame(1, 2));
    EXPECT_EQ(face.at("points").size(), seq.Truth(123).faces.at(1).points.size());

    // Refused arguments and folders: a usage error, and an error naming the missing photo.
    const std::string tool = LV_MAKE_SEQUENCE_PATH;
    // The unknown name is refused before any path is used, so neither x has to exist nor is y
    // created.
    EXPECT_NE(std::system((tool + " --sequence S3 --photos x --out y 2>/dev/null").c_str()), 0);
    std::filesystem::create_directories(dir);
    const std::filesystem::path err = dir / "stderr.txt";
    // dir holds no photos, so the tool fails on the background; its stderr goes to a file to be
    // searched for the name.
    EXPECT_NE(std::system((tool + " --sequence S1 --photos " + dir.string() + " --out " + dir.string() + " 2>" +
                           err.string()).c_str()), 0);
    std::ifstream errIn(err);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string message((std::istreambuf_iterator<char>(errIn)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("coffee.png"), std::string::npos) << message;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Lucernova::TestData
