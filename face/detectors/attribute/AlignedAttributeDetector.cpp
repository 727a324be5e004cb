/*
 * Fits a face to a fixed 130-point template, runs a network on the aligned crop and stores the
 * first output value as an attribute. The constructor also derives a 142-point version of the
 * template, which other code can take as a reference shape. Larger landmark sets are first brought
 * back to the 130-row order by rowsOf130PointLayout, so that each row meets its counterpart in the
 * template. Every check in detectFace returns before the attribute is written, so an earlier value
 * survives a failure.
 */
#include "face/detectors/attribute/AlignedAttributeDetector.h"

#include <vector>

#include "core/LvaiError.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

// x, y of each point in a 768 x 768 canvas.
constexpr float kLandmarkTemplate[130 * 2] = {
    181.08096f, 310.93634f, 179.14252f, 340.28043f,
    178.45486f, 369.6413f, 180.02023f, 398.97372f,
    184.00165f, 428.075f, 189.93771f, 456.60223f,
    196.71912f, 484.64368f, 204.53519f, 512.58344f,
    214.61905f, 540.12744f, 227.29016f, 566.22217f,
    242.08304f, 591.14087f, 258.605f, 615.0617f,
    276.66916f, 637.7672f, 296.00635f, 659.46814f,
    317.51733f, 678.4757f, 343.54388f, 691.64355f,
    373.09457f, 696.53796f, 402.90802f, 692.9098f,
    429.77777f, 681.3796f, 452.77655f, 664.16455f,
    473.98834f, 644.1795f, 494.15262f, 622.93225f,
    512.5978f, 600.201f, 529.15594f, 576.14215f,
    543.3234f, 550.6535f, 554.5305f, 523.44604f,
    563.5835f, 495.66235f, 571.8426f, 467.65887f,
    579.67f, 439.31042f, 585.8792f, 410.2913f,
    590.02344f, 380.9231f, 591.8669f, 351.20993f,
    592.49146f, 321.48123f, 199.2262f, 279.01312f,
    230.49762f, 254.38492f, 268.4116f, 254.09216f,
    305.49286f, 263.29605f, 339.6567f, 277.31857f,
    333.2074f, 297.8863f, 300.4862f, 287.5147f,
    265.90735f, 278.92044f, 231.27054f, 276.10272f,
    437.604f, 276.78558f, 471.56122f, 263.33517f,
    508.37964f, 255.97858f, 545.2935f, 258.988f,
    573.6536f, 285.0619f, 543.058f, 278.72067f,
    509.3242f, 279.4462f, 475.2103f, 287.16245f,
    442.95776f, 297.07727f, 238.32504f, 330.77408f,
    259.82068f, 320.9335f, 285.784f, 320.22226f,
    310.60202f, 329.1528f, 328.28616f, 347.5294f,
    304.1298f, 348.6573f, 279.33292f, 349.1905f,
    256.3993f, 342.83334f, 282.61823f, 331.4659f,
    282.387f, 333.62238f, 447.25806f, 348.91708f,
    465.5105f, 332.1329f, 490.16138f, 324.61462f,
    515.652f, 326.2854f, 536.7045f, 336.41226f,
    518.2493f, 347.14648f, 495.37137f, 352.3249f,
    471.0794f, 350.9279f, 490.99988f, 335.05295f,
    493.39587f, 337.37515f, 387.71558f, 331.29913f,
    386.05356f, 377.1333f, 384.49985f, 422.5765f,
    382.96176f, 467.28784f, 354.08972f, 341.5228f,
    342.59894f, 441.69968f, 325.58783f, 472.46088f,
    339.36026f, 492.45224f, 353.5811f, 487.71057f,
    380.87973f, 502.88815f, 409.97498f, 490.31372f,
    423.54007f, 496.05954f, 438.29468f, 477.31952f,
    423.69934f, 445.05765f, 419.7006f, 343.66742f,
    304.5623f, 559.67f, 329.59113f, 545.4871f,
    360.46762f, 536.42737f, 380.7746f, 541.77954f,
    401.13464f, 537.83136f, 428.23508f, 549.1103f,
    448.4186f, 565.0979f, 432.57498f, 591.3533f,
    409.58722f, 611.853f, 375.87326f, 619.07086f,
    341.81696f, 610.1316f, 319.01944f, 587.9499f,
    316.88586f, 561.4834f, 336.91934f, 560.70087f,
    379.6253f, 564.2773f, 418.65503f, 564.0527f,
    436.42606f, 566.1346f, 418.50934f, 572.24585f,
    377.97858f, 579.5837f, 335.19427f, 569.489f,
    359.43146f, 561.69324f, 399.586f, 563.3136f,
    356.02417f, 575.80597f, 398.84647f, 577.08264f,
    316.07663f, 551.9552f, 344.28592f, 539.94775f,
    415.68542f, 542.4018f, 439.3862f, 556.6512f,
    262.35345f, 330.78552f, 302.98413f, 332.17706f,
    470.7973f, 334.64804f, 511.21f, 335.3694f,
    268.5329f, 316.78244f, 283.0391f, 311.27914f,
    297.35767f, 317.61646f, 296.60837f, 346.10797f,
    281.9329f, 351.4999f, 267.81982f, 345.1058f,
    477.1377f, 320.2861f, 491.6386f, 314.65552f,
    505.80255f, 320.99966f, 504.92108f, 349.29532f,
    490.51263f, 354.76828f, 476.34152f, 348.79413f,
};

}  // namespace

