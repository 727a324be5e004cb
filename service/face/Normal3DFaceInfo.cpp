/*
 * Keeps the vertex and triangle arrays of a 3D face mesh, along with an optional position buffer
 * on the GPU. The options decide for each array whether it lives in a vector here or is only a
 * pointer to the caller's data. Counts must be set before data, because the copying setters take
 * their length from the stored count. Positions are uploaded separately through UploadPositions.
 * The int results are 1 for success and 0 for failure.
 */
#include "service/face/Normal3DFaceInfo.h"

#include <algorithm>

#include "config/log/Log.h"
#include "service/gl/GLResourceService.h"

namespace ServiceEngine {

namespace {

constexpr VertexBufferObjectType kPositionLayout = -1;
// Three packed floats per vertex, 12 bytes, so 100 vertices take 1200 bytes.
constexpr int kPositionStride = 3 * sizeof(float);

}  // namespace

Normal3DFaceInfo::Normal3DFaceInfo(const Options& options, GLResourceService* resources)
    : m_stOptions(options), m_pResources(resources) {}

Normal3DFaceInfo::~Normal3DFaceInfo() = default;

int Normal3DFaceInfo::SetVertexCount(int32_t n) {
  if (n < 0) {
    LV_LOGE(LV_TAG_SERVICE, "Normal3DFaceInfo::%s::invalid vertex count %d", __FUNCTION__, n);
    return 0;
  }
  // An unchanged count keeps the arrays, their contents and the buffer, so this call cannot be
  // used to clear them.
  if (n == m_nVertexCount) return 1;
  m_nVertexCount = n;
  const size_t count = static_cast<size_t>(n);
  if (m_stOptions.m_bOwnPosition) {
    // Resizing zeroes the array and may move it, so the raw pointer is refreshed and pointers
    // taken earlier must be dropped. Arrays that are not owned keep their old pointer, whose data
    // must then suit the new count.
    m_vecPositions.assign(3 * count, 0.0f);
    m_pPositions = m_vecPositions.data();
  }
  if (m_stOptions.m_bOwnTexCoord) {
    m_vecTexCoord.assign(2 * count, 0.0f);
    m_pTexCoord = m_vecTexCoord.data();
  }
  if (m_stOptions.m_bOwnExtra) {
    m_vecExtra.assign(3 * count, 0.0f);
    m_pExtra = m_vecExtra.data();
  }
  if (m_stOptions.m_bKeepVbo) {
    // A changed count replaces the buffer object, so a raw pointer saved from m_pPositionVboRaw
    // has to be read again.
    m_pPositionVbo = m_pResources != nullptr
                         ? m_pResources->GenIsolateVboAsSharedPtr(kPositionLayout)
                         : std::make_shared<GLVertexBufferObject>(kPositionLayout);
    m_pPositionVboRaw = m_pPositionVbo.get();
    if (m_pPositionVbo) {
      m_pPositionVbo->FillData(static_cast<int64_t>(kPositionStride) * n, nullptr, kPositionStride,
                               n, 1, GL_DYNAMIC_DRAW);
    }
  }
  return 1;
}

int Normal3DFaceInfo::UploadPositions() {
  // With no buffer kept there is nothing to upload, which counts as success.
  if (!m_stOptions.m_bKeepVbo) return 1;
  if (m_pPositions == nullptr || !m_pPositionVbo) return 0;
  // The whole buffer each frame: the driver may orphan the old storage instead of waiting.
  m_pPositionVbo->FillData(static_cast<int64_t>(kPositionStride) * m_nVertexCount, m_pPositions,
                           kPositionStride, m_nVertexCount, 1, GL_DYNAMIC_DRAW);
  return 1;
}

int Normal3DFaceInfo::SetTexCoordData(const float* pTexCoord) {
  if (pTexCoord == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "Normal3DFaceInfo::%s::pTexCoord is nullptr.", __FUNCTION__);
    return 0;
  }
  // An owned array copies two floats per vertex, and a later change of vertex count zeroes that
  // copy. Otherwise only the pointer is stored, and the caller must keep the data alive.
  if (m_stOptions.m_bOwnTexCoord) {
    std::copy(pTexCoord, pTexCoord + 2 * static_cast<size_t>(m_nVertexCount),
              m_vecTexCoord.begin());
  } else {
    m_pTexCoord = pTexCoord;
  }
  return 1;
}

int Normal3DFaceInfo::SetTriangleCount(int32_t m) {
  if (m < 0) {
    LV_LOGE(LV_TAG_SERVICE, "Normal3DFaceInfo::%s::invalid triangle count %d", __FUNCTION__, m);
    return 0;
  }
  if (m == m_nTriangleCount) return 1;
  m_nTriangleCount = m;
  if (m_stOptions.m_bOwnIndex) {
    m_vecIndices.assign(3 * static_cast<size_t>(m), 0);
    m_pIndices = m_vecIndices.data();
  }
  return 1;
}

int Normal3DFaceInfo::SetMeshGridIndexData(const uint16_t* pMeshGrid) {
  if (pMeshGrid == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "Normal3DFaceInfo::%s::pMeshGrid is nullptr.", __FUNCTION__);
    return 0;
  }
  // The same split as for texture coordinates, with three indices per triangle: 10 triangles read
  // 30 values from pMeshGrid.
  if (m_stOptions.m_bOwnIndex) {
    std::copy(pMeshGrid, pMeshGrid + 3 * static_cast<size_t>(m_nTriangleCount),
              m_vecIndices.begin());
  } else {
    m_pIndices = pMeshGrid;
  }
  return 1;
}

void Normal3DFaceInfo::SetPixelBox(float minX, float maxX, float minY, float maxY) {
  m_aPixelBox[0] = minX;
  m_aPixelBox[1] = maxX;
  m_aPixelBox[2] = minY;
  m_aPixelBox[3] = maxY;
}

void Normal3DFaceInfo::SetNormalizedBox(float minU, float maxU, float minV, float maxV) {
  m_aNormalizedBox[0] = minU;
  m_aNormalizedBox[1] = maxU;
  m_aNormalizedBox[2] = minV;
  m_aNormalizedBox[3] = maxV;
}

// Reorders the stored min, max pairs into two corners: SetNormalizedBox(0.2, 0.8, 0.1, 0.9) is
// returned as {0.2, 0.1, 0.8, 0.9}.
void Normal3DFaceInfo::GetNormalizedBox(float box[4]) const {
  box[0] = m_aNormalizedBox[0];
  box[1] = m_aNormalizedBox[2];
  box[2] = m_aNormalizedBox[1];
  box[3] = m_aNormalizedBox[3];
}

}  // namespace ServiceEngine
