#pragma once

#include <list>
#include <memory>
#include <string>
#include <thread>

#include "Lucernova/Export.h"
#include "Lucernova/IString.h"
#include "Lucernova/Image.h"

namespace Lucernova {

// Base of the frame dumpers: numbers its instances 1, 2, 3, ... in construction order and
// prepares, per saved frame, a run directory and a base file path naming the frame counter,
// the local time and the image geometry. A derived dumper appends its own suffixes to the
// base path and runs its writes on threads it adds to m_workers; the destructor joins them.
class LUCERNOVA_EXPORT IFramesUtils {
 public:
  IFramesUtils();
  virtual ~IFramesUtils();
  IFramesUtils(const IFramesUtils&) = delete;
  IFramesUtils& operator=(const IFramesUtils&) = delete;

  // `directory` is a plain prefix (normally ending in "/"); it and the run directory
  // <directory>image_final_session_<instance>_<stamp> are created with missing parents,
  // and the base path becomes
  // <run directory>/<frame>_<YYYYmmdd_HHMMSS>_clock<usec>_w<width>_<stride0>x<height>.
  // 0; -1 without changes for a null image. A directory that cannot be created throws
  // std::filesystem::filesystem_error. Not for concurrent calls on one instance.
  virtual int SavePrepare(const Image* image, IString directory);

 protected:
  int m_nInstanceNumber;
  // Microseconds part of the wall-clock time at construction, in decimal.
  std::string m_strConstructionStamp;
  int m_nFrameCounter;
  std::string m_strBasePath;
  std::list<std::shared_ptr<std::thread>> m_workers;
};

}  // namespace Lucernova
