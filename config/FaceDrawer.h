#pragma once
// Annotates an image with what face analysis found: red face boxes, landmark dots blue
// (visible) or green (hidden), the refined lip mask as a light overlay and a gender
// label per face. Drawing happens on a BGR canvas: the image itself when it is BGR,
// otherwise a BGR copy that Detach converts back into the image. One thread per drawer.

#include <memory>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"

namespace cv {
class Mat;
}

namespace LVCore {

class FaceDrawer {
 public:
  FaceDrawer();
  ~FaceDrawer();
  FaceDrawer(const FaceDrawer&) = delete;
  FaceDrawer& operator=(const FaceDrawer&) = delete;

  // Neither object is owned; both must outlive the attachment. Nothing happens when either
  // is null or the image cannot be seen as BGR.
  void Attach(Lucernova::Image* source, Lucernova::FaceFeatures* faces);
  // Without an attachment or without faces the draw calls change nothing.
  void DrawFaceBoxes();
  void DrawLandmarks();
  void DrawLipsMask();
  void DrawGender();
  // Writes a copied canvas back into the source in the source's format and forgets both.
  void Detach();

 private:
  Lucernova::Image* m_pSource = nullptr;
  // The BGR canvas of a source in another format; null when the source is drawn on itself.
  std::unique_ptr<Lucernova::Image> m_upCanvasCopy;
  // 8-bit 3-channel header over the canvas pixels.
  std::unique_ptr<cv::Mat> m_upSurface;
  Lucernova::FaceFeatures* m_pFaces = nullptr;

  bool Ready() const;
};

}  // namespace LVCore
