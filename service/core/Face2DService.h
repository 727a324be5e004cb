#pragma once
// The per-frame 2D face data. For now it takes what the engine hands it and keeps a record
// of it; the face subsystem builds the face data on top.

#include <cstdint>
#include <string>
#include <vector>

#include "service/core/FaceDataObj.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class Face2DService : public ServiceContextProtocol {
 public:
  // Takes the capture mode from the global state, then resets the frame.
  void Initialize();
  // One slot per face kept across frames (MaxStashFaceCount), and no face in this frame.
  void ResetFrameData();
  // True at once when face data is not required; false, with a log line, when any size is
  // not positive.
  bool Update(const std::vector<FaceDataItem>& items, int32_t faceCount, int32_t detectWidth,
              int32_t detectHeight, int32_t imageWidth, int32_t imageHeight);
  // The optional data of the required kinds (the lip mask, kind 5).
  void PrepareOptionalData();
  // Copies the built-in materials of the required kinds into `directory`.
  void ExportMaterial(const std::string& directory);

  bool m_bIsInit = false;
  bool m_bCaptureMode = false;
  std::size_t m_nStashSlotCount = 0;
  // This frame, as the last update gave it.
  int32_t m_nFaceCount = 0;
  int32_t m_nDetectWidth = 0;
  int32_t m_nDetectHeight = 0;
  int32_t m_nImageWidth = 0;
  int32_t m_nImageHeight = 0;
  const std::vector<FaceDataItem>* m_pFaceItems = nullptr;  // not owned
  int m_nUpdateCount = 0;
  int m_nPrepareCount = 0;
  bool m_bLipMaskPrepared = false;
  std::string m_strLastExportDirectory;
};

}  // namespace ServiceEngine
