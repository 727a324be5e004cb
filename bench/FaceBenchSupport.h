#pragma once
// What the face detector benchmarks set up alike: a 1280 x 720 frame of copies of the sample
// photo, the face box of each copy, the frame as a BGR or NV21 image, and the model cache's
// networks in a registry. The including target defines LV_SAMPLE_DIR and LV_MODEL_CACHE_DIR.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/net/ModelRegistry.h"

namespace lvbench {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;
// dlib's box of the face on the 512 x 512 sample photo.
constexpr float kPhotoBox[4] = {161.0f, 113.0f, 215.0f, 215.0f};

// The frame: `copies` copies of the photo scaled to `tile` x `tile`, copy k with its corner at
// (x0 + k * step, y), on a flat background; empty without the photo.
inline cv::Mat PhotoFrame(int tile, int copies, int x0, int step, int y) {
  cv::Mat frame(kFrameHeight, kFrameWidth, CV_8UC3, cv::Scalar(90, 110, 130));
  const cv::Mat photo = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  if (photo.empty()) return cv::Mat();
  cv::Mat scaled;
  cv::resize(photo, scaled, cv::Size(tile, tile), 0, 0, cv::INTER_AREA);
  for (int k = 0; k < copies; ++k) scaled.copyTo(frame(cv::Rect(x0 + k * step, y, tile, tile)));
  return frame;
}

// The face box of the photo copy of side `tile` whose corner is at (x, y) in the frame.
inline void PlacePhotoBox(LVAI::FaceInternal& face, int tile, float x, float y) {
  const float scale = float(tile) / 512.0f;
  face.faceBox() = {x + kPhotoBox[0] * scale, y + kPhotoBox[1] * scale, kPhotoBox[2] * scale,
                    kPhotoBox[3] * scale};
}

// The face of the photo copy of side `tile` whose corner is at (x, y), from its box: no roll,
// process flags 1.
inline LVAI::FaceInternal PhotoFace(int tile, float x, float y) {
  LVAI::FaceInternal face;
  PlacePhotoBox(face, tile, x, y);
  face.rollRadian() = 0.0f;
  face.processFlags() = 1;
  return face;
}

// The BGR frame as an image in BGR or NV21.
inline LVAI::Image ToImage(const cv::Mat& bgr, int format = LVAI::BGR) {
  LVAI::Image image(bgr.cols, bgr.rows, format, 1);
  if (format == LVAI::BGR) {
    for (int y = 0; y < bgr.rows; ++y)
      std::memcpy(image.plane0 + int64_t(y) * image.stride0, bgr.ptr(y), size_t(bgr.cols) * 3);
    return image;
  }
  cv::Mat yuv;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
  const int w = bgr.cols, h = bgr.rows;
  for (int y = 0; y < h; ++y)
    std::memcpy(image.plane0 + int64_t(y) * image.stride0, yuv.ptr(y), size_t(w));
  const uint8_t* u = yuv.ptr(h);
  const uint8_t* v = u + (w / 2) * (h / 2);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      uint8_t* p = image.plane1 + int64_t(y) * image.stride1 + 2 * x;
      p[0] = v[y * (w / 2) + x];
      p[1] = u[y * (w / 2) + x];
    }
  return image;
}

// Adds the model cache's network `id` by its path; false when the registry refuses it.
inline bool AddCacheModel(LVAI::ModelRegistry& registry, int id) {
  const std::string path =
      std::string(LV_MODEL_CACHE_DIR) + "/resources/model/" + std::to_string(id);
  return registry.appendFilePath(id, path.c_str(), path.size()) == 0;
}

// Adds the model cache's networks `ids` in their order; false at the first one refused.
inline bool AddCacheModels(LVAI::ModelRegistry& registry, std::initializer_list<int> ids) {
  for (const int id : ids)
    if (!AddCacheModel(registry, id)) return false;
  return true;
}

}  // namespace lvbench
