// Runs an ONNX graph once in OpenCV DNN: reads a float32 NCHW input, writes the named
// outputs one after another as float32 and prints each output's shape.
//   tfjs_onnx_run MODEL.onnx IN.f32 N C H W OUT.f32 OUTPUT_NAME...
// With --crop, cuts a square of a photo instead and writes it as the network's input:
// RGB, 0..255, NCHW [1, 3, S, S].
//   tfjs_onnx_run --crop PHOTO X Y SIDE S OUT.f32
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int Crop(char** argv)
{
    const cv::Mat photo = cv::imread(argv[2], cv::IMREAD_COLOR);
    if (photo.empty()) {
        std::cerr << argv[2] << ": cannot be decoded\n";
        return 1;
    }
    const cv::Rect box(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[5]));
    const int side = std::atoi(argv[6]);
    if (box.width <= 0 || (box & cv::Rect(0, 0, photo.cols, photo.rows)) != box || side <= 0 || side > 4096) {
        std::cerr << argv[2] << ": crop outside the " << photo.cols << " x " << photo.rows << " photo\n";
        return 1;
    }
    cv::Mat resized, rgb;
    cv::resize(photo(box), resized, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    cv::cvtColor(resized, rgb, cv::COLOR_BGR2RGB);
    const cv::Mat blob = cv::dnn::blobFromImage(rgb, 1.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
    std::ofstream out(argv[7], std::ios::binary);
    out.write(reinterpret_cast<const char*>(blob.ptr<float>()),
              static_cast<std::streamsize>(blob.total() * sizeof(float)));
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 8 && std::string(argv[1]) == "--crop")
        return Crop(argv);
    if (argc < 9) {
        std::cerr << "usage: tfjs_onnx_run MODEL.onnx IN.f32 N C H W OUT.f32 OUTPUT_NAME...\n";
        return 1;
    }
    const int dims[4] = {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])};
    for (int d : dims) {
        if (d <= 0 || d > 4096) {
            std::cerr << "bad input dimension " << d << "\n";
            return 1;
        }
    }
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(argv[1]);
        cv::Mat input(4, dims, CV_32F);
        std::ifstream in(argv[2], std::ios::binary);
        const std::streamsize bytes = static_cast<std::streamsize>(input.total() * sizeof(float));
        if (!in.read(reinterpret_cast<char*>(input.ptr<float>()), bytes)) {
            std::cerr << argv[2] << ": shorter than " << bytes << " bytes\n";
            return 1;
        }
        net.setInput(input);
        std::vector<std::string> names(argv + 8, argv + argc);
        std::vector<cv::Mat> outs;
        net.forward(outs, names);
        std::ofstream out(argv[7], std::ios::binary);
        for (size_t i = 0; i < outs.size(); ++i) {
            cv::Mat m = outs[i].isContinuous() ? outs[i] : outs[i].clone();
            std::cout << names[i];
            for (int d = 0; d < m.dims; ++d)
                std::cout << " " << m.size[d];
            std::cout << "\n";
            out.write(reinterpret_cast<const char*>(m.ptr<float>()),
                      static_cast<std::streamsize>(m.total() * sizeof(float)));
        }
        if (!out) {
            std::cerr << argv[7] << ": cannot be written\n";
            return 1;
        }
    } catch (const cv::Exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
