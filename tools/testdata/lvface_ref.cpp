// Reference face boxes and 68 landmarks for the test photos, from dlib's HOG frontal face
// detector and its 68-point shape predictor. Test-only: the predictor file is a reference,
// never shipped.
//   lvface_ref PREDICTOR.dat OUT_DIR PHOTO...
// For each photo writes OUT_DIR/<stem>.json (the largest face's box and points, in photo
// pixels) and OUT_DIR/<stem>_overlay.png (the photo with both drawn).
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Photos whose shorter side is below this are scaled up before detection: the detector
// finds no face smaller than about 80 pixels.
constexpr int kUpscaleBelow = 400;
constexpr int kPoints = 68;

int Fail(const std::string& file, const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", file.c_str(), what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: lvface_ref PREDICTOR.dat OUT_DIR PHOTO...\n");
        return 1;
    }
    dlib::shape_predictor predictor;
    try {
        dlib::deserialize(argv[1]) >> predictor;
    } catch (const std::exception& e) {
        return Fail(argv[1], std::string("cannot be read as a shape predictor (") + e.what() + ")");
    }
    if (predictor.num_parts() != kPoints)
        return Fail(argv[1], "predicts " + std::to_string(predictor.num_parts()) + " points, not 68");
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    const std::filesystem::path outDir(argv[2]);
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec)
        return Fail(outDir.string(), "cannot be created (" + ec.message() + ")");

    for (int i = 3; i < argc; ++i) {
        const std::string photoPath = argv[i];
        const cv::Mat photo = cv::imread(photoPath, cv::IMREAD_COLOR);
        if (photo.empty())
            return Fail(photoPath, "cannot be decoded");
        const int scale = std::min(photo.cols, photo.rows) < kUpscaleBelow ? 2 : 1;
        cv::Mat work = photo;
        if (scale != 1)
            cv::resize(photo, work, cv::Size(), scale, scale, cv::INTER_CUBIC);
        dlib::cv_image<dlib::bgr_pixel> image(work);
        const std::vector<dlib::rectangle> faces = detector(image);
        if (faces.empty())
            return Fail(photoPath, "no face found");
        dlib::rectangle face = faces[0];
        for (const dlib::rectangle& f : faces) {
            if (f.area() > face.area())
                face = f;
        }
        const dlib::full_object_detection shape = predictor(image, face);
        if (shape.num_parts() != kPoints)
            return Fail(photoPath, "the predictor gave " + std::to_string(shape.num_parts()) + " points");

        // Pixel centres: dlib's integer coordinates name pixels, so a point at pixel p of the
        // scaled image is at (p + 0.5) / scale - 0.5 in the photo.
        const auto toPhoto = [scale](long v) { return (static_cast<double>(v) + 0.5) / scale - 0.5; };
        nlohmann::json points = nlohmann::json::array();
        cv::Mat overlay = photo.clone();
        // Dots that stay apart on small faces: one pixel for Messi's, three for Grace Hopper's.
        const int radius = static_cast<int>((face.right() - face.left()) / scale / 80);
        for (unsigned long k = 0; k < shape.num_parts(); ++k) {
            const double x = toPhoto(shape.part(k).x());
            const double y = toPhoto(shape.part(k).y());
            points.push_back({x, y});
            cv::circle(overlay, cv::Point(cvRound(x), cvRound(y)), radius, cv::Scalar(0, 255, 0), cv::FILLED);
        }
        const double left = toPhoto(face.left());
        const double top = toPhoto(face.top());
        const double right = toPhoto(face.right());
        const double bottom = toPhoto(face.bottom());
        cv::rectangle(overlay, cv::Point(cvRound(left), cvRound(top)), cv::Point(cvRound(right), cvRound(bottom)),
                      cv::Scalar(0, 0, 255), 1);

        const std::string stem = std::filesystem::path(photoPath).stem().string();
        nlohmann::json doc = {
            {"photo", std::filesystem::path(photoPath).filename().string()},
            {"width", photo.cols},
            {"height", photo.rows},
            {"detection_scale", scale},
            {"faces_found", faces.size()},
            {"box", {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}}},
            {"points", points},
        };
        const std::filesystem::path jsonPath = outDir / (stem + ".json");
        std::ofstream out(jsonPath);
        out << doc.dump(1) << "\n";
        if (!out)
            return Fail(jsonPath.string(), "cannot be written");
        const std::filesystem::path overlayPath = outDir / (stem + "_overlay.png");
        if (!cv::imwrite(overlayPath.string(), overlay))
            return Fail(overlayPath.string(), "cannot be written");
        std::printf("%s: %zu face(s), box %.1f %.1f %.1f %.1f, %lu points\n", stem.c_str(), faces.size(), left,
                    top, right, bottom, shape.num_parts());
    }
    return 0;
}