AlignedAttributeDetector::AlignedAttributeDetector()
    : m_landmarkTemplate(Eigen::Map<const PointMatrix>(kLandmarkTemplate, 130, 2)) {
  // Remap reads its source rows before it sizes the target.
  m_mappedTemplate = m_landmarkTemplate;
  // Source and target are the same matrix, so the conversion replaces the copy; m_landmarkTemplate
  // keeps the 130 rows that detectFace fits against.
  GetLandmarkConversions().m_convFace.Remap(m_mappedTemplate, m_mappedTemplate);
}

AlignedAttributeDetector::~AlignedAttributeDetector() = default;

void AlignedAttributeDetector::detect(const Image& image, FaceFeaturesInternal& features,
                                      const OptionsInternal& options) {
  for (FaceInternal& face : features.faces) detectFace(image, face, options);
}

void AlignedAttributeDetector::detectFace(const Image& image, FaceInternal& face,
                                          const OptionsInternal&) {
  const PointMatrix& landmarks = face.landmarks;
  if (landmarks.rows() == 0 || landmarks.cols() != 2 || image.empty()) {
    logError("detect failed!");
    return;
  }
  // Has to precede setInput and setOutput, which are handed the addresses of tensors local to this
  // call; they should not be queued on a network that has no session to run.
  if (!m_pNet || m_pNet->sessionCount(0) == 0) return;

  // A full face set is fitted through the rows it shares with the template's layout.
  const bool full = landmarks.rows() >= kFacePointCount;
  bool ok = false;
  // Sets below kFacePointCount are passed on as they are, and ok tells whether they could be
  // fitted. The result maps frame pixels into the 768 canvas.
  SimilarityMatrix transform = estimateSimilarityTransform(
      full ? rowsOf130PointLayout(landmarks) : landmarks, m_landmarkTemplate, ok);
  if (!ok) return;
  // The factor is 224 / 768 and scales the offsets along with the rotation part, so the canvas
  // centre 384 arrives at 384 * 0.29166666 = 112, the centre of the crop.
  transform *= 0.29166666f;  // the 768 canvas into the 224 crop
  if (!transform.allFinite()) {
    logError("%s:%d error", "detectFace", __LINE__);
    return;
  }

  const float matrix[6] = {transform(0, 0), transform(0, 1), transform(0, 2),
                           transform(1, 0), transform(1, 1), transform(1, 2)};
  Tensor input;
  warpToTensor(image, RGB, kCanvasSide, kCanvasSide, matrix, &input);
  const int plane = kCanvasSide * kCanvasSide;
  // The tensor must hold three full planes, 3 * 224 * 224 = 150528 floats, both by its count and
  // by the room up to its end, since the normalisation below writes to all of them.
  if (input.data == nullptr || input.count != 3 * plane || input.end - input.data < 3 * plane) {
    logError("%s:%d error", "detectFace", __LINE__);
    return;
  }
  const float mean[3] = {127.5f, 127.5f, 127.5f};
  const float scale[3] = {0.007843138f, 0.007843138f, 0.007843138f};
  // The mean is subtracted before scaling, so sample 0 becomes about -1, 127.5 becomes 0 and 255
  // about 1.
  normalizeTensor(input.data, 3, kCanvasSide, kCanvasSide, mean, scale);

  // The run copies in whatever the input holds: a network that takes another size would run
  // on part of the crop, or on what its input last held.
  const MNN::Tensor* session = m_pNet->inputTensor(kInputId, 0, 0);
  if (session == nullptr) {
    logError("input %s not found", tensorName(kInputId).c_str());
    return;
  }
  if (session->elementSize() != input.count) {
    logError("input %s size mismatch", tensorName(kInputId).c_str());
    return;
  }
  Tensor output;
  m_pNet->setInput(kInputId, &input).setOutput(kOutputId, &output);
  // Runs with both tensors still in scope. The output tensor is new for each face, so a run that
  // yields nothing leaves it empty and the check below ends the call.
  m_pNet->forward(0, 0);
  // Only a value the output holds is stored.
  if (output.data == nullptr || output.count < 1 || output.end - output.data < 1) return;
  face.attributes[kAttributeKey] = output.data[0];
}

// Undoes the 130 to 142 conversion: m_vecSourceIndex gives, for row k of the larger layout, the
// row of the smaller one it comes from. If entry 40 were 35, point 40 would be copied to row 35.
PointMatrix rowsOf130PointLayout(const PointMatrix& points) {
  const std::vector<int32_t>& source = GetLandmarkConversions().m_convFace.m_vecSourceIndex;
  // The loop reads one point for each table entry, so a shorter set is refused as a whole. More
  // than two columns are accepted, and only x and y are taken.
  if (points.rows() < static_cast<Eigen::Index>(source.size()) || points.cols() < 2) {
    return PointMatrix(0, 2);
  }
  // Starts at zero, so a row that no table entry names would stay at (0, 0) instead of holding
  // undefined values.
  PointMatrix rows = PointMatrix::Zero(130, 2);
  for (std::size_t k = 0; k < source.size(); ++k) {
    const int32_t s = source[k];
    // Entries outside 0 to 129 name no row of the smaller layout and are skipped; using one would
    // write outside the matrix.
    if (s < 0 || s >= 130) continue;
    rows.row(s) = points.row(static_cast<Eigen::Index>(k)).leftCols(2);
  }
  return rows;
}

}  // namespace LVAI
