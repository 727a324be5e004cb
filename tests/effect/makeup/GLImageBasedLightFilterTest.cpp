// The image-based-light filter: a tilted plane drawn into a float target against a CPU model
// of the shading for each program and texture choice, the panorama lookups, the glitter
// layer, the program keys and defines, the texture checks and the model draw's inputs.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "effect/makeup/GLImageBasedLightFilter.h"
#include "effect/makeup/ImageBasedLightConfig.h"
#include "effect/makeup/Matrix4.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceTestSupport.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/ShaderTable.h"
#include "support/LogCapture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLImageBasedLightFilter;
using EffectEngine::Matrix4;
using EffectEngine::SIBLParam;
using EffectEngine::SIBLSwitchOption;
using lvtest::FloatImage;

// Draws a tilted plane through GLImageBasedLightFilter into a small float target and compares
// sampled pixels with a CPU model of the same shading. MakeScene, MakeParam and Textures feed both
// sides: ShadingAt finds the surface point under a pixel, and ShadeReference turns that point into
// the expected colour. The fixture sets the switches, initialises the filter, binds textures and
// then draws, in that order, because the switches decide which program is built. Further cases
// check the panorama lookups, glitter, program keys, log lines for absent inputs and shader text
// read from files.
constexpr int kWidth = 64;
constexpr int kHeight = 32;
// Cut off after seven decimals. The relative error is about 2e-8, far below the 1e-3 tolerance of
// the picture comparisons.
constexpr double kPi = 3.1415926;
constexpr float kClear = 0.25f;

// ---- A small double-precision vector for the CPU model.

