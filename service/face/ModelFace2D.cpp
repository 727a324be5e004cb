/*
 * Expands the built-in template tables into the arrays that mesh builders read. The constructor
 * copies only the region rectangles; LoadTemplate then scales the points, derives the material
 * landmarks from the scaled ones and fills the triangle lists. Both variants are held side by
 * side, and the getters pick one by m_nMode at the moment of the call. They return pointers into
 * the object, so these last no longer than it does.
 */
#include "service/face/ModelFace2D.h"

#include <cstring>

namespace ServiceEngine {

namespace {

// kTemplateLandmarks, kTemplateMeshPoints (normalised, [variant][point][x, y]) and
// kTemplateMeshTriangles.
#include "service/face/ModelFace2DTables.inc"

// Ten triangles that fill the closed ring of twelve mesh points 96 to 107, zigzagging between
// 96-102 on one side and 103-107 on the other.
constexpr uint16_t kMouthTriangles[ModelFace2D::kMouthTriangleCount][3] = {
    {96, 97, 107},  {97, 98, 107},   {98, 107, 106},  {98, 99, 106},   {99, 106, 105},
    {99, 100, 105}, {100, 105, 104}, {100, 101, 104}, {101, 104, 103}, {101, 102, 103},
};

// Each entry is x, y, width, height in canvas pixels, so entry 1 spans x 350 to 650 and y 800 to
// 920. Users select an entry by position, as kLipStickRegionRect does, so the order must stay even
// where entries hold equal values.
constexpr ModelFace2D::RegionRect kRegionRects[ModelFace2D::kRegionCount] = {
    {70, 50, 850, 1120},   // 0: whole face and forehead
    {350, 800, 300, 120},  // 1: mouth
    {210, 410, 290, 110},  // 2: image-left brow, wide
    {210, 410, 260, 110},  // 3: image-left brow
    {540, 410, 260, 110},  // 4: image-right brow
    {200, 400, 300, 300},  // 5: image-left eye area
    {500, 400, 300, 300},  // 6: image-right eye area
    {200, 400, 300, 300},  // 7: image-left eye area
    {500, 400, 300, 300},  // 8: image-right eye area
    {200, 400, 300, 300},  // 9: image-left eye area
    {500, 400, 300, 300},  // 10: image-right eye area
    {260, 535, 180, 90},   // 11: below the image-left eye
    {575, 535, 180, 90},   // 12: below the image-right eye
};

// Eye contours the eye and brow materials are painted on, in template pixels.
struct MaterialPoint {
  // The landmark slot that this point replaces. LoadMaterial writes to it without a range check,
  // so it must stay below kLandmarkCount.
  int index;
  float x;
  float y;
};

// These are absolute pixels that never pass through the canvas scaling, so a change of canvas size
// would not carry over to them.
constexpr MaterialPoint kMaterialEyePoints1[16] = {
    {18, 293.0f, 553.0f}, {19, 325.0f, 528.0f}, {20, 361.0f, 521.0f},  {21, 397.0f, 536.0f},
    {22, 424.0f, 569.0f}, {23, 390.0f, 571.0f}, {24, 355.0f, 576.92f}, {25, 321.04f, 570.41f},
    {36, 723.0f, 546.0f}, {37, 686.0f, 521.0f}, {38, 649.0f, 516.0f},  {39, 616.0f, 534.0f},
    {40, 590.0f, 567.0f}, {41, 622.1f, 565.5f}, {42, 657.2f, 568.5f},  {43, 690.0f, 560.0f},
};

constexpr MaterialPoint kMaterialEyePoints2[16] = {
    {18, 292.0f, 551.0f}, {19, 322.0f, 528.0f}, {20, 361.0f, 525.0f}, {21, 397.0f, 538.0f},
    {22, 418.0f, 565.0f}, {23, 388.0f, 574.0f}, {24, 352.0f, 578.0f}, {25, 320.0f, 570.0f},
    {36, 707.0f, 551.0f}, {37, 678.0f, 531.0f}, {38, 643.0f, 527.0f}, {39, 608.0f, 538.0f},
    {40, 586.0f, 565.0f}, {41, 618.0f, 574.0f}, {42, 652.0f, 578.0f}, {43, 683.0f, 570.0f},
};

// N is deduced from all three arrays, so a table whose length differs from its destination does
// not compile.
template <int N>
void LoadPoints(const float (&source)[N][2], LVCore::Vector2 (&normalized)[N],
                LVCore::Vector2 (&pixels)[N]) {
  for (int i = 0; i < N; ++i) {
    normalized[i] = LVCore::Vector2(source[i][0], source[i][1]);
    // For example, a normalised (0.5, 0.5) becomes the pixel (500, 750).
    pixels[i] = LVCore::Vector2(source[i][0] * ModelFace2D::kCanvasWidth,
                                source[i][1] * ModelFace2D::kCanvasHeight);
  }
}

void LoadMaterial(const LVCore::Vector2* pixels, const MaterialPoint (&eyes)[16],
                  LVCore::Vector2* material) {
  // The full copy comes first because it would otherwise overwrite the eye points; landmarks not
  // listed in eyes keep their plain template position.
  std::memcpy(material, pixels, sizeof(LVCore::Vector2) * ModelFace2D::kLandmarkCount);
  for (const MaterialPoint& p : eyes) material[p.index] = LVCore::Vector2(p.x, p.y);
}

}  // namespace

// The point tables are zeroed by their member initialisers.
ModelFace2D::ModelFace2D(bool materialFlag) : m_bMaterial(materialFlag ? 1 : 0) {
  std::memcpy(m_aRegionRects, kRegionRects, sizeof(m_aRegionRects));
}

ModelFace2D::~ModelFace2D() = default;

// Leaves m_nMode alone and fills both variants, so the mode can be switched later without loading
// again.
void ModelFace2D::LoadTemplate() {
  LoadPoints(kTemplateLandmarks[0], m_aLandmarksNormalized1, m_aLandmarksPixels1);
  LoadPoints(kTemplateMeshPoints[0], m_aMeshPointsNormalized1, m_aMeshPointsPixels1);
  LoadPoints(kTemplateLandmarks[1], m_aLandmarksNormalized2, m_aLandmarksPixels2);
  LoadPoints(kTemplateMeshPoints[1], m_aMeshPointsNormalized2, m_aMeshPointsPixels2);
  // Reads the pixel landmarks, so it has to follow the LoadPoints calls that fill them.
  LoadMaterial(m_aLandmarksPixels1, kMaterialEyePoints1, m_aMaterialLandmarks1);
  LoadMaterial(m_aLandmarksPixels2, kMaterialEyePoints2, m_aMaterialLandmarks2);
  std::memcpy(m_aMeshTriangles, kTemplateMeshTriangles, sizeof(m_aMeshTriangles));
  std::memcpy(m_aMouthTriangles, kMouthTriangles, sizeof(m_aMouthTriangles));
  for (int i = 0; i < kFaceFanTriangleCount; ++i) {
    // The last triangle wraps to the start of the ring: i = 0 gives (115, 116, 58), i = 54 gives
    // (169, 170, 58) and i = 55 gives (170, 115, 58).
    const int next = i + 1 < kFaceFanTriangleCount ? 116 + i : 115;
    m_aFaceFanTriangles[i][0] = static_cast<uint16_t>(115 + i);
    m_aFaceFanTriangles[i][1] = static_cast<uint16_t>(next);
    m_aFaceFanTriangles[i][2] = 58;
  }
}

// A pointer fetched before a mode change keeps pointing at the earlier variant, so fetch it again
// after setting m_nMode.
const LVCore::Vector2* ModelFace2D::GetMeshPointsNormalized() const {
  return IsSecondVariant() ? m_aMeshPointsNormalized2 : m_aMeshPointsNormalized1;
}

const LVCore::Vector2* ModelFace2D::GetMeshPointsPixels() const {
  return IsSecondVariant() ? m_aMeshPointsPixels2 : m_aMeshPointsPixels1;
}

const LVCore::Vector2* ModelFace2D::GetLandmarksNormalized() const {
  return IsSecondVariant() ? m_aLandmarksNormalized2 : m_aLandmarksNormalized1;
}

const LVCore::Vector2* ModelFace2D::GetLandmarksPixels() const {
  return IsSecondVariant() ? m_aLandmarksPixels2 : m_aLandmarksPixels1;
}

const LVCore::Vector2* ModelFace2D::GetMaterialLandmarks() const {
  return IsSecondVariant() ? m_aMaterialLandmarks2 : m_aMaterialLandmarks1;
}

}  // namespace ServiceEngine
