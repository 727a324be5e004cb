#pragma once
// The debug frame dumpers. A dumper names one frame at a time (PrepareFrame), keeps the
// frames of one dump directory together in a run directory (PrepareRun), and writes each
// frame's files on worker threads of its own: a save copies what it needs on the calling
// thread and returns at once. Every file is the base path followed by a suffix.
//
// FaceFramesUtils serves the face detector and tracker, PrismoraFramesUtils the renderers
// (with the renderer's parameter log). One thread at a time calls a dumper; only the
// instance counter is shared between dumpers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/FrameInfo.h"
#include "Lucernova/IFramesUtils.h"
#include "Lucernova/Image.h"
#include "config/EffectParamsLog.h"

namespace LVCore {

class FramesUtilsBase : public Lucernova::IFramesUtils {
 public:
  // At most this many workers run at once; a save beyond it first waits for the oldest.
  static constexpr std::size_t kMaxRunningWorkers = 16;

  FramesUtilsBase() = default;
  // Waits for every worker.
  ~FramesUtilsBase() override;

  // Counts the frame and names it "<counter>_<YYYYmmdd_HHMMSS>_clock<usec>_w<width>_
  // <stride>x<height>".
  virtual void PrepareFrame(int width, int height, int stride);
  virtual std::string GetFrameName() const;
  // Creates `directory` (a plain prefix, normally ending in "/") and the run directory
  // <directory>image_final_session_<instance>_<stamp>, with missing parents, and sets the
  // base path to <run directory>/<frame name>. A directory that cannot be created throws
  // std::filesystem::filesystem_error.
  virtual void PrepareRun(const char* directory);

 protected:
  // Runs `work` on a new worker thread and logs the save. Finished workers are joined and
  // dropped first. Throws std::system_error when no thread can be started; `work` (and the
  // copies it holds) is then released.
  void StartWorker(std::function<void()> work);
  // Runs `dump(copies, base path)` on a worker, where `copies` is what the save took on the
  // calling thread; the copies are dropped as soon as `dump` returns, then the worker logs
  // "SAVED-[<label>]-done : <base path>". Defined with the dumpers that use it.
  template <typename Copies, typename Dump>
  void StartDump(const char* label, Copies copies, Dump dump);

  std::string m_strRunDirectory;
  std::string m_strFrameName;
  // One flag per entry of m_workers, in the same order; set when that worker has finished.
  std::list<std::shared_ptr<std::atomic<bool>>> m_workerDone;

 private:
  void ReapWorkers();
};

class FaceFramesUtils : public FramesUtilsBase {
 public:
  // Each copies its inputs, starts a worker and returns 0.
  // ".input.png" (BGR with face boxes), the raw planes, ".facebox", ".facebox.txt" with
  // the schedule configuration, "_input.face".
  int SaveInput(const Lucernova::Image& image, const Lucernova::FaceFeatures& faces,
                const Lucernova::FaceScheduleConfig& config);
  // "_output.face", ".point.png" (landmark lip masks), ".segment.png" (mouth masks).
  int SaveOutputFace(const Lucernova::FaceFeatures& faces);
  // ".org.png" (BGR) and ".invert.png" (with landmarks, boxes, lip masks and gender).
  int SaveOutput(const Lucernova::Image& image, const Lucernova::FaceFeatures& faces);
};

class PrismoraFramesUtils : public FramesUtilsBase {
 public:
  // Each copies its inputs, starts a worker and returns 0.
  // ".in.png", the raw planes, ".facebox", ".facebox.txt", "_input.face" and
  // ".in-face.png" (with landmarks and lip masks).
  int SaveInput(const Lucernova::Image& image, const Lucernova::FaceFeatures& faces);
  // ".faceretouch_out.png".
  int SaveFaceRetouchOutput(const Lucernova::Image& image);
  // ".out.png"; the faces are not used.
  int SaveOutput(const Lucernova::Image& image, const Lucernova::FaceFeatures& faces);
  // Writes base path + suffix at once, each line as " <line>\n".
  void SaveTextLines(const std::string& suffix, const std::vector<std::string>& lines);

  EffectParamsLog& GetEffectParamsLog() { return m_effectParamsLog; }

 private:
  EffectParamsLog m_effectParamsLog;
};

// Writes ".Params.txt": the parameters with their names, the inner engine entries, the
// frame information and the other setting lines. 0.
int SaveParamsText(PrismoraFramesUtils& dumper, const std::map<int32_t, float>& params,
                   const std::map<int32_t, std::string>& engineEntries,
                   const Lucernova::FrameInfo& frameInfo,
                   const std::vector<std::string>& otherSettings);

}  // namespace LVCore
