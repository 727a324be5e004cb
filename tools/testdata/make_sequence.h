#pragma once

// Deterministic synthetic video sequences with exact ground truth, for the face tests and
// benchmarks: warped copies of the sample photos moving over an up-scaled background.
// Any frame is made on demand from its index; the same index gives the same bytes.
//
// Coordinates are OpenCV's: pixel centres at integer positions. Each face's transform maps
// a point of its photo to the frame (frame = toFrame * (x, y, 1)).

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace Lucernova::TestData {

enum class SequenceKind {
    // Grace Hopper on the coffee background, 300 frames: Lissajous motion, scale 0.7 to 1.3,
    // roll within +-25 degrees.
    S1,
    // S1 with the astronaut beside her: two faces.
    S2,
    // S1 whose face slides out of the frame, stays wholly outside for 20 frames
    // (kLeaveFirst to kLeaveFirst + 19) and comes back.
    S1Leaving,
};

struct SequenceFace {
    std::string photo;             // the photo's file name, e.g. "grace_hopper_512x512.jpg"
    cv::Matx23d toFrame;           // photo pixel -> frame pixel
    double scale = 1;              // frame pixels per photo pixel
    double rollDegrees = 0;        // image-plane rotation, positive clockwise on screen
    std::vector<cv::Point2d> points;  // the 68 reference points warped to the frame; empty without them
    int pointsInFrame = 0;         // how many of the points lie inside the frame
};

struct SequenceFrame {
    int index = 0;
    std::vector<SequenceFace> faces;  // S1: one face; S2: Grace Hopper, then the astronaut
};

class FaceSequence {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr int kFrames = 300;
    static constexpr int kLeaveFirst = 140;
    static constexpr int kLeaveFrames = 20;

    // photoDir holds grace_hopper_512x512.jpg, astronaut.png and coffee.png; refDir, when not
    // empty, the reference points <stem>.json that lvface_ref wrote for the photos.
    // Throws std::runtime_error naming the file that is missing or malformed.
    FaceSequence(SequenceKind kind, const std::string& photoDir, const std::string& refDir = "");

    SequenceKind Kind() const { return m_eKind; }
    int FrameCount() const { return kFrames; }
    bool HasPoints() const { return m_bHasPoints; }

    // The ground truth of frame index (0 <= index < kFrames, else std::out_of_range).
    SequenceFrame Truth(int index) const;
    // Frame index as an 8-bit BGR image of kWidth x kHeight.
    cv::Mat Frame(int index) const;

    // The name used in files and logs: "S1", "S2" or "S1-leaving".
    static const char* Name(SequenceKind kind);

private:
    struct Source {
        std::string name;
        cv::Mat image;
        std::vector<cv::Point2d> points;
    };

    SequenceKind m_eKind;
    bool m_bHasPoints = false;
    cv::Mat m_background;
    std::vector<Source> m_sources;
};

// The 68 reference points lvface_ref wrote to a json file, in photo pixels. Throws
// std::runtime_error naming the file when it is missing, malformed or holds another count.
std::vector<cv::Point2d> ReadReferencePoints(const std::string& jsonPath);

}  // namespace Lucernova::TestData
