#include "make_sequence.h"

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Lucernova::TestData {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kReferencePoints = 68;

// One face's path: whole numbers of cycles over the sequence, so the last frame runs
// smoothly into the first.
struct Path {
    double centreX, centreY, amplitudeX, amplitudeY, phaseX, phaseY;
    double baseScale;  // frame pixels per photo pixel at the middle of the 0.7..1.3 swing
    double phaseScale, phaseRoll;
};

constexpr int kCyclesX = 3;
constexpr int kCyclesY = 2;
constexpr int kCyclesScale = 4;
constexpr int kCyclesRoll = 5;
constexpr double kScaleSwing = 0.3;
constexpr double kRollDegrees = 25.0;

// S1: the photo at its own size; its face stays inside the frame at any scale and roll.
constexpr Path kGraceAlone{640, 360, 380, 110, 0.0, 0.5 * kPi, 1.0, 0.0, 0.25 * kPi};
// S2: both photos at 0.55, each in its half of the frame; the photos never overlap.
constexpr Path kGraceLeft{320, 360, 70, 110, 0.0, 0.5 * kPi, 0.55, 0.0, 0.25 * kPi};
constexpr Path kAstronautRight{960, 360, 70, 110, 0.7 * kPi, 1.3 * kPi, 0.55, 0.9 * kPi, 1.1 * kPi};

// The leaving variant: the face's centre slides to the right edge over the ten frames
// before kLeaveFirst, stays beyond it, and slides back over the ten frames after.
constexpr int kSlideFrames = 10;
constexpr double kEdgeX = FaceSequence::kWidth;
constexpr double kOutsideX = FaceSequence::kWidth + 720;

double Wave(int cycles, int index, double phase)
{
    return std::sin(2.0 * kPi * cycles * index / FaceSequence::kFrames + phase);
}

double PathX(const Path& p, int index)
{
    return p.centreX + p.amplitudeX * Wave(kCyclesX, index, p.phaseX);
}

double LeavingX(const Path& p, int index)
{
    const int first = FaceSequence::kLeaveFirst;
    const int last = FaceSequence::kLeaveFirst + FaceSequence::kLeaveFrames;  // first frame back
    if (index >= first - kSlideFrames && index < first) {
        const double t = static_cast<double>(index - (first - kSlideFrames)) / (kSlideFrames - 1);
        return PathX(p, first - kSlideFrames) + t * (kEdgeX - PathX(p, first - kSlideFrames));
    }
    if (index >= first && index < last)
        return kOutsideX;
    if (index >= last && index < last + kSlideFrames) {
        const double t = static_cast<double>(index - last) / kSlideFrames;
        return kEdgeX + t * (PathX(p, last + kSlideFrames) - kEdgeX);
    }
    return PathX(p, index);
}

// Photo pixel -> frame pixel: the photo's centre goes to (cx, cy), scaled and rolled about it.
cv::Matx23d PlaceTransform(const cv::Size& photo, double cx, double cy, double scale, double rollDegrees)
{
    const double a = rollDegrees * kPi / 180.0;
    const double c = scale * std::cos(a);
    const double s = scale * std::sin(a);
    const double px = (photo.width - 1) / 2.0;
    const double py = (photo.height - 1) / 2.0;
    // With y pointing down, this rotation turns the photo clockwise on screen for a > 0.
    return cv::Matx23d(c, -s, cx - (c * px - s * py), s, c, cy - (s * px + c * py));
}

cv::Mat ReadPhoto(const std::filesystem::path& path)
{
    cv::Mat image = cv::imread(path.string(), cv::IMREAD_COLOR);
    if (image.empty())
        throw std::runtime_error(path.string() + ": missing or not a decodable photo");
    return image;
}

// coffee.png scaled up to cover the whole frame, centred, cut to the frame's size.
cv::Mat MakeBackground(const cv::Mat& coffee)
{
    const double k = std::max(static_cast<double>(FaceSequence::kWidth) / coffee.cols,
                              static_cast<double>(FaceSequence::kHeight) / coffee.rows);
    const double tx = (FaceSequence::kWidth - coffee.cols * k) / 2.0 + 0.5 * k - 0.5;
    const double ty = (FaceSequence::kHeight - coffee.rows * k) / 2.0 + 0.5 * k - 0.5;
    cv::Mat background;
    cv::warpAffine(coffee, background, cv::Matx23d(k, 0, tx, 0, k, ty),
                   cv::Size(FaceSequence::kWidth, FaceSequence::kHeight), cv::INTER_CUBIC,
                   cv::BORDER_REFLECT101);
    return background;
}

}  // namespace

