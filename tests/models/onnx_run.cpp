// Runs one ONNX graph through OpenCV DNN on a raw float32 input.
//
//   lv_onnx_run MODEL.onnx INPUT.bin N C H W OUT_DIR OUTPUT_NAME...
//
// INPUT.bin holds N*C*H*W float32 values (NCHW). Each named output is written
// to OUT_DIR/<name>.bin as raw float32, and its shape is printed on one line
// ("<name> d0 d1 ..."). Exit 1 with one line on stderr on any failure.
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 9) {
        std::cerr << "usage: lv_onnx_run MODEL INPUT N C H W OUT_DIR NAME...\n";
        return 1;
    }
    try {
        int dims[4];
        for (int i = 0; i < 4; ++i) {
            dims[i] = std::atoi(argv[3 + i]);
            if (dims[i] <= 0 || dims[i] > 4096) {
                std::cerr << "bad input dimension " << argv[3 + i] << "\n";
                return 1;
            }
        }
        cv::Mat input(4, dims, CV_32F);
        std::ifstream in(argv[2], std::ios::binary);
        in.read(reinterpret_cast<char*>(input.ptr<float>()),
                static_cast<std::streamsize>(input.total() * sizeof(float)));
        if (!in || in.peek() != EOF) {
            std::cerr << argv[2] << ": not " << input.total() << " float32 values\n";
            return 1;
        }
        cv::dnn::Net net = cv::dnn::readNetFromONNX(argv[1]);
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        net.setInput(input);
        std::vector<cv::String> names(argv + 8, argv + argc);
        std::vector<cv::Mat> outs;
        net.forward(outs, names);
        for (size_t i = 0; i < names.size(); ++i) {
            const cv::Mat out = outs[i].isContinuous() ? outs[i] : outs[i].clone();
            std::cout << names[i];
            for (int d = 0; d < out.dims; ++d) std::cout << " " << out.size[d];
            std::cout << "\n";
            const std::string path = std::string(argv[7]) + "/" + names[i] + ".bin";
            std::ofstream o(path, std::ios::binary);
            o.write(reinterpret_cast<const char*>(out.ptr<float>()),
                    static_cast<std::streamsize>(out.total() * sizeof(float)));
            if (!o) {
                std::cerr << path << ": cannot write\n";
                return 1;
            }
        }
    } catch (const cv::Exception& e) {
        std::cerr << "OpenCV: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