struct Vec3 {
  // The zero defaults matter: ShadeReference declares its running sums for colour, direct light
  // and irradiance without a value and adds to them.
  double x = 0.0, y = 0.0, z = 0.0;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 operator+(Vec3 a, double s) { return {a.x + s, a.y + s, a.z + s}; }
Vec3 Splat(double s) { return {s, s, s}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Needs a vector of non-zero length; a zero vector gives 0 times infinity, which is NaN.
Vec3 Normalize(Vec3 a) { return a * (1.0 / std::sqrt(Dot(a, a))); }
Vec3 Mix(Vec3 a, Vec3 b, double t) { return a + (b - a) * t; }
// A NaN fails both comparisons and comes back unchanged, so this guards against values out of
// range but not against NaN.
double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
Vec3 Rgb(const std::array<float, 4>& c) { return {c[0], c[1], c[2]}; }
// Uses the upper-left 3 x 3 part, indexed row then column, so a translation in the fourth column
// has no effect. That suits directions; a point would lose its offset.
Vec3 Apply3(const Matrix4& m, Vec3 v) {
  const auto& d = m.m_aData;
  return {d[0][0] * v.x + d[0][1] * v.y + d[0][2] * v.z,
          d[1][0] * v.x + d[1][1] * v.y + d[1][2] * v.z,
          d[2][0] * v.x + d[2][1] * v.y + d[2][2] * v.z};
}

// ---- The scene: a 300 x 300 plane, tilted, 100 in front of the camera at the origin.

constexpr float kHalfSize = 150.0f;

struct Scene {
  Matrix4 model;
  Matrix4 normal;
  Matrix4 view;
  Matrix4 projection;
};

// Builds the matrices that both the filter and the ray casting in ShadingAt depend on. ShadingAt
// reads the model and normal matrices back, but it has the effect of the view and projection
// matrices written into its ray, so a change to those two must be made there as well.
Scene MakeScene() {
  Scene scene;
  scene.model.Rotate(20.0f, 1.0f, 0.0f, 0.0f);
  scene.model.Rotate(-25.0f, 0.0f, 1.0f, 0.0f);
  scene.model.Translate(0.0f, 0.0f, 100.0f);
  scene.normal = scene.model;
  // The inverse transpose keeps normals perpendicular to the surface under any scaling. With
  // rotations and a translation alone its 3 x 3 part is the rotation itself, which is why
  // ShadingAt may use it for the tangent and binormal too.
  scene.normal.Inverse();
  scene.normal.Transpose();
  // The scene looks along positive z, while the projection takes w from minus z. Mirroring z turns
  // a depth of 100 into -100 and so gives w = 100; without it the plane would lie behind the
  // camera and be clipped.
  scene.view.m_aData[2][2] = -1.0f;
  // Focal length 64 pixels, principal point at the centre, near 1, far 1600.
  const double nearZ = 1.0, farZ = 1600.0;
  // Focal length over half the target size: 64 / 32 = 2 across and, in the next line, 64 / 16 = 4
  // down. ShadingAt divides by the same 2 and 4.
  scene.projection.m_aData[0][0] = 2.0f;
  scene.projection.m_aData[1][1] = 4.0f;
  // With the next entry this maps near to -1 and far to 1. At depth 1 the clip z is 1601/1599 -
  // 3200/1599 = -1 with w = 1; at depth 1600 it is 1600 with w = 1600.
  scene.projection.m_aData[2][2] = static_cast<float>(-(farZ + nearZ) / (farZ - nearZ));
  scene.projection.m_aData[2][3] = static_cast<float>(-2.0 * farZ * nearZ / (farZ - nearZ));
  scene.projection.m_aData[3][2] = -1.0f;
  // Cleared so that w is the depth alone, without a constant added to it.
  scene.projection.m_aData[3][3] = 0.0f;
  return scene;
}

// ---- The constant material textures and the records.

struct Textures {
  // Decoded as 2v - 1 this is (0.1, -0.1, 0.9): a normal leaning a little along both the tangent
  // and the binormal, so a swapped or negated axis changes the result.
  std::array<float, 4> bump = {0.55f, 0.45f, 0.95f, 1.0f};
  std::array<float, 4> dfg = {0.6f, 0.25f, 0.0f, 1.0f};
  std::array<float, 4> env = {0.8f, 0.6f, 0.4f, 1.0f};
  std::array<float, 4> irradiance = {0.5f, 0.45f, 0.4f, 1.0f};
  std::array<float, 4> diffuse = {0.7f, 0.35f, 0.3f, 0.9f};
  std::array<float, 4> pbr = {0.45f, 0.3f, 0.8f, 1.0f};
  // The model takes the red channel of this texture and of the metallic, occlusion and opacity
  // ones. Green and blue hold another value, so a shader reading the wrong channel would miss the
  // expected colour.
  std::array<float, 4> roughness = {0.35f, 0.9f, 0.9f, 1.0f};
  std::array<float, 4> metallic = {0.6f, 0.1f, 0.1f, 1.0f};
  std::array<float, 4> ao = {0.5f, 0.1f, 0.1f, 1.0f};
  std::array<float, 4> opacity = {0.6f, 0.2f, 0.2f, 1.0f};
  std::array<float, 4> rainbow = {0.9f, 0.5f, 0.7f, 1.0f};
  // Zero keeps the glitter layer invisible by default; the glitter cases raise the mask
  // themselves.
  std::array<float, 4> glitterMask = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Fills a record with distinct, mostly uneven values so that a mixed-up uniform shows in the
// picture. The tables below hold three lights, so the argument must lie between 0 and 3. Position
// and colour are pushed in pairs, and MakeFilter later takes the light count from the positions.
SIBLParam MakeParam(int lights) {
  SIBLParam param;
  param.Reset();
  param.m_aViewPos[0] = 5.0f;
  param.m_aViewPos[1] = -3.0f;
  param.m_aViewPos[2] = 0.0f;
  const std::array<float, 3> directions[3] = {
      {-0.7f, 0.55f, 0.45f}, {-0.4f, 0.55f, 0.45f}, {-0.7f, 0.85f, 0.45f}};
  const std::array<float, 4> colors[3] = {
      {1.0f, 0.9f, 0.8f, 1.5f}, {0.4f, 0.5f, 1.0f, 0.8f}, {0.9f, 0.3f, 0.2f, 1.2f}};
  for (int i = 0; i < lights; ++i) {
    param.m_vecDirLightPositions.push_back(directions[i]);
    param.m_vecDirLightColors.push_back(colors[i]);
  }
  param.m_fLightingSpecularAlpha = 0.9f;
  param.m_fBumpTextureAlpha = 0.5f;
  const float base[4] = {0.55f, 0.3f, 0.25f, 0.85f};
  for (int c = 0; c < 4; ++c) param.m_aBaseColor[c] = base[c];
  param.m_fRoughness = 0.5f;
  param.m_fMetallic = 0.2f;
  param.m_fAODegree = 0.9f;
  param.m_fAOTextureAlpha = 0.4f;
  param.m_fReflectance = 0.5f;
  param.m_fClearCoatRoughness = 0.8f;
  param.m_fClearCoat = 1.0f;
  param.m_fEnvMapRotate = 30.0f;
  param.m_fIBLLuminance = 1.2f;
  // Nine basis terms times three channels, stored red, green, blue per term: term i starts at 3 *
  // i, which is how ShadeReference reads them.
  const float sh[27] = {0.6f,  0.55f,  0.5f,  0.1f,  0.05f,  0.02f, -0.05f, 0.04f, 0.06f,
                        0.08f, 0.06f,  0.04f, 0.03f, -0.02f, 0.01f, 0.02f,  0.03f, 0.01f,
                        0.04f, 0.02f,  0.05f, 0.01f, 0.02f,  0.03f, -0.02f, 0.01f, 0.02f};
  for (int i = 0; i < 27; ++i) param.m_aIBLSH[i] = sh[i];
  // GlitterReference uses entries 1 and 2 of the scale and depth arrays, one for each noise layer;
  // entry 0 keeps what Reset left there.
  param.m_aGlitterScale[1] = 2.0f;
  param.m_aGlitterScale[2] = 3.5f;
  param.m_aGlitterDepth[1] = 0.4f;
  // With depth 0 the second layer samples the noise twice at the same point, so its product is a
  // square and cannot be negative. The first layer, with depth 0.4, covers the case of two
  // different points.
  param.m_aGlitterDepth[2] = 0.0f;
  param.m_fGlitterIntensity = 0.8f;
  return param;
}

// ---- CPU model of the shading, written from the material's definition.

// The panorama coordinate of a direction (unit length taken), turned by `rotate` degrees.
std::array<double, 2> Panorama(Vec3 d, bool flip, double rotate) {
  // The angle around the y axis gives u and the angle from the y axis gives v. For (1, 0, 0) the
  // acos is a quarter turn, so u is about 0 and v about 0.5; a rotation of 90 degrees then moves u
  // to 0.25.
  d = Normalize(d);
  const double horizontal = std::sqrt(d.x * d.x + d.z * d.z);
  const double sign = d.x > 0.0 ? 1.0 : (d.x < 0.0 ? -1.0 : 0.0);
  double u = (sign * std::acos(Clamp(-d.z / horizontal, -1.0, 1.0)) - kPi / 2.0) / (2.0 * kPi);
  // Rounding can push a unit component slightly past 1, where acos gives NaN; the clamp prevents
  // that.
  double v = std::acos(Clamp(d.y, -1.0, 1.0)) / kPi;
  if (flip) v = 1.0 - v;
  u += rotate / 360.0;
  // Subtracting the floor wraps u into the range from 0 to 1 for negative values as well: -0.5,
  // from the direction (-1, 0, 0), becomes 0.5.
  u -= std::floor(u);
  return {u, v};
}

// The GGX normal distribution. The second argument is the squared roughness, so callers pass r * r
// and the function squares it again. At noh = 1 the result is 1 / (pi * a2): with alpha 0.25 that
// is about 5.09.
double Distribution(double noh, double alpha) {
  const double a2 = alpha * alpha;
  const double d = (noh * a2 - noh) * noh + 1.0;
  return a2 / (kPi * d * d);
}

// What one pixel's ray hits. The three frame vectors need not have unit length, because
// ShadeReference normalises them before use.
struct Shading {
  Vec3 position;  // world
  Vec3 normal;    // world, unnormalised
  Vec3 tangent;
  Vec3 binormal;
};

// The texel an environment lookup at `uv` reads, for the panorama test; constant otherwise.
using EnvLookup = std::function<Vec3(const std::array<double, 2>& uv, const Textures& t)>;
// Ignores the coordinate, so the comparisons that use it cannot detect a wrong panorama lookup;
// NearestEnv is there for that.
Vec3 ConstantEnv(const std::array<double, 2>&, const Textures& t) { return Rgb(t.env); }

// Three-dimensional simplex noise (permutation (34x + 1)x mod 289, gradients on a 7 x 7 grid,
// falloff max(0.6 - d^2, 0)^4, sum times 42), in single precision as the GPU runs it.
struct F3 {
  // Float rather than double on purpose: the noise has floor steps, and rounding decides on which
  // side of a step a point falls.
  float x, y, z;
};
// Wraps a whole number to 0..288. Permute feeds such values back into itself, so its products stay
// small enough to be whole numbers in a float.
float Mod289(float v) { return v - std::floor(v * (1.0f / 289.0f)) * 289.0f; }
// Shuffles whole numbers modulo 289: 3 gives (3 * 34 + 1) * 3 = 309, which wraps to 20.
float Permute(float v) { return Mod289((v * 34.0f + 1.0f) * v); }
// Same rule as the GLSL step function: a value equal to the edge gives 1. The ranking of axes in
// SimplexNoise relies on this when two components tie.
float StepF(float edge, float v) { return v < edge ? 0.0f : 1.0f; }

// Finds the skewed cell that holds the point, picks the tetrahedron within it, and sums a
// falloff-weighted gradient term from that tetrahedron's four corners. Keep the order and grouping
// of the operations: the result is compared with the GPU's, and other rounding may select another
// cell.
float SimplexNoise(F3 v) {
  const float skew = (v.x + v.y + v.z) * (1.0f / 3.0f);
  F3 cell = {std::floor(v.x + skew), std::floor(v.y + skew), std::floor(v.z + skew)};
  const float unskew = (cell.x + cell.y + cell.z) * (1.0f / 6.0f);
  const F3 x0 = {v.x - cell.x + unskew, v.y - cell.y + unskew, v.z - cell.z + unskew};
  // The simplex of the point: which axes come first.
  const F3 g = {StepF(x0.y, x0.x), StepF(x0.z, x0.y), StepF(x0.x, x0.z)};
  const F3 l = {1.0f - g.x, 1.0f - g.y, 1.0f - g.z};
  // i1 steps along the largest component and i2 along the two largest. For x0 = (0.5, 0.3, 0.1), g
  // is (1, 1, 0) and l is (0, 0, 1), which gives i1 = (1, 0, 0) and i2 = (1, 1, 0): the walk goes
  // along x, then y, then z.
  const F3 i1 = {std::min(g.x, l.z), std::min(g.y, l.x), std::min(g.z, l.y)};
  const F3 i2 = {std::max(g.x, l.z), std::max(g.y, l.x), std::max(g.z, l.y)};
  const F3 corners[4] = {
      x0,
      {x0.x - i1.x + 1.0f / 6.0f, x0.y - i1.y + 1.0f / 6.0f, x0.z - i1.z + 1.0f / 6.0f},
      {x0.x - i2.x + 1.0f / 3.0f, x0.y - i2.y + 1.0f / 3.0f, x0.z - i2.z + 1.0f / 3.0f},
      {x0.x - 0.5f, x0.y - 0.5f, x0.z - 0.5f}};
  // Must come after the corner offsets, which need the real cell. The reduction keeps the hash
  // exact: an input of at most 288 + 288 + 1 = 577 gives 19619 * 577 = 11320163, still below 2^24,
  // where floats hold every whole number.
  cell = {Mod289(cell.x), Mod289(cell.y), Mod289(cell.z)};
  const F3 offsets[4] = {{0, 0, 0}, i1, i2, {1, 1, 1}};
  float sum = 0.0f;
  for (int k = 0; k < 4; ++k) {
    const float hash = Permute(Permute(Permute(cell.z + offsets[k].z) + cell.y + offsets[k].y) +
                               cell.x + offsets[k].x);
    // The gradient: point (gx, gy) of a 7 x 7 grid over [-1, 1], folded onto an octahedron.
    const float j = hash - 49.0f * std::floor(hash * (1.0f / 49.0f));
    // The remainder from 0 to 48 is split into a column and a row. A hash of 100 leaves 2, so
    // gridX is 0 and gridY is 2, and the grid point is about (-0.929, -0.357).
    const float gridX = std::floor(j * (1.0f / 7.0f));
    const float gridY = std::floor(j - 7.0f * gridX);
    float gx = gridX * (2.0f / 7.0f) + (0.5f / 7.0f - 1.0f);
    float gy = gridY * (2.0f / 7.0f) + (0.5f / 7.0f - 1.0f);
    const float gz = 1.0f - std::abs(gx) - std::abs(gy);
    // Points outside the diamond |gx| + |gy| < 1 belong to the lower half and are folded by moving
    // each coordinate by 1 towards the other sign. Continuing with (-0.929, -0.357), gz is -0.286
    // and the point becomes (0.071, 0.643); the absolute values again add up to 1.
    if (gz <= 0.0f) {
      gx += (std::floor(gx) * 2.0f + 1.0f) * -1.0f;
      gy += (std::floor(gy) * 2.0f + 1.0f) * -1.0f;
    }
    const float length2 = gx * gx + gy * gy + gz * gz;
    // A straight-line approximation of 1 / sqrt(length2) around 0.7, where it gives about 1.195.
    // An exact square root would be closer to unit length but would no longer follow the stated
    // noise.
    const float norm = 1.79284291400159f - 0.85373472095314f * length2;
    const F3& c = corners[k];
    // A corner whose squared distance is 0.6 or more adds nothing. Without the max, the even power
    // below would turn negative values into positive contributions.
    float falloff = std::max(0.6f - (c.x * c.x + c.y * c.y + c.z * c.z), 0.0f);
    falloff *= falloff;
    sum += falloff * falloff * norm * (gx * c.x + gy * c.y + gz * c.z);
  }
  return 42.0f * sum;
}

// Needs hi different from lo. Between 0.2 and 0.8 a value of 0.35 gives t = 0.25 and a result of
// 0.0625 * 2.5 = 0.156; values outside the range give 0 or 1.
double Smoothstep(double lo, double hi, double v) {
  const double t = Clamp((v - lo) / (hi - lo), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Adds two layers of sparkles to an already shaded, still linear colour. It has to run before the
// output gamma in ShadeReference, because the screen blend works on the linear values.
Vec3 GlitterReference(const SIBLParam& p, const Textures& t, Vec3 position, Vec3 view,
                      double occlusion, Vec3 color) {
  const Vec3 w = Normalize(view - position);
  const Vec3 q = position * Vec3{0.01, 0.02, 0.01};
  // A layer is the product of the noise at a surface point and at the same point shifted along w,
  // passed through a smooth threshold. Because of the shift the sparkles change with the viewing
  // position. Two negative samples also give a positive product and can therefore light up.
  const auto layer = [&](double scale, double depth, double lo, double hi) {
    const Vec3 scaled = q * (10.0 * scale);
    const Vec3 moved = scaled + w * depth;
    const float a = SimplexNoise({static_cast<float>(moved.x), static_cast<float>(moved.y),
                                  static_cast<float>(moved.z)});
    const float b = SimplexNoise({static_cast<float>(scaled.x), static_cast<float>(scaled.y),
                                  static_cast<float>(scaled.z)});
    return Smoothstep(lo, hi, static_cast<double>(a) * b);
  };
  const double a = layer(p.m_aGlitterScale[1], p.m_aGlitterDepth[1], 0.2, 0.8);
  const double b = layer(p.m_aGlitterScale[2], p.m_aGlitterDepth[2], 0.3, 0.7);
  // The rainbow texture is constant, so where it is read does not matter.
  const Vec3 sparkle = Rgb(t.rainbow) * (2.5 * a + 5.0 * b);
  const Vec3 g = sparkle * (p.m_fGlitterIntensity * occlusion);
  // Screen blend, 1 - (1 - c)(1 - g): a colour of 0.4 under a sparkle of 0.5 becomes 0.7. With g =
  // 0 it returns the colour as it was.
  const Vec3 screen = Splat(1.0) - (Splat(1.0) - color) * (Splat(1.0) - g);
  return Mix(color, screen, t.glitterMask[0]);
}

// Computes the expected RGBA of one surface point. The switches choose the inputs and the record
// supplies the numbers. The number of lights comes from the switches, not from the vectors, so
// both light vectors must hold at least that many entries. The result is gamma encoded, as the
// drawn target is.
std::array<double, 4> ShadeReference(const SIBLSwitchOption& sw, const SIBLParam& p,
                                     const Textures& t, const Shading& s,
                                     EnvLookup env = ConstantEnv) {
  // 1. Base colour.
  const std::array<float, 4> baseIn =
      sw.m_bUseDiffuseTex
          ? t.diffuse
          : std::array<float, 4>{p.m_aBaseColor[0], p.m_aBaseColor[1], p.m_aBaseColor[2],
                                 p.m_aBaseColor[3]};
  // Colour is decoded to linear with a power of 2.2; alpha is left as it is and is used near the
  // end.
  const Vec3 base = {std::pow(baseIn[0], 2.2), std::pow(baseIn[1], 2.2), std::pow(baseIn[2], 2.2)};
  // 2.
  double r, m, o;
  // The packed texture wins over the single ones: its red, green and blue replace roughness,
  // metallic and occlusion, and m_fAODegree then plays no part.
  if (sw.m_bUsePBRTex) {
    r = t.pbr[0];
    m = t.pbr[1];
    o = t.pbr[2];
  } else {
    r = sw.m_bUseRoughnessTex ? t.roughness[0] : p.m_fRoughness;
    m = sw.m_bUseMetallicTex ? t.metallic[0] : p.m_fMetallic;
    o = p.m_fAODegree;
    // A blend between the plain degree and the texture: with the values above, 0.9 * 0.6 + 0.4 *
    // 0.5 = 0.74.
    if (sw.m_bUseAOTex) o = p.m_fAODegree * (1.0 - p.m_fAOTextureAlpha) + p.m_fAOTextureAlpha * t.ao[0];
  }
  // The lower limit keeps r * r away from zero, which Distribution and the visibility term both
  // divide by.
  r = Clamp(r, 0.089, 1.0);
  // 3.
  const Vec3 cd = base * (1.0 - m);
  // Reflectance at normal incidence. A reflectance of 0.5 gives 0.16 * 0.25 = 0.04 for a
  // non-metal; metallic 0.2 turns that into 0.032 plus a fifth of the base colour.
  const Vec3 f0 = Splat(0.16 * p.m_fReflectance * p.m_fReflectance * (1.0 - m)) + base * m;
  // 4, 5.
  Vec3 view = Normalize(Vec3{p.m_aViewPos[0], p.m_aViewPos[1], p.m_aViewPos[2]} - s.position);
  // The normal gets the same mirroring in y below, so the angle between the two stays as it was.
  // Light directions, harmonics and panorama lookups are then evaluated in this mirrored frame;
  // dropping just one of the two sign changes would alter every term that combines them.
  view.y = -view.y;
  const Vec3 ng = Normalize(s.normal);
  const Vec3 bump = {2.0 * t.bump[0] - 1.0, 2.0 * t.bump[1] - 1.0, 2.0 * t.bump[2] - 1.0};
  const Vec3 nb = Normalize(s.tangent) * bump.x + Normalize(s.binormal) * bump.y + ng * bump.z;
  // The blend is not normalised again. With the default bump and alpha 0.5 it is (0.05, -0.05,
  // 0.95) in the surface frame, a little shorter than 1, and the model uses it at that length.
  Vec3 n = Mix(ng, nb, p.m_fBumpTextureAlpha);
  n.y = -n.y;
  // 6, 7.
  const double nov = std::abs(Dot(n, view)) + 0.00001;
  const double d1 = t.dfg[0], d2 = t.dfg[1];
  // Energy given back for repeated scattering, a factor on the specular parts. With d2 = 0.25 it
  // is 1 + 3 * f0, so 1.12 for f0 = 0.04; d2 must not be zero.
  const Vec3 k = sw.m_bEnableScatter ? Splat(1.0) + f0 * (1.0 / d2 - 1.0) : Splat(1.0);
  Vec3 color;
  // 8.
  const int lights = sw.m_nDirectionLightNum;
  if (lights > 0) {
    const double alpha = r * r;
    Vec3 direct;
    for (int i = 0; i < lights; ++i) {
      const auto& dir = p.m_vecDirLightPositions[i];
      const auto& col = p.m_vecDirLightColors[i];
      // The stored direction points away from the light, so it is negated to get the vector
      // towards it.
      const Vec3 l = Normalize(Vec3{-dir[0], -dir[1], -dir[2]});
      const double nol = Clamp(Dot(n, l), 0.0, 1.0);
      const Vec3 h = Normalize(view + l);
      const double noh = Clamp(Dot(n, h), 0.0, 1.0);
      const double loh = Clamp(Dot(l, h), 0.0, 1.0);
      const double dist = Distribution(noh, alpha);
      const Vec3 fresnel = f0 + (Splat(1.0) - f0) * std::pow(1.0 - loh, 5.0);
      // The small constant added to nov, together with the lower limit on r, keeps this
      // denominator above zero even where the light is at the horizon and nol is 0.
      const double vis = 0.5 / (2.0 * nol * nov + ((nol + nov) - 2.0 * nol * nov) * alpha);
      const Vec3 fr = fresnel * (dist * vis * p.m_fLightingSpecularAlpha);
      const Vec3 fd = cd * (1.0 / kPi);
      Vec3 f;
      if (sw.m_bEnableClearCoat) {
        const double rc = 0.089 + (0.6 - 0.089) * p.m_fClearCoatRoughness;
        // The share of light the coat reflects. What remains, 1 - fc, dims the layer beneath: once
        // for diffuse light and twice for specular light.
        const double fc = (0.04 + 0.96 * std::pow(1.0 - loh, 5.0)) * p.m_fClearCoat;
        const double coat =
            Distribution(noh, rc * rc) * 0.25 / (loh * loh) * fc * p.m_fLightingSpecularAlpha;
        f = (fd + fr * k * (1.0 - fc)) * (1.0 - fc) + Splat(coat);
      } else {
        f = fd + fr * k;
      }
      // The fourth colour component is the light's intensity: the first light's red counts as 1.0
      // * 1.5.
      direct = direct + f * Vec3{col[0] * col[3], col[1] * col[3], col[2] * col[3]} * nol;
    }
    color = color + direct * o;
  }
  // 9.
  const Vec3 incident = view * -1.0;
  const Vec3 reflected = incident - n * (2.0 * Dot(n, incident));
  const double a = r * r;
  // Rough surfaces look up the environment nearer to the normal than to the mirror direction. With
  // r = 0.5, a is 0.25 and the weight is 0.75 * (0.866 + 0.25) = 0.837; with r = 1 it is 0 and the
  // normal is used.
  const Vec3 lookup = Mix(n, reflected, (1.0 - a) * (std::sqrt(1.0 - a) + a));
  // Specular occlusion derived from the diffuse one. With r = 0.5, o = 0.9 and nov = 0.8 it is
  // about 0.901, close to o; the clamp keeps it within 0 and 1.
  const double so =
      Clamp(std::pow(nov + o, std::exp2(-16.0 * r - 1.0)) - 1.0 + o, 0.0, 1.0);
  Vec3 irradiance;
  if (sw.m_bEnableIrrandiance) {
    irradiance = Rgb(t.irradiance);
  } else {
    const double x = n.x, y = n.y, z = n.z;
    const double basis[9] = {1.0, y, z, x, x * y, y * z, 3.0 * z * z - 1.0, x * z, x * x - y * y};
    for (int i = 0; i < 9; ++i) {
      irradiance = irradiance + Vec3{p.m_aIBLSH[3 * i], p.m_aIBLSH[3 * i + 1],
                                     p.m_aIBLSH[3 * i + 2]} * basis[i];
    }
    // The harmonic sum can dip below zero for some directions, and negative light is cut off in
    // each channel.
    irradiance = {std::max(irradiance.x, 0.0), std::max(irradiance.y, 0.0),
                  std::max(irradiance.z, 0.0)};
  }
  const Vec3 radiance =
      env(Panorama(lookup, sw.m_bFlipPanoTexCoord, p.m_fEnvMapRotate), t);
  // The two table values trade roles with the scatter switch. For f0 = 0.04 the scatter form gives
  // 0.6 - 0.04 * 0.35 = 0.586, the other one 0.04 * 0.6 + 0.25 = 0.274.
  const Vec3 specular =
      (sw.m_bEnableScatter ? Splat(d1) + f0 * (d2 - d1) : f0 * d1 + d2) * radiance * so * k;
  // 10.
  color = color + (cd * irradiance * o + specular) * p.m_fIBLLuminance;
  // 11.
  if (sw.m_bEnableGlitter) color = GlitterReference(p, t, s.position, view, o, color);
  // 12.
  double alphaOut = baseIn[3];
  // The opacity texture scales the alpha of whichever base was chosen: 0.9 * 0.6 = 0.54 with the
  // diffuse texture, 0.85 * 0.6 = 0.51 without it.
  if (sw.m_bUseOpacityTex) alphaOut *= t.opacity[0];
  const double g = 1.0 / 2.2;
  // Negative channels are cut to zero first, since a fractional power of a negative number is NaN.
  return {std::pow(std::max(color.x, 0.0), g), std::pow(std::max(color.y, 0.0), g),
          std::pow(std::max(color.z, 0.0), g), alphaOut};
}

// The plane point under pixel (px, py) and its frame, by casting the pixel's ray.
Shading ShadingAt(const Scene& scene, int px, int py) {
  // The half adds up to the pixel centre, where the rasteriser evaluates the plane. Pixel 32 of 64
  // gives 32.5 / 32 - 1 = 0.016.
  const double xn = (px + 0.5) / (kWidth / 2.0) - 1.0;
  const double yn = (py + 0.5) / (kHeight / 2.0) - 1.0;
  const Vec3 ray = {xn / 2.0, yn / 4.0, 1.0};
  const Vec3 centre = {scene.model.m_aData[0][3], scene.model.m_aData[1][3],
                       scene.model.m_aData[2][3]};
  const Vec3 normal = Apply3(scene.normal, {0.0, 0.0, -1.0});
  // Where the ray meets the plane: the point ray * t has the same projection on the normal as the
  // centre. As ray.z is 1, t is also the depth; an untilted plane would give 100.
  const double t = Dot(normal, centre) / Dot(normal, ray);
  return {ray * t, normal, Apply3(scene.normal, {1.0, 0.0, 0.0}),
          Apply3(scene.normal, {0.0, 1.0, 0.0})};
}

// Pixels spread over the target, away from its border.
std::vector<std::array<int, 2>> SamplePixels() {
  // Nine columns (3 to 59) times six rows (2 to 27), 54 pixels in all. The thresholds further down
  // are counted against this number.
  std::vector<std::array<int, 2>> pixels;
  for (int y = 2; y < kHeight - 1; y += 5)
    for (int x = 3; x < kWidth - 1; x += 7) pixels.push_back({x, y});
  return pixels;
}

// ---- GL side.

std::unique_ptr<ServiceEngine::GLTexture> ConstantTexture(const std::array<float, 4>& c) {
  FloatImage image(1, 1);
  for (int k = 0; k < 4; ++k) image.At(0, 0, k) = c[k];
  return lvtest::MakeTexture(image, GL_RGBA32F);
}

// An environment of one colour with a full mip chain, read level by level.
std::unique_ptr<ServiceEngine::GLTexture> MipmappedTexture(const std::array<float, 4>& c) {
  // The filter may read any level of the environment, depending on roughness, so the whole chain
  // is given the same colour and the level chosen does not matter.
  FloatImage image(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < 4; ++k) image.At(x, y, k) = c[k];
  auto texture = lvtest::MakeTexture(image, GL_RGBA32F);
  glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
  // Levels 1 to 3 are 4 x 2, 2 x 1 and 1 x 1. They all reuse the pixels of level 0, which are more
  // than enough and have one colour. A missing level would make the texture incomplete for a
  // mipmapped minifying filter.
  for (int level = 1, w = 4, h = 2; level <= 3; ++level, w = std::max(w / 2, 1), h = std::max(h / 2, 1)) {
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, image.pixels.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// Owns the textures whose bare pointers the filter is given, so a set has to stay alive until the
// last draw that uses it. Slots that were not selected stay null.
struct TextureSet {
  std::unique_ptr<ServiceEngine::GLTexture> slots[GLImageBasedLightFilter::kTextureSlotCount];
};

// Owns the plane's buffers and supplies the steps the cases combine: MakeFilter, then BindAll,
// then Draw.
class GLImageBasedLightFilterTest : public lvtest::FilterTest {
 protected:
  // The plane's buffers: positions, texture coordinates, normals, tangents, binormals, indices.
  void SetUp() override {
    lvtest::FilterTest::SetUp();
    ServiceEngine::GLResourceService* resources = m_context->GetGLResourceService();
    ASSERT_NE(resources, nullptr);
    const float h = kHalfSize;
    const std::vector<float> positions = {-h, -h, 0, h, -h, 0, h, h, 0, -h, h, 0};
    const std::vector<float> texcoords = {0, 0, 1, 0, 1, 1, 0, 1};
    const std::vector<float> normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    const std::vector<float> tangents = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
    const std::vector<float> binormals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    const std::vector<float>* arrays[5] = {&positions, &texcoords, &normals, &tangents,
                                           &binormals};
    const int components[5] = {3, 2, 3, 3, 3};
    // The third argument of FillData is the size of one vertex in bytes: 8 for texture
    // coordinates, 12 for the other arrays.
    for (int i = 0; i < 5; ++i) {
      m_buffers[i] = resources->GenIsolateVboAsSharedPtr(-1);
      ASSERT_NE(m_buffers[i], nullptr);
      ASSERT_EQ(m_buffers[i]->FillData(static_cast<int64_t>(arrays[i]->size() * sizeof(float)),
                                       arrays[i]->data(), components[i] * 4, 4, 1, GL_STATIC_DRAW),
                0);
    }
    m_elements = resources->GenIsolateEboAsSharedPtr(-1);
    ASSERT_NE(m_elements, nullptr);
    // Two triangles over the four corners. Six 16-bit indices take 12 bytes, the size that the
    // case asking for seven indices expects in the log.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_elements->m_nEboId);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  void TearDown() override {
    // The buffers came from the context's resource service, so they are let go before the base
    // class tears down.
    for (auto& buffer : m_buffers) buffer.reset();
    m_elements.reset();
    lvtest::FilterTest::TearDown();
  }

  GLuint Buffer(int i) const { return m_buffers[i]->m_nVboId; }

  // A filter built for `sw` (its light count from `param`'s positions, as its cell sets it).
  std::unique_ptr<GLImageBasedLightFilter> MakeFilter(SIBLSwitchOption& sw, SIBLParam& param) {
    // Set before Initialize, since the count becomes a define of the program. It overwrites
    // whatever the caller had put in the switches, so those and the light positions cannot
    // disagree.
    sw.m_nDirectionLightNum = static_cast<int32_t>(param.m_vecDirLightPositions.size());
    auto filter = std::make_unique<GLImageBasedLightFilter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->SetSwitchOption(&sw);
    EXPECT_TRUE(filter->Initialize()) << filter->GetDefines();
    filter->SetParam(&param);
    // Makes the filter draw into the framebuffer that Draw has bound instead of one of its own.
    filter->m_bExternalFBO = true;
    return filter;
  }

  // Textures for every slot the switches select.
  TextureSet BindAll(GLImageBasedLightFilter& filter, const SIBLSwitchOption& sw,
                     const Textures& t) {
    TextureSet set;
    set.slots[GLImageBasedLightFilter::kSlotBump] = ConstantTexture(t.bump);
    set.slots[GLImageBasedLightFilter::kSlotPrefilterEnvMap] = MipmappedTexture(t.env);
    set.slots[GLImageBasedLightFilter::kSlotDFG] = ConstantTexture(t.dfg);
    if (sw.m_bUseDiffuseTex) set.slots[GLImageBasedLightFilter::kSlotDiffuse] = ConstantTexture(t.diffuse);
    // Follows the same precedence as ShadeReference: with the packed texture on, the single ones
    // stay unbound even when their switches are set, so a draw also shows that the filter does not
    // ask for them.
    if (sw.m_bUsePBRTex) {
      set.slots[GLImageBasedLightFilter::kSlotParam] = ConstantTexture(t.pbr);
    } else {
      if (sw.m_bUseRoughnessTex)
        set.slots[GLImageBasedLightFilter::kSlotRoughness] = ConstantTexture(t.roughness);
      if (sw.m_bUseMetallicTex)
        set.slots[GLImageBasedLightFilter::kSlotMetallic] = ConstantTexture(t.metallic);
      if (sw.m_bUseAOTex) set.slots[GLImageBasedLightFilter::kSlotAO] = ConstantTexture(t.ao);
    }
    if (sw.m_bEnableIrrandiance)
      set.slots[GLImageBasedLightFilter::kSlotIrradiance] = ConstantTexture(t.irradiance);
    if (sw.m_bEnableGlitter) {
      set.slots[GLImageBasedLightFilter::kSlotRainBow] = ConstantTexture(t.rainbow);
      set.slots[GLImageBasedLightFilter::kSlotGlitterMask] = ConstantTexture(t.glitterMask);
    }
    if (sw.m_bUseOpacityTex) set.slots[GLImageBasedLightFilter::kSlotOpacity] = ConstantTexture(t.opacity);
    for (int slot = 0; slot < GLImageBasedLightFilter::kTextureSlotCount; ++slot) {
      // Unselected slots are bound as null on purpose. A filter that wanted one of them would log
      // a gap and skip the draw.
      filter.BindMaterial(set.slots[slot].get(), slot);
    }
    return set;
  }

  // The plane through `filter` into a 64 x 32 RGBA32F target cleared to kClear.
  FloatImage Draw(GLImageBasedLightFilter& filter, const Scene& scene, bool frameBuffers = true) {
    lvtest::FloatTarget target(kWidth, kHeight, kClear);
    filter.SetCanvasSize(kWidth, kHeight);
    filter.SetModelMatrix(scene.model);
    filter.SetNormalMatrix(scene.normal);
    filter.SetViewMatrix(scene.view);
    filter.SetProjectionMatrix(scene.projection);
    target.Bind();
    // Leaving out texture coordinates, tangents and binormals is done by passing 0. Positions,
    // normals and indices are required and are passed every time.
    filter.Draw(Buffer(0), frameBuffers ? Buffer(1) : 0, Buffer(2), frameBuffers ? Buffer(3) : 0,
                frameBuffers ? Buffer(4) : 0, m_elements->m_nEboId, 6);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return target.Read();
  }

  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_buffers[5];
  std::shared_ptr<ServiceEngine::GLElementBuffer> m_elements;
};

// Largest difference at the sample pixels between the draw and the CPU model.
float WorstShadingError(const FloatImage& out, const Scene& scene, const SIBLSwitchOption& sw,
                        const SIBLParam& param, const Textures& t,
                        EnvLookup env = ConstantEnv) {
  float worst = 0.0f;
  for (const auto& px : SamplePixels()) {
    const auto expected = ShadeReference(sw, param, t, ShadingAt(scene, px[0], px[1]), env);
    for (int c = 0; c < 4; ++c) {
      const float d = static_cast<float>(std::abs(out.At(px[0], px[1], c) - expected[c]));
      if (!(d <= worst)) worst = d;  // a NaN counts as the worst
    }
  }
  return worst;
}

struct ShadeCase {
  const char* name;
  int lights;
  bool scatter, clearCoat, diffuse, pbr, roughnessTex, metallicTex, aoTex, irradiance, opacity,
      flip;
  const char* program;
};

// Runs the combinations through the whole path and compares all four channels at the sample
// pixels. The program name depends on lights and scatter alone; the remaining switches act within
// that program, so clear coat without lights still runs IBL_SCATTER.
TEST_F(GLImageBasedLightFilterTest, EachProgramAndTextureChoiceMatchesTheShadingModel) {
  const ShadeCase cases[] = {
      {"plain", 0, false, false, false, false, false, false, false, false, false, false,
       "IBL_NORMAL"},
      {"scatter", 0, true, false, false, false, false, false, false, false, false, false,
       "IBL_SCATTER"},
      {"lights", 2, false, false, false, false, false, false, false, false, false, false,
       "IBL_LIGHT"},
      {"lights scatter", 3, true, false, false, false, false, false, false, false, false, false,
       "IBL_LIGHT_SCATTER"},
      {"clear coat", 2, false, true, false, false, false, false, false, false, false, false,
       "IBL_LIGHT"},
      {"clear coat scatter", 3, true, true, false, false, false, false, false, false, false,
       false, "IBL_LIGHT_SCATTER"},
      {"clear coat, no lights", 0, true, true, false, false, false, false, false, false, false,
       false, "IBL_SCATTER"},
      {"diffuse, packed, opacity, irradiance", 1, false, true, true, true, false, false, false,
       true, true, false, "IBL_LIGHT"},
      {"packed over the single textures", 2, true, false, false, true, true, true, true, false,
       false, false, "IBL_LIGHT_SCATTER"},
      {"single textures, flipped panorama", 1, true, false, false, false, true, true, true,
       false, false, true, "IBL_LIGHT_SCATTER"},
      {"diffuse and opacity without lights", 0, false, false, true, false, false, false, true,
       true, true, true, "IBL_NORMAL"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const Scene scene = MakeScene();
  const Textures textures;
  for (const ShadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SIBLSwitchOption sw;
    sw.m_bEnableScatter = c.scatter;
    sw.m_bEnableClearCoat = c.clearCoat;
    sw.m_bUseDiffuseTex = c.diffuse;
    sw.m_bUsePBRTex = c.pbr;
    sw.m_bUseRoughnessTex = c.roughnessTex;
    sw.m_bUseMetallicTex = c.metallicTex;
    sw.m_bUseAOTex = c.aoTex;
    sw.m_bEnableIrrandiance = c.irradiance;
    sw.m_bUseOpacityTex = c.opacity;
    sw.m_bFlipPanoTexCoord = c.flip;
    SIBLParam param = MakeParam(c.lights);
    // Created before the filter, so that messages from building the program are captured as well
    // as those from drawing.
    lvtest::LogCapture log;
    auto filter = MakeFilter(sw, param);
    EXPECT_STREQ(filter->ProgramName(), c.program);
    TextureSet set = BindAll(*filter, sw, textures);
    const FloatImage out = Draw(*filter, scene);
    EXPECT_LT(WorstShadingError(out, scene, sw, param, textures), 1e-3f);
    // Every uniform and attribute set is one the program declares.
    EXPECT_FALSE(log.Contains("there is no")) << (log.Texts().empty() ? "" : log.Texts()[0]);
  }
}

TEST_F(GLImageBasedLightFilterTest, ConstantFrameInputsStandForMissingBuffers) {
  // The plane's own coordinates are (0, 0) .. (1, 1) and its frame (1, 0, 0), (0, 1, 0): with
  // constant textures, drawing without those three buffers must give the same picture.
  const Scene scene = MakeScene();
  const Textures textures;
  SIBLSwitchOption sw;
  SIBLParam param = MakeParam(2);
  auto filter = MakeFilter(sw, param);
  TextureSet set = BindAll(*filter, sw, textures);
  const FloatImage withBuffers = Draw(*filter, scene, true);
  const FloatImage constant = Draw(*filter, scene, false);
  EXPECT_LT(lvtest::MaxDifference(withBuffers, constant), 1e-5f);
  EXPECT_LT(WorstShadingError(constant, scene, sw, param, textures), 1e-3f);
  // The inputs are back to the default afterwards.
  GLfloat current[4] = {};
  const GLint location = filter->m_pRefProgram->GetAttribLocation("p");
  ASSERT_NE(location, -1);
  // Constant attribute values are state of the GL context, not of the program. Left changed, they
  // would reach later draws that have no buffer for that input. GL's initial value is (0, 0, 0,
  // 1).
  glGetVertexAttribfv(static_cast<GLuint>(location), GL_CURRENT_VERTEX_ATTRIB, current);
  EXPECT_EQ(current[0], 0.0f);
  EXPECT_EQ(current[3], 1.0f);
}

// ---- The panorama lookups.

constexpr int kEnvWidth = 16;
constexpr int kEnvHeight = 8;

// Texel (i, j) of the panorama test environment.
Vec3 EnvTexel(int i, int j) { return {(i + 0.5) / kEnvWidth, (j + 0.5) / kEnvHeight, 0.25}; }

// Reads the texel that holds the coordinate, as nearest filtering does: (0.30, 0.70) falls in
// column 4 and row 5 and gives (0.281, 0.688, 0.25).
Vec3 NearestEnv(const std::array<double, 2>& uv, const Textures&) {
  const int i = std::min(static_cast<int>(uv[0] * kEnvWidth), kEnvWidth - 1);
  // v can reach 1, or pass it by a hair because kPi is cut short; the min then keeps the row at 7.
  const int j = std::min(static_cast<int>(uv[1] * kEnvHeight), kEnvHeight - 1);
  return EnvTexel(i, j);
}

TEST_F(GLImageBasedLightFilterTest, PanoramaLookupsFollowDirectionFlipAndRotation) {
  // An environment whose every texel differs, read nearest: a wrong coordinate shows.
  FloatImage envImage(kEnvWidth, kEnvHeight);
  for (int j = 0; j < kEnvHeight; ++j)
    for (int i = 0; i < kEnvWidth; ++i) {
      const Vec3 c = EnvTexel(i, j);
      envImage.At(i, j, 0) = static_cast<float>(c.x);
      envImage.At(i, j, 1) = static_cast<float>(c.y);
      envImage.At(i, j, 2) = static_cast<float>(c.z);
      envImage.At(i, j, 3) = 1.0f;
    }
  auto env = lvtest::MakeTexture(envImage, GL_RGBA32F);
  glBindTexture(GL_TEXTURE_2D, env->m_nTextureId);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  const Scene scene = MakeScene();
  const Textures textures;
  struct RotateCase {
    bool flip;
    float rotate;
  };
  // The turns are whole numbers of columns: 90 degrees is 0.25 * 16 = 4 columns and -135 degrees
  // is 6 the other way. A flip exchanges row j with row 7 - j.
  const RotateCase cases[] = {{false, 0.0f}, {true, 0.0f}, {false, 90.0f}, {true, -135.0f}};
  FloatImage atZero;
  for (const RotateCase& c : cases) {
    SCOPED_TRACE(c.rotate);
    SIBLSwitchOption sw;
    sw.m_bFlipPanoTexCoord = c.flip;
    SIBLParam param = MakeParam(0);
    param.m_fEnvMapRotate = c.rotate;
    auto filter = MakeFilter(sw, param);
    TextureSet set = BindAll(*filter, sw, textures);
    // Has to follow BindAll, which puts the one-colour environment in this slot.
    filter->BindMaterial(env.get(), GLImageBasedLightFilter::kSlotPrefilterEnvMap);
    const FloatImage out = Draw(*filter, scene);
    // Pixels whose lookup falls within a hair of a texel edge may read either texel.
    int compared = 0;
    for (const auto& px : SamplePixels()) {
      const Shading s = ShadingAt(scene, px[0], px[1]);
      bool edge = false;
      // Besides returning the texel, the lookup reports through the captured flag whether the
      // coordinate is too near a texel edge. The flag is therefore valid only after ShadeReference
      // has run.
      const auto lookup = [&edge](const std::array<double, 2>& uv, const Textures& t) {
        const auto nearEdge = [](double value, int cells) {
          const double f = value * cells - std::floor(value * cells);
          return f < 1e-3 || f > 1.0 - 1e-3;
        };
        edge = edge || nearEdge(uv[0], kEnvWidth) || nearEdge(uv[1], kEnvHeight);
        return NearestEnv(uv, t);
      };
      const auto expected = ShadeReference(sw, param, textures, s, lookup);
      if (edge) continue;
      ++compared;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(out.At(px[0], px[1], k), expected[k], 1e-3) << px[0] << "," << px[1];
      }
    }
    // Guards against an empty comparison: more than 27 of the 54 pixels must have been away from
    // an edge.
    EXPECT_GT(compared, static_cast<int>(SamplePixels().size()) / 2);
    if (!c.flip && c.rotate == 0.0f) atZero = out;
  }
  // A full turn reads the panorama as no turn does.
  SIBLSwitchOption sw;
  SIBLParam param = MakeParam(0);
  param.m_fEnvMapRotate = 360.0f;
  auto filter = MakeFilter(sw, param);
  TextureSet set = BindAll(*filter, sw, textures);
  filter->BindMaterial(env.get(), GLImageBasedLightFilter::kSlotPrefilterEnvMap);
  const FloatImage fullTurn = Draw(*filter, scene);
  // Makes sure that the unflipped, unturned case ran and stored its picture before it is compared.
  ASSERT_EQ(atZero.width, kWidth);
  int same = 0;
  for (const auto& px : SamplePixels()) {
    // Red alone is enough here, because in this environment it carries the column, and the column
    // is what a turn moves.
    same += std::abs(fullTurn.At(px[0], px[1], 0) - atZero.At(px[0], px[1], 0)) < 1e-4f;
  }
  // A pixel on a column edge may round to the neighbouring texel after the extra turn, so one
  // mismatch in 54 is accepted.
  EXPECT_GE(same, static_cast<int>(SamplePixels().size()) - 1);
}

// ---- Glitter.

TEST_F(GLImageBasedLightFilterTest, GlitterIsScreenedWhereTheMaskIs) {
  const Scene scene = MakeScene();
  SIBLParam param = MakeParam(1);
  SIBLSwitchOption plain;
  auto plainFilter = MakeFilter(plain, param);
  Textures textures;
  TextureSet plainSet = BindAll(*plainFilter, plain, textures);
  // The picture without glitter serves twice: it must equal the picture with a zero mask, and it
  // must differ visibly from the one with a full mask.
  const FloatImage without = Draw(*plainFilter, scene);

  SIBLSwitchOption sw;
  sw.m_bEnableGlitter = true;
  // A zero mask leaves the colour as it is.
  {
    lvtest::LogCapture log;
    auto filter = MakeFilter(sw, param);
    TextureSet set = BindAll(*filter, sw, textures);
    const FloatImage out = Draw(*filter, scene);
    EXPECT_LT(lvtest::MaxDifference(out, without), 1e-6f);
    EXPECT_FALSE(log.Contains("there is no"));
  }
  // A full mask screens the noise layers over it.
  textures.glitterMask = {1.0f, 1.0f, 1.0f, 1.0f};
  auto filter = MakeFilter(sw, param);
  TextureSet set = BindAll(*filter, sw, textures);
  const FloatImage out = Draw(*filter, scene);
  int changed = 0, matched = 0, samples = 0;
  for (const auto& px : SamplePixels()) {
    ++samples;
    const auto expected = ShadeReference(sw, param, textures, ShadingAt(scene, px[0], px[1]));
    bool close = true;
    for (int c = 0; c < 4; ++c) close = close && std::abs(out.At(px[0], px[1], c) - expected[c]) < 1e-3;
    matched += close;
    changed += std::abs(out.At(px[0], px[1], 0) - without.At(px[0], px[1], 0)) > 1e-2f;
  }
  // The noise is a sum of floor steps: a rounding difference at a step may move one sample.
  EXPECT_GE(matched, samples - 1) << matched << " of " << samples;
  // Without this a filter and a model that both gave no sparkle would pass. At least 54 / 10 = 5
  // samples must differ in red.
  EXPECT_GE(changed, samples / 10) << changed << " of " << samples;
}

// ---- Program keys, defines and bindings.

struct KeyCase {
  const char* name;
  int lights;
  bool scatter, clearCoat, flip, diffuse, opacity, pbr, roughness, metallic, ao, irradiance,
      glitter;
  const char* defines;
  const char* key;
};

// Pins the text that identifies a program. The key is OGL_ and the program name, followed, when
// there are defines, by _Define_ and the defines with spaces and semicolons turned into
// underscores. Scatter shows in the name rather than in the defines, and clear coat is dropped
// when there are no lights.
TEST_F(GLImageBasedLightFilterTest, ProgramKeysFollowTheSwitchesAndLightCount) {
  const KeyCase cases[] = {
      {"no switch", 0, false, false, false, false, false, false, false, false, false, false,
       false, "", "OGL_IBL_NORMAL"},
      {"three lights, scatter, clear coat", 3, true, true, false, false, false, false, false,
       false, false, false, false, "DIRECTION_LIGHT_NUM 3;CLEAR_COAT",
       "OGL_IBL_LIGHT_SCATTER_Define_DIRECTION_LIGHT_NUM_3_CLEAR_COAT"},
      {"clear coat without lights", 0, true, true, false, false, false, false, false, false,
       false, false, false, "", "OGL_IBL_SCATTER"},
      {"packed over roughness, metallic and AO", 1, false, false, false, false, false, true,
       true, true, true, false, false, "DIRECTION_LIGHT_NUM 1;PBR_TEX",
       "OGL_IBL_LIGHT_Define_DIRECTION_LIGHT_NUM_1_PBR_TEX"},
      {"every switch", 2, true, true, true, true, true, false, true, true, true, true, true,
       "DIRECTION_LIGHT_NUM 2;CLEAR_COAT;FLIP_PANO_TEXCOORD;DIFFUSE_TEX;OPACITY_TEX;"
       "ROUGHNESS_TEX;METALLIC_TEX;AO_TEX;NEED_IRRADIANCE;NEED_GLITTER",
       "OGL_IBL_LIGHT_SCATTER_Define_DIRECTION_LIGHT_NUM_2_CLEAR_COAT_FLIP_PANO_TEXCOORD_"
       "DIFFUSE_TEX_OPACITY_TEX_ROUGHNESS_TEX_METALLIC_TEX_AO_TEX_NEED_IRRADIANCE_NEED_GLITTER"},
  };
  ASSERT_GT(std::size(cases), 0u);
  ServiceEngine::GLProgramService* programs = m_context->GetGLProgramService();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SIBLSwitchOption sw;
    sw.m_bEnableScatter = c.scatter;
    sw.m_bEnableClearCoat = c.clearCoat;
    sw.m_bFlipPanoTexCoord = c.flip;
    sw.m_bUseDiffuseTex = c.diffuse;
    sw.m_bUseOpacityTex = c.opacity;
    sw.m_bUsePBRTex = c.pbr;
    sw.m_bUseRoughnessTex = c.roughness;
    sw.m_bUseMetallicTex = c.metallic;
    sw.m_bUseAOTex = c.ao;
    sw.m_bEnableIrrandiance = c.irradiance;
    sw.m_bEnableGlitter = c.glitter;
    SIBLParam param = MakeParam(c.lights);
    auto filter = MakeFilter(sw, param);
    EXPECT_EQ(filter->GetDefines(), c.defines);
    ASSERT_NE(filter->m_pRefProgram, nullptr);
    // The registry hands back the filter's program under the expected key.
    EXPECT_EQ(programs->RegisterProgramByChose(c.key, "", "", "", "", c.defines),
              filter->m_pRefProgram);
    // The clear-coat uniforms exist only in a lit program.
    const GLuint handle = filter->m_pRefProgram->m_nProgramHandle;
    EXPECT_EQ(glGetUniformLocation(handle, "B") != -1, c.lights > 0 && c.clearCoat);
  }
}

TEST_F(GLImageBasedLightFilterTest, PackedTextureTakesSlotFourUnderItsOwnSampler) {
  SIBLSwitchOption sw;
  sw.m_bUsePBRTex = true;
  sw.m_bUseRoughnessTex = true;
  sw.m_bUseMetallicTex = true;
  SIBLParam param = MakeParam(0);
  auto filter = MakeFilter(sw, param);
  EXPECT_EQ(filter->GetDefines(), "PBR_TEX");
  Textures textures;
  TextureSet set = BindAll(*filter, sw, textures);
  lvtest::LogCapture log;
  const Scene scene = MakeScene();
  const FloatImage out = Draw(*filter, scene);
  // Neither the metallic slot nor its sampler is asked for.
  EXPECT_FALSE(log.Contains("Texture is nullptr"));
  EXPECT_FALSE(log.Contains("there is no"));
  EXPECT_LT(WorstShadingError(out, scene, sw, param, textures), 1e-3f);
  const GLuint handle = filter->m_pRefProgram->m_nProgramHandle;
  const GLint packed = glGetUniformLocation(handle, "O");
  ASSERT_NE(packed, -1);
  GLint unit = -1;
  // Reads back the texture unit stored in the program, so it comes after the draw that sets it.
  glGetUniformiv(handle, packed, &unit);
  EXPECT_EQ(unit, GLImageBasedLightFilter::kSlotParam);
  EXPECT_EQ(glGetUniformLocation(handle, "R"), -1);
  EXPECT_EQ(glGetUniformLocation(handle, "h"), -1);
}

// ---- Texture checks.

struct GapCase {
  const char* name;
  std::function<void(SIBLSwitchOption&)> switches;
  int missingSlot;
  const char* message;  // null: the draw goes ahead
};

// Takes one texture away at a time, after everything the switches need has been bound. A gap must
// yield exactly one log line and leave the target untouched; the last case removes a texture that
// the packed one makes unnecessary, and there the draw must go ahead.
TEST_F(GLImageBasedLightFilterTest, EachTextureGapIsLoggedAndNothingIsDrawn) {
  using F = GLImageBasedLightFilter;
  const GapCase cases[] = {
      {"bump", [](SIBLSwitchOption&) {}, F::kSlotBump, "Bump/Prefiltered/Dfg"},
      {"environment", [](SIBLSwitchOption&) {}, F::kSlotPrefilterEnvMap, "Bump/Prefiltered/Dfg"},
      {"dfg", [](SIBLSwitchOption&) {}, F::kSlotDFG, "Bump/Prefiltered/Dfg"},
      {"diffuse", [](SIBLSwitchOption& s) { s.m_bUseDiffuseTex = true; }, F::kSlotDiffuse,
       "Diffuse"},
      {"packed", [](SIBLSwitchOption& s) { s.m_bUsePBRTex = true; }, F::kSlotParam, "Param"},
      {"roughness", [](SIBLSwitchOption& s) { s.m_bUseRoughnessTex = true; }, F::kSlotRoughness,
       "Roughness"},
      {"metallic", [](SIBLSwitchOption& s) { s.m_bUseMetallicTex = true; }, F::kSlotMetallic,
       "Metallic"},
      {"ao", [](SIBLSwitchOption& s) { s.m_bUseAOTex = true; }, F::kSlotAO, "AO"},
      {"irradiance", [](SIBLSwitchOption& s) { s.m_bEnableIrrandiance = true; },
       F::kSlotIrradiance, "IrradianceMap"},
      {"rainbow", [](SIBLSwitchOption& s) { s.m_bEnableGlitter = true; }, F::kSlotRainBow,
       "Rainbow/GlitterMask"},
      {"glitter mask", [](SIBLSwitchOption& s) { s.m_bEnableGlitter = true; },
       F::kSlotGlitterMask, "Rainbow/GlitterMask"},
      {"opacity", [](SIBLSwitchOption& s) { s.m_bUseOpacityTex = true; }, F::kSlotOpacity,
       "Opacity"},
      {"the first gap only",
       [](SIBLSwitchOption& s) {
         s.m_bUseDiffuseTex = true;
         s.m_bUseOpacityTex = true;
       },
       F::kSlotDiffuse, "Diffuse"},
      {"metallic under the packed texture",
       [](SIBLSwitchOption& s) {
         s.m_bUsePBRTex = true;
         s.m_bUseMetallicTex = true;
         s.m_bUseAOTex = true;
       },
       F::kSlotMetallic, nullptr},
  };
  ASSERT_GT(std::size(cases), 0u);
  const Scene scene = MakeScene();
  const Textures textures;
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    SIBLSwitchOption sw;
    c.switches(sw);
    SIBLParam param = MakeParam(1);
    auto filter = MakeFilter(sw, param);
    TextureSet set = BindAll(*filter, sw, textures);
    filter->BindMaterial(nullptr, c.missingSlot);
    lvtest::LogCapture log;
    const FloatImage out = Draw(*filter, scene);
    // Alpha is the channel with a known margin: the plane writes 0.85 from the base colour, which
    // is 0.6 away from the clear value.
    const float drawn = std::abs(out.At(kWidth / 2, kHeight / 2, 3) - kClear);
    if (c.message == nullptr) {
      EXPECT_FALSE(log.Contains("Texture is nullptr"));
      EXPECT_GT(drawn, 0.1f);
      continue;
    }
    const std::string line =
        std::string("GLImageBasedLightFilter::CheckTexture:: ") + c.message + " Texture is nullptr.";
    int lines = 0;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text.find("Texture is nullptr") == std::string::npos) continue;
      ++lines;
      EXPECT_EQ(e.text, line);
      EXPECT_EQ(e.tag, "EffectEngine");
    }
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(lvtest::MaxDifference(out, FloatImage(kWidth, kHeight, kClear)), 0.0f);
  }
}

// ---- Initialisation and the draw's inputs.

TEST_F(GLImageBasedLightFilterTest, InitializeNeedsAContextAndTheSwitches) {
  SIBLSwitchOption sw;
  SIBLParam param;
  {
    GLImageBasedLightFilter filter;
    filter.SetSwitchOption(&sw);
    lvtest::LogCapture log;
    EXPECT_FALSE(filter.Initialize());
    EXPECT_TRUE(log.Contains("GLImageBasedLightFilter::Initialize:: m_pServiceContextRef is nullptr!"));
    EXPECT_EQ(filter.m_pRefProgram, nullptr);
  }
  GLImageBasedLightFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  // The context is present but the switches are not, so this call still has to fail. The same
  // object then succeeds below, which shows that a failed Initialize can be repeated.
  EXPECT_FALSE(filter.Initialize());
  filter.SetSwitchOption(&sw);
  filter.SetParam(&param);
  EXPECT_TRUE(filter.Initialize());
  // Fewer colours than lights: the program holds the positions' count, a colourless light is
  // dark, and the shortfall is logged.
  param = MakeParam(2);
  // The record is changed in place and SetParam is not called again, yet the log reports the new
  // counts. The filter therefore reads through the pointer it was given, and the record must
  // outlive its use.
  param.m_vecDirLightColors.resize(1);
  sw.m_nDirectionLightNum = 2;
  lvtest::LogCapture log;
  EXPECT_TRUE(filter.Initialize());
  EXPECT_EQ(filter.GetDefines(), "DIRECTION_LIGHT_NUM 2");
  EXPECT_TRUE(log.Contains("2 lights with 2 positions and 1 colours"));
  filter.m_bExternalFBO = true;
  const Textures textures;
  TextureSet set = BindAll(filter, sw, textures);
  const Scene scene = MakeScene();
  const FloatImage out = Draw(filter, scene);
  SIBLParam oneLight = param;
  oneLight.m_vecDirLightPositions.resize(1);
  SIBLSwitchOption oneSwitch = sw;
  // The model indexes colours by this count, so with 2 it would read past the single colour. One
  // light gives the same picture, because the second adds nothing.
  oneSwitch.m_nDirectionLightNum = 1;
  EXPECT_LT(WorstShadingError(out, scene, oneSwitch, oneLight, textures), 1e-3f);
}

// Calls the filter's Draw directly with altered arguments and expects the target to stay at the
// clear value with no GL error. A 0 for texture coordinates is accepted elsewhere as a constant
// input, whereas a non-zero name that is no buffer stops the draw. Zero indices are a silent
// no-op.
TEST_F(GLImageBasedLightFilterTest, MissingOrShortBuffersSkipTheDraw) {
  SIBLSwitchOption sw;
  SIBLParam param = MakeParam(0);
  auto filter = MakeFilter(sw, param);
  const Textures textures;
  TextureSet set = BindAll(*filter, sw, textures);
  const Scene scene = MakeScene();
  filter->SetCanvasSize(kWidth, kHeight);
  filter->SetModelMatrix(scene.model);
  filter->SetNormalMatrix(scene.normal);
  filter->SetProjectionMatrix(scene.projection);
  filter->SetViewMatrix(scene.view);
  const GLuint e = m_elements->m_nEboId;
  const struct {
    const char* name;
    std::array<GLuint, 6> buffers;
    int32_t count;
    const char* message;
  } cases[] = {
      {"no positions", {0, Buffer(1), Buffer(2), Buffer(3), Buffer(4), e}, 6, "vertex or element buffer is missing, draw skipped."},
      {"no normals", {Buffer(0), Buffer(1), 0, Buffer(3), Buffer(4), e}, 6, "vertex or element buffer is missing, draw skipped."},
      {"no indices", {Buffer(0), Buffer(1), Buffer(2), Buffer(3), Buffer(4), 0}, 6,
       "vertex or element buffer is missing, draw skipped."},
      {"a name that is no buffer", {Buffer(0), 4321, Buffer(2), Buffer(3), Buffer(4), e}, 6,
       "vertex or element buffer is missing, draw skipped."},
      {"more indices than the buffer holds", {Buffer(0), Buffer(1), Buffer(2), Buffer(3), Buffer(4), e},
       7, "7 indices asked of an element buffer of 12 bytes"},
      {"no indices asked", {Buffer(0), Buffer(1), Buffer(2), Buffer(3), Buffer(4), e}, 0, nullptr},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lvtest::FloatTarget target(kWidth, kHeight, kClear);
    target.Bind();
    lvtest::LogCapture log;
    filter->Draw(c.buffers[0], c.buffers[1], c.buffers[2], c.buffers[3], c.buffers[4],
                 c.buffers[5], c.count);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(kWidth, kHeight, kClear)), 0.0f);
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Contains(std::string("GLImageBasedLightFilter::Draw::") + c.message))
          << (log.Texts().empty() ? "" : log.Texts()[0]);
    } else {
      EXPECT_TRUE(log.Entries().empty());
    }
  }
}

