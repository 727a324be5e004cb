#include "lvnet/imgproc/MatPlanes.h"

namespace LVNet {

bool IsSemiPlanarFormat(int32_t format) { return format == MAT_NV12 || format == MAT_NV21; }

bool MatPlanesOf(const Mat& mat, bool needChroma, MatPlanes* planes) {
  MatPlanes p;
  p.batch = mat.batch();
  p.rows = mat.rows().count;
  p.cols = mat.cols().count;
  p.pixelBytes = mat.channelDim().step;
  if (p.batch < 1 || p.rows < 1 || p.cols < 1 || p.pixelBytes < 1) return false;
  p.data = mat.data();  // first: GL storage sets its chroma plane when it is read back
  if (p.data == nullptr) return false;
  const int64_t held = mat.byteSize();
  if (!IsSemiPlanarFormat(mat.format())) {
    p.rowBytes = p.cols * p.pixelBytes;
    if (static_cast<int64_t>(p.batch) * p.rows * p.rowBytes > held) return false;
    *planes = p;
    return true;
  }
  p.rowBytes = mat.cols().step;
  if (p.rowBytes < p.cols || static_cast<int64_t>(p.batch) * p.rows * p.rowBytes > held) {
    return false;
  }
  const ChromaPlane chroma = mat.chromaPlane();
  if (chroma.data != nullptr && chroma.channels == 2 && chroma.rows >= (p.rows + 1) / 2 &&
      chroma.cols >= (p.cols + 1) / 2) {
    p.chroma = chroma.data;
    p.chromaRows = chroma.rows;
    p.chromaCols = chroma.cols;
  } else if (needChroma) {
    return false;
  }
  *planes = p;
  return true;
}

}  // namespace LVNet
