#pragma once
// Everything global to one engine: the settings of "GlobalConfig.json", the capture mode,
// the frame being processed, the global coefficients with their listeners, the tips and a
// scratch block for the face services.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "service/core/ScratchMeshRecord.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class Image;

class GlobalStateService : public ServiceContextProtocol {
 public:
  struct RatioRange {
    float fUpper = 0.0f;
    float fLower = 0.0f;
    float fSpan = 1.0f;  // upper - lower
  };
  struct ShelterParam {
    int32_t nPointThreshold = 0;
    float fAvgVisThreshold = 0.0f;
    float fVisThreshold = 0.0f;
    int32_t nFrameCount = 0;
  };
  using Listener = std::function<void()>;
  // Listeners are keyed by the address of the object that registered them.
  using ListenerKey = const void*;

  static constexpr std::size_t kScratchBlockSize = 24456;

  GlobalStateService();
  ~GlobalStateService() override;

  // Applies the keys present in the file; a file that cannot be read changes nothing.
  // Malformed JSON, or a value of a type the reader does not accept, throws the JSON
  // reader's exception; the keys applied before it keep their new values.
  void LoadGlobalConfig(const char* path);

  // Processing size 0 x 0 and no source image.
  void ResetFrameData();

  // Only while the source image is required: stores a valid record (true) or clears it
  // (false for a null or invalid one). Otherwise true and nothing changes.
  bool SetSourceImage(Image* image);

  // An unchanged value does nothing. Otherwise stores it and calls, in key order, the
  // switch listeners for type 0 and the coefficient listeners for any other type.
  void SetGlobalCoef(int type, float value);
  // The coefficient of `type`; 0 for a type never set.
  float GetGlobalCoef(int type) const;

  // Each replaces the key's earlier callback.
  void AddSwitchListener(ListenerKey key, Listener listener);
  void RemoveSwitchListener(ListenerKey key);
  void AddCoefListener(ListenerKey key, Listener listener);
  void RemoveCoefListener(ListenerKey key);

  // A key that holds a non-empty tip keeps it, and the attempt is logged as an error.
  void RegisterTip(const std::string& key, const std::string& tip);
  // Empty when the key was never registered.
  std::string GetTip(const std::string& key) const;

  // kScratchBlockSize bytes, zero at construction.
  uint8_t* GetScratchBlock() { return m_pScratchBlock.get(); }
  // The same block as the mesh builders' record (same bytes, one user at a time).
  ScratchMeshRecord* GetScratchMeshRecord() {
    static_assert(sizeof(ScratchMeshRecord) == kScratchBlockSize, "record and block differ");
    return reinterpret_cast<ScratchMeshRecord*>(m_pScratchBlock.get());
  }

  bool m_bCaptureMode = false;
  Image* m_pSourceImage = nullptr;  // not owned

  int32_t m_nMaxStashFaceCount = 0;
  int32_t m_nMaxSkeletonCount = 10;
  int32_t m_nChildAgeThreshold = -1;
  int32_t m_nYouthAgeThreshold = -1;
  int32_t m_nElderlyAgeThreshold = 99999;
  int32_t m_nOlderAgeThreshold = 99999;
  RatioRange m_stSmallFaceRatioRange;     // fractions, from percent in the file
  RatioRange m_stGradientFaceRatioRange;  // no setting changes it
  bool m_bResizeMouthSegmentMask = false;
  bool m_bResizeFaceParsing = false;

  int32_t m_nSizeFactor = 4;
  int32_t m_nPreviewSampleType = 0;
  int32_t m_nCaptureSampleType = 1;

  bool m_bNormalLipPart = false;
  bool m_bSpecialLipPart = false;
  bool m_bEyePart = false;
  bool m_bSideEyePart = false;
  bool m_bEyePupilPart = false;
  bool m_bBigAnglePart = false;
  bool m_bNosePart = false;
  bool m_bPointOutPart = false;
  ShelterParam m_stNormalLipParam;
  ShelterParam m_stSpecialLipParam;
  ShelterParam m_stEyeParam;
  ShelterParam m_stSideEyeParam;
  ShelterParam m_stNoseParam;
  ShelterParam m_stPointOutParam;

  // The file can give only whole values; an expand factor of 0 or below keeps the default.
  float m_fEdgeSuppressionFactor = 4.9f;
  float m_fOffsetExpandFactor = 8.0f;
  static constexpr float kDefaultOffsetExpandFactor = 8.0f;
  // The factor the offset filters scale by and divide by: m_fOffsetExpandFactor, or the
  // default when it is not a positive finite number.
  float GetOffsetExpandFactor() const;

  // Allows the pose-dependent retriangulation of the warp grids and the eye refine's eye
  // weights. No setting gives it: off unless the caller sets it.
  bool m_bFaceSwitch = false;

  bool m_bParamControl = false;
  // Off: programs come from the embedded shader texts with their short identifiers.
  bool m_bShaderName = false;

  int32_t m_nProcWidth = 0;
  int32_t m_nProcHeight = 0;

 private:
  static void CallListeners(const std::map<ListenerKey, Listener>& listeners);

  std::map<int, float> m_mapGlobalCoef;
  std::map<ListenerKey, Listener> m_mapSwitchListeners;
  std::map<ListenerKey, Listener> m_mapCoefListeners;
  std::unique_ptr<uint8_t[]> m_pScratchBlock;
  std::map<std::string, std::string> m_mapTips;
};

}  // namespace ServiceEngine