// The built-in text with every compacted name it declares written out in full, as a shader
// file holds it.
std::string WithFullNames(const char* builtIn) {
  std::string text = ServiceEngine::ShaderTable::GetEmbeddedShader(builtIn);
  std::size_t count = 0;
  const ServiceEngine::ShaderIdentifier* ids = ServiceEngine::ShaderTable::GetIdentifiers(count);
  std::map<std::string, std::string> declared;
  // Matches a qualifier, one type word, the name and an optional array size in brackets. Varyings
  // and local variables do not match, so they keep their short names.
  const std::regex declaration("(attribute|uniform) \\w+ (\\w+)(\\[\\w+\\])?;");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration);
       it != std::sregex_iterator(); ++it) {
    // A short name is accepted only from the scope of this shader, since another scope in the
    // table may use the same letters for something else.
    for (std::size_t i = 0; i < count; ++i) {
      if (std::string(ids[i].pScope) == "ImageBasedLight" && (*it)[2] == ids[i].pShortName) {
        declared[ids[i].pShortName] = ids[i].pFullName;
      }
    }
  }
  for (const auto& name : declared) {
    // Not after a ".": "a" is also a swizzle.
    text = std::regex_replace(text, std::regex("(^|[^.\\w])" + name.first + "\\b"),
                              "$1" + name.second);
  }
  return text;
}

