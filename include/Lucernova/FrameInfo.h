#pragma once

#include "Lucernova/Export.h"

namespace LVCore {
struct FrameRecord;
}

namespace Lucernova {

// The camera a frame comes from. The numbers are part of the interface; the renderers
// treat 0 and 1 differently, and any other value is stored as given.
enum LUCERNOVA_EXPORT CameraType : int {
  kCameraType_Unset = -1,
  kCameraType_0 = 0,
  kCameraType_1 = 1,
};

// Per-frame camera information handed to the renderers with SetFrameInfo. The object is a
// handle to a library-owned record; if that record could not be allocated, setters do
// nothing, integer getters return -1 and float getters -1.0.
class LUCERNOVA_EXPORT FrameInfo {
 public:
  FrameInfo();
  FrameInfo(const FrameInfo& o);
  // Copies: the source keeps its record and values.
  FrameInfo(FrameInfo&& o);
  ~FrameInfo();

  FrameInfo& operator=(const FrameInfo& o);
  // Copies: the source is left unchanged.
  FrameInfo& operator=(FrameInfo&& o);

  void setCameraType(CameraType type);
  void setISO(int iso);
  void setLuxIndex(int luxIndex);
  void setFlashTag(int flashTag);
  void setSoftLightTag(int softLightTag);
  void setExposure(float exposure);
  void setAdrc(float adrc);
  void setColorTemperature(int colorTemperature);

  CameraType getCameraType() const;
  int getISO() const;
  int getLuxIndex() const;
  int getFlashTag() const;
  int getSoftLightTag() const;
  float getExposure() const;
  float getAdrc() const;
  int getColorTemperature() const;

  // Writes the values (all but the camera type) to the log at verbose level, labelled
  // "FrameInfo" or "FrameInfo-<tag>".
  void logOutput(const char* tag) const;

 private:
  LVCore::FrameRecord* m_pRecord;
};

}  // namespace Lucernova