std::vector<cv::Point2d> ReadReferencePoints(const std::string& jsonPath)
{
    std::ifstream in(jsonPath, std::ios::binary);
    if (!in)
        throw std::runtime_error(jsonPath + ": cannot be opened");
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw std::runtime_error(jsonPath + ": not a JSON object");
    const auto it = doc.find("points");
    if (it == doc.end() || !it->is_array())
        throw std::runtime_error(jsonPath + ": no \"points\" array");
    if (it->size() != kReferencePoints) {
        throw std::runtime_error(jsonPath + ": " + std::to_string(it->size()) + " points, expected " +
                                 std::to_string(kReferencePoints));
    }
    std::vector<cv::Point2d> points;
    points.reserve(kReferencePoints);
    for (const nlohmann::json& p : *it) {
        if (!p.is_array() || p.size() != 2 || !p.at(0).is_number() || !p.at(1).is_number())
            throw std::runtime_error(jsonPath + ": point " + std::to_string(points.size()) + " is not [x, y]");
        const double x = p.at(0).get<double>();
        const double y = p.at(1).get<double>();
        if (!std::isfinite(x) || !std::isfinite(y))
            throw std::runtime_error(jsonPath + ": point " + std::to_string(points.size()) + " is not finite");
        points.emplace_back(x, y);
    }
    return points;
}

const char* FaceSequence::Name(SequenceKind kind)
{
    switch (kind) {
    case SequenceKind::S1:
        return "S1";
    case SequenceKind::S2:
        return "S2";
    case SequenceKind::S1Leaving:
        return "S1-leaving";
    }
    return "?";
}

FaceSequence::FaceSequence(SequenceKind kind, const std::string& photoDir, const std::string& refDir)
    : m_eKind(kind)
{
    const std::filesystem::path photos(photoDir);
    m_background = MakeBackground(ReadPhoto(photos / "coffee.png"));
    std::vector<std::pair<std::string, std::string>> names = {{"grace_hopper_512x512.jpg", "grace_hopper_512x512"}};
    if (kind == SequenceKind::S2)
        names.emplace_back("astronaut.png", "astronaut");
    m_bHasPoints = !refDir.empty();
    for (const auto& [file, stem] : names) {
        Source source;
        source.name = file;
        source.image = ReadPhoto(photos / file);
        if (m_bHasPoints)
            source.points = ReadReferencePoints((std::filesystem::path(refDir) / (stem + ".json")).string());
        m_sources.push_back(std::move(source));
    }
}

SequenceFrame FaceSequence::Truth(int index) const
{
    if (index < 0 || index >= kFrames)
        throw std::out_of_range("frame " + std::to_string(index) + " outside 0.." + std::to_string(kFrames - 1));
    SequenceFrame frame;
    frame.index = index;
    for (size_t f = 0; f < m_sources.size(); ++f) {
        const Path& path = m_eKind == SequenceKind::S2 ? (f == 0 ? kGraceLeft : kAstronautRight) : kGraceAlone;
        const Source& source = m_sources[f];
        SequenceFace face;
        face.photo = source.name;
        face.scale = path.baseScale * (1.0 + kScaleSwing * Wave(kCyclesScale, index, path.phaseScale));
        face.rollDegrees = kRollDegrees * Wave(kCyclesRoll, index, path.phaseRoll);
        const double cx = m_eKind == SequenceKind::S1Leaving ? LeavingX(path, index) : PathX(path, index);
        const double cy = path.centreY + path.amplitudeY * Wave(kCyclesY, index, path.phaseY);
        face.toFrame = PlaceTransform(source.image.size(), cx, cy, face.scale, face.rollDegrees);
        for (const cv::Point2d& p : source.points) {
            const cv::Point2d q(face.toFrame(0, 0) * p.x + face.toFrame(0, 1) * p.y + face.toFrame(0, 2),
                                face.toFrame(1, 0) * p.x + face.toFrame(1, 1) * p.y + face.toFrame(1, 2));
            face.points.push_back(q);
            // A point inside means within the pixel centres' span of the frame.
            if (q.x >= 0 && q.y >= 0 && q.x <= kWidth - 1 && q.y <= kHeight - 1)
                ++face.pointsInFrame;
        }
        frame.faces.push_back(std::move(face));
    }
    return frame;
}

cv::Mat FaceSequence::Frame(int index) const
{
    const SequenceFrame truth = Truth(index);
    cv::Mat frame = m_background.clone();
    for (size_t f = 0; f < truth.faces.size(); ++f) {
        // Transparent border: only frame pixels that map into the photo change.
        cv::warpAffine(m_sources[f].image, frame, truth.faces[f].toFrame, frame.size(), cv::INTER_LINEAR,
                       cv::BORDER_TRANSPARENT);
    }
    return frame;
}

}  // namespace Lucernova::TestData