// Draws once with the built-in shader text and once from files holding the same text with full
// names, and expects identical pictures. Two fragment switches that add many inputs, glitter and
// clear coat, are on so that many names take part.
TEST_F(GLImageBasedLightFilterTest, ShaderFilesAreAddressedByFullNames) {
  lvtest::TempDir dir;
  dir.File("BuildIn/OGL/1002175023_3422115270", WithFullNames("ImageBasedLight_vertex"));
  dir.File("BuildIn/OGL/1002175023_2267372546",
           WithFullNames("ImageBasedLightLightScatter_fragment"));
  SIBLSwitchOption sw;
  sw.m_bEnableScatter = true;
  sw.m_bEnableClearCoat = true;
  sw.m_bUseDiffuseTex = true;
  sw.m_bUseAOTex = true;
  sw.m_bUseOpacityTex = true;
  sw.m_bEnableGlitter = true;
  SIBLParam param = MakeParam(2);
  Textures textures;
  textures.glitterMask = {0.5f, 0.5f, 0.5f, 0.5f};
  const Scene scene = MakeScene();
  // Builds a fresh filter for the given context, while the plane's buffers and all other inputs
  // stay the same. The shader source is thus the one thing that differs between the two pictures.
  const auto draw = [&](ServiceEngine::ServiceContext* context) {
    sw.m_nDirectionLightNum = 2;
    GLImageBasedLightFilter filter;
    filter.m_pServiceContextRef = context;
    filter.SetSwitchOption(&sw);
    EXPECT_TRUE(filter.Initialize());
    filter.SetParam(&param);
    filter.m_bExternalFBO = true;
    TextureSet set = BindAll(filter, sw, textures);
    return Draw(filter, scene);
  };
  const FloatImage builtIn = draw(m_context.get());
  ServiceEngine::ServiceContext files;
  files.GetPathService()->SetPath(dir.Path() + "/BuildIn", ServiceEngine::kPathTypeBuiltIn);
  // Set together with the path before the second draw, because the shaders are fetched while that
  // draw initialises its filter.
  files.GetGlobalStateService()->m_bShaderName = true;
  lvtest::LogCapture log;
  const FloatImage fromFiles = draw(&files);
  EXPECT_FALSE(log.Contains("there is no"));
  EXPECT_FALSE(log.Contains("compile"));
  EXPECT_EQ(lvtest::MaxDifference(fromFiles, builtIn), 0.0f);
  // Rules out that the two pictures agree merely because neither draw touched its target.
  EXPECT_GT(lvtest::MaxDifference(builtIn, FloatImage(kWidth, kHeight, kClear)), 0.1f);
}

}  // namespace
