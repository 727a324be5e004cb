#include "service/filter/GLMaskMergeFilter.h"

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgramService.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 1600798617u;
constexpr uint32_t kFragmentId = 1479204534u;

}  // namespace

bool GLMaskMergeFilter::Initialize() {
  if (!HasServiceContext("GLMaskMergeFilter")) return false;
  m_pRefProgram =
      RegisterProgram("MASK_MERGE", kVertexId, kFragmentId, "Base_vertex", "MaskMerge_fragment");
  return m_pRefProgram != nullptr;
}

std::string GLMaskMergeFilter::GetDefines() {
  GLProgramService* programs =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLProgramService() : nullptr;
  if (programs == nullptr) return std::string();
  // Looked up with insertion, as every user of the registry's tables does: an id the table
  // lacks gives no define and leaves an empty entry.
  return programs->m_mapChannelTypeDefine[m_nChannelType];
}

}  // namespace ServiceEngine
