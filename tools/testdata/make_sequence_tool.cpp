// Writes the ground truth of a synthetic face sequence, and its frames when asked.
//   make_sequence --photos DIR [--ref DIR] --sequence S1|S2|S1-leaving --out DIR [--png]
// OUT/<sequence>.json lists every frame's faces (photo, transform, scale, roll, warped
// points); with --png, OUT/<sequence>/<index, four digits>.png holds each frame.
#include "make_sequence.h"

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using Lucernova::TestData::FaceSequence;
using Lucernova::TestData::SequenceKind;

namespace {

// Gives exit code 2 for a command line that cannot be used; a run that starts and then fails ends
// in 1.
int Usage()
{
    std::fprintf(stderr,
                 "usage: make_sequence --photos DIR [--ref DIR] --sequence S1|S2|S1-leaving --out DIR [--png]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string photos, ref, sequence, out;
    bool png = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--png") {
            png = true;
        } else if (i + 1 < argc && (arg == "--photos" || arg == "--ref" || arg == "--sequence" || arg == "--out")) {
            // A value option counts only when another argument follows it, so a trailing "--out"
            // falls through to the usage error.
            std::string& target = arg == "--photos" ? photos
                                  : arg == "--ref"  ? ref
                                  : arg == "--sequence" ? sequence
                                                        : out;
            // The reference picks one of the four strings, and ++i steps over the value so that
            // the loop does not read it as an option. A repeated option keeps its last value.
            target = argv[++i];
        } else {
            return Usage();
        }
    }
    // An empty ref is allowed and means no points. An empty sequence needs no test here, since it
    // matches none of the names below.
    if (photos.empty() || out.empty())
        return Usage();
    // Left unset on purpose: each branch below either assigns it or returns.
    SequenceKind kind;
    if (sequence == FaceSequence::Name(SequenceKind::S1))
        kind = SequenceKind::S1;
    else if (sequence == FaceSequence::Name(SequenceKind::S2))
        kind = SequenceKind::S2;
    else if (sequence == FaceSequence::Name(SequenceKind::S1Leaving))
        kind = SequenceKind::S1Leaving;
    else
        return Usage();

    try {
        const FaceSequence seq(kind, photos, ref);
        const std::filesystem::path outDir(out);
        const std::filesystem::path frameDir = outDir / sequence;
        // Runs after the photos have loaded, so a bad photo folder leaves no output folder behind.
        // Creating frameDir also creates outDir, its parent.
        std::filesystem::create_directories(png ? frameDir : outDir);
        nlohmann::json frames = nlohmann::json::array();
        for (int i = 0; i < seq.FrameCount(); ++i) {
            const auto truth = seq.Truth(i);
            nlohmann::json faces = nlohmann::json::array();
            for (const auto& face : truth.faces) {
                nlohmann::json m = nlohmann::json::array();
                for (int r = 0; r < 2; ++r)
                    m.push_back({face.toFrame(r, 0), face.toFrame(r, 1), face.toFrame(r, 2)});
                // Made as an array explicitly, so that a run without --ref writes [] and not null.
                nlohmann::json points = nlohmann::json::array();
                for (const auto& p : face.points)
                    points.push_back({p.x, p.y});
                faces.push_back({{"photo", face.photo},
                                 {"to_frame", m},
                                 {"scale", face.scale},
                                 {"roll_degrees", face.rollDegrees},
                                 {"points_in_frame", face.pointsInFrame},
                                 {"points", points}});
            }
            frames.push_back({{"index", i}, {"faces", faces}});
            if (png) {
                char name[16];
                // Frames 0 to 299 give 0000.png to 0299.png: eight characters and the terminator,
                // within the 16 bytes.
                std::snprintf(name, sizeof(name), "%04d.png", i);
                const std::filesystem::path file = frameDir / name;
                if (!cv::imwrite(file.string(), seq.Frame(i)))
                    throw std::runtime_error(file.string() + ": cannot be written");
            }
        }
        const nlohmann::json doc = {{"sequence", sequence},
                                    {"width", FaceSequence::kWidth},
                                    {"height", FaceSequence::kHeight},
                                    {"frames", frames}};
        // Written only after the last frame, so a failed image write ends the run before this file
        // is touched.
        const std::filesystem::path jsonPath = outDir / (sequence + ".json");
        std::ofstream file(jsonPath);
        file << doc.dump(1) << "\n";
        // One check covers both a failed open and a failed write, because a stream that did not
        // open stays in the failed state.
        if (!file)
            throw std::runtime_error(jsonPath.string() + ": cannot be written");
    } catch (const std::exception& e) {
        // OpenCV, JSON and filesystem errors also derive from std::exception and end here.
        std::fprintf(stderr, "make_sequence: %s\n", e.what());
        return 1;
    }
    return 0;
}
