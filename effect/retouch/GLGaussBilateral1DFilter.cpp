#include "effect/retouch/GLGaussBilateral1DFilter.h"

#include <algorithm>

#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 3395770049u;
constexpr uint32_t kFragmentId = 3332331761u;

// Sums to 1.
constexpr float kGaussWeights[GLGaussBilateral1DFilter::kTapCount] = {
    0.0498f, 0.0901f, 0.1199f, 0.1501f, 0.1802f, 0.1501f, 0.1199f, 0.0901f, 0.0498f};

// Three and two float steps above 0.4 and 0.5, the values the tuned looks were made with.
constexpr float kMinWeightThreshold = 0.40000010f;
constexpr float kMaxWeightThreshold = 0.50000012f;
// The reciprocal of the threshold gap.
constexpr float kWeightExpandFactor = 10.0f;

}  // namespace

GLGaussBilateral1DFilter::GLGaussBilateral1DFilter()
    : m_fMinWeightThreshold(kMinWeightThreshold),
      m_fMaxWeightThreshold(kMaxWeightThreshold),
      m_fWeightExpandFactor(kWeightExpandFactor) {}

GLGaussBilateral1DFilter::~GLGaussBilateral1DFilter() = default;

bool GLGaussBilateral1DFilter::Initialize() {
  if (!HasServiceContext("GLGaussBilateral1DFilter")) return false;
  // The vertex stage is the 9-tap line kernel's: tap k + 4 at k steps from the centre.
  m_pRefProgram = RegisterProgram("GAUSS_BILATERAL_1D", kVertexId, kFragmentId,
                                  "BlurFixKernel1D_vertex", "GaussBilateral1D_fragment");
  std::copy(std::begin(kGaussWeights), std::end(kGaussWeights), m_fWeights);
  return m_pRefProgram != nullptr;
}

void GLGaussBilateral1DFilter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLGaussBilateral1DFilter");
}

void GLGaussBilateral1DFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
  program->SetUniform1f(ShaderName("u_color_dist_factor"), m_fColorDistFactor);
  program->SetUniform1fv(ShaderName("u_weight"), kTapCount, m_fWeights);
  program->SetUniform1f(ShaderName("u_min_weight_threshold"), m_fMinWeightThreshold);
  program->SetUniform1f(ShaderName("u_max_weight_threshold"), m_fMaxWeightThreshold);
  program->SetUniform1f(ShaderName("u_weight_expand_factor"), m_fWeightExpandFactor);
}

}  // namespace ServiceEngine
