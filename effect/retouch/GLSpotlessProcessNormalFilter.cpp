#include "effect/retouch/GLSpotlessProcessNormalFilter.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kFragmentId = 134856177u;

}  // namespace

GLSpotlessProcessNormalFilter::GLSpotlessProcessNormalFilter() = default;

GLSpotlessProcessNormalFilter::~GLSpotlessProcessNormalFilter() = default;

bool GLSpotlessProcessNormalFilter::Initialize() {
  return InitializeProgram("GLSpotlessProcessNormalFilter", "SPOTLESS_PROCESS_NORMAL", kFragmentId,
                           "SpotlessProcessNormal_fragment");
}

void GLSpotlessProcessNormalFilter::BindTextures() { BindCommonTextures(); }

bool GLSpotlessProcessNormalFilter::CheckTexture() {
  // There is no extra input here, hence the constant false.
  return CheckCommonTextures("GLSpotlessProcessNormalFilter", "Blur/FaceMask", false);
}

}  // namespace EffectEngine
