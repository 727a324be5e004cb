#include "service/core/SegmentMaskService.h"

#include "service/image/Image.h"

namespace ServiceEngine {

void SegmentMaskService::ResetFrameData() { m_mapMaskData.clear(); }

bool SegmentMaskService::SetMaskData(int maskKind, Image* image) {
  if (image == nullptr || !image->m_bIsValid) return false;
  m_mapMaskData[maskKind] = image;
  return true;
}

void SegmentMaskService::UpdateMask() { ++m_nUpdateMaskCount; }

void SegmentMaskService::Prepare() { ++m_nPrepareCount; }

}  // namespace ServiceEngine
