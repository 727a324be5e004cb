/*
 * Turns images and face results into debug files on background threads. A caller runs
 * PrepareFrame, then PrepareRun, which together fix the base path, and then a save method. The
 * save copies its inputs and hands them with a dump function to StartDump, which binds them to the
 * current base path; StartWorker runs the job on a thread and ReapWorkers bounds the number of
 * threads. m_workers and m_workerDone are parallel lists that must stay equal in length and order.
 * Parameter text takes a shorter way: it is written on the calling thread.
 */
#include "config/FramesUtils.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include "Lucernova/ImageUtils.h"
#include "config/DumpUtils.h"
#include "config/EffectNames.h"
#include "config/FaceDrawer.h"
#include "config/log/Log.h"
#include "core/FrameDumpNames.h"

namespace LVCore {

using Lucernova::FaceFeatures;
using Lucernova::FaceScheduleConfig;
using Lucernova::Image;

namespace {

// Runs one step of a worker; a step that throws (memory, an encoder) is skipped and the
// worker goes on with the next file.
template <typename Step>
void RunStep(Step&& step) {
  // An exception that leaves a thread function ends the process, so StartWorker wraps the whole
  // job in this, besides the wrapping of the single files inside the dump functions.
  try {
    step();
  } catch (const std::exception&) {
  }
}

// An independent copy of the caller's pixels, owned by the worker.
Image CopyPixels(const Image& image) {
  Image copy;
  // Has to run on the calling thread, before the worker starts: the caller may change or free its
  // pixels as soon as the save returns.
  image.copyTo(copy);
  return copy;
}

struct ImageAndFaces {
  Image image;
  FaceFeatures faces;
};

void SerializeFaces(FaceFeatures& faces, const std::string& name) { faces.serialize(name.c_str()); }

// The BGR form of `image` with the marks `draw` puts on it through a drawer.
template <typename Draw>
Image AnnotatedBgr(const Image& image, FaceFeatures& faces, Draw draw) {
  Image bgr;
  if (Lucernova::ImageUtils::convertToBGR(image, bgr) != 0) return Image();
  FaceDrawer drawer;
  drawer.Attach(&bgr, &faces);
  draw(drawer);
  // The drawer holds a plain pointer to bgr, so it must let go of it before bgr is returned.
  drawer.Detach();
  return bgr;
}

}  // namespace

// The derived part of the dumper is already destroyed when this runs. That is harmless to running
// workers because their jobs capture copies, the path and the done flag, but not the dumper
// itself; a job that captures this would break that.
FramesUtilsBase::~FramesUtilsBase() {
  for (const std::shared_ptr<std::thread>& worker : m_workers) {
    if (worker && worker->joinable()) worker->join();
  }
  m_workers.clear();
  m_workerDone.clear();
}

void FramesUtilsBase::PrepareFrame(int width, int height, int stride) {
  ++m_nFrameCounter;
  // Stride goes in before height, unlike this method's own parameter order: width 1080, height
  // 1920, stride 1088 reads as w1080_1088x1920 in the name.
  m_strFrameName = StampedFrameName(m_nFrameCounter, width, stride, height);
}

std::string FramesUtilsBase::GetFrameName() const { return m_strFrameName; }

void FramesUtilsBase::PrepareRun(const char* directory) {
  // A null directory leaves the base path as it was, so later saves keep writing under the
  // previous one.
  if (directory == nullptr) return;
  const std::string dir = directory;
  if (!dir.empty()) std::filesystem::create_directories(dir);
  m_strRunDirectory = FrameRunDirectory(dir, m_nInstanceNumber, m_strConstructionStamp);
  std::filesystem::create_directories(m_strRunDirectory);
  // Uses the name made by the latest PrepareFrame; without a new PrepareFrame the next saves reuse
  // the previous names and overwrite those files.
  m_strBasePath = m_strRunDirectory + "/" + m_strFrameName;
}

void FramesUtilsBase::ReapWorkers() {
  auto worker = m_workers.begin();
  auto done = m_workerDone.begin();
  while (worker != m_workers.end() && done != m_workerDone.end()) {
    // The flag is the last thing a worker sets, so joining here waits only for the thread to wind
    // up. Both iterators move or erase together to keep each flag beside its thread.
    if ((*done)->load()) {
      if (*worker && (*worker)->joinable()) (*worker)->join();
      worker = m_workers.erase(worker);
      done = m_workerDone.erase(done);
    } else {
      ++worker;
      ++done;
    }
  }
  // Too many still running: wait for the oldest, so a long burst of saves cannot exhaust
  // the thread table.
  while (m_workers.size() >= kMaxRunningWorkers) {
    // Runs at 16 entries or more: with 16 still busy the oldest is joined and dropped, which
    // leaves 15, and the caller's new worker makes 16 again. The calling thread blocks meanwhile.
    if (m_workers.front() && m_workers.front()->joinable()) m_workers.front()->join();
    m_workers.pop_front();
    if (!m_workerDone.empty()) m_workerDone.pop_front();
  }
}

void FramesUtilsBase::StartWorker(std::function<void()> work) {
  ReapWorkers();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The list entries exist before the thread does, so a started thread always has its entry.
  m_workerDone.push_back(done);
  try {
    m_workers.push_back(nullptr);
    m_workers.back() = std::make_shared<std::thread>([work = std::move(work), done]() {
      RunStep(work);
      // Reached even when the job threw, since RunStep swallows the exception; otherwise the entry
      // would look busy until it became the oldest.
      done->store(true);
    });
  } catch (...) {
    // Two failures end up here. If adding the null entry threw, m_workers is one shorter and only
    // the flag is removed; if starting the thread threw, both lists have the new entry and both
    // lose it.
    if (m_workers.size() == m_workerDone.size()) m_workers.pop_back();
    m_workerDone.pop_back();
    throw;
  }
  // Logged when the worker has been started, not when its files exist; the "-done" line from
  // StartDump marks the end.
  LV_LOGI(LV_TAG_SDK, "SAVED : %s\n", m_strBasePath.c_str());
}

template <typename Copies, typename Dump>
void FramesUtilsBase::StartDump(const char* label, Copies copies, Dump dump) {
  // std::function needs a copyable callable, and copying it must not copy the images; the shared
  // pointer lets each copy of the job refer to the same data.
  auto held = std::make_shared<Copies>(std::move(copies));
  // The base path is captured by value because the next PrepareRun changes the member while this
  // job may still be writing. The label is kept as a pointer, so it must be a literal or live as
  // long.
  StartWorker([label, held, dump, base = m_strBasePath]() mutable {
    dump(*held, base);
    held.reset();
    LV_LOGI(LV_TAG_SDK, "SAVED-[%s]-done : %s\n", label, base.c_str());
  });
}

int FaceFramesUtils::SaveInput(const Image& image, const FaceFeatures& faces,
                               const FaceScheduleConfig& config) {
  struct Copies {
    Image image;
    FaceFeatures faces;
    FaceScheduleConfig config;
  };
  StartDump("SaveInput", Copies{CopyPixels(image), faces, config},
            [](Copies& copies, const std::string& base) {
              // Each file has its own RunStep, so a failure in one does not cost the files after
              // it.
              RunStep([&] {
                Image marked = AnnotatedBgr(copies.image, copies.faces,
                                            [](FaceDrawer& drawer) { drawer.DrawFaceBoxes(); });
                dumpImage(&marked, (base + ".input.png").c_str());
              });
              RunStep([&] { dumpBinary(&copies.image, base.c_str()); });
              RunStep([&] { dumpFaceBox(&copies.faces, (base + ".facebox").c_str()); });
              RunStep([&] {
                dumpFaceBoxConfigText(&copies.faces, copies.image.orientation, copies.config,
                                      (base + ".facebox.txt").c_str());
              });
              RunStep([&] { SerializeFaces(copies.faces, base + "_input.face"); });
            });
  return 0;
}

int FaceFramesUtils::SaveOutputFace(const FaceFeatures& faces) {
  StartDump("SaveOutputFace", FaceFeatures(faces), [](FaceFeatures& copy, const std::string& base) {
    RunStep([&] { SerializeFaces(copy, base + "_output.face"); });
    RunStep([&] { dumpLipsMask(&copy, (base + ".point.png").c_str()); });
    RunStep([&] { dumpMouthMask(&copy, (base + ".segment.png").c_str()); });
  });
  return 0;
}

int FaceFramesUtils::SaveOutput(const Image& image, const FaceFeatures& faces) {
  StartDump("SaveOutput", ImageAndFaces{CopyPixels(image), faces},
            [](ImageAndFaces& copies, const std::string& base) {
              RunStep([&] {
                Image bgr;
                // Leaves just this step's lambda; without a BGR form neither of the two pictures
                // is written.
                if (Lucernova::ImageUtils::convertToBGR(copies.image, bgr) != 0) return;
                // Must come before the drawing: the marks go into this same bgr image, and a later
                // dump would show them in ".org.png" too.
                dumpImage(&bgr, (base + ".org.png").c_str());
                FaceDrawer drawer;
                drawer.Attach(&bgr, &copies.faces);
                // The order decides what covers what: where marks overlap, the boxes lie over the
                // landmarks, the lip mask over both and the gender label on top.
                drawer.DrawLandmarks();
                drawer.DrawFaceBoxes();
                drawer.DrawLipsMask();
                drawer.DrawGender();
                drawer.Detach();
                dumpImage(&bgr, (base + ".invert.png").c_str());
              });
            });
  return 0;
}

int PrismoraFramesUtils::SaveInput(const Image& image, const FaceFeatures& faces) {
  StartDump("PrismoraFramesUtils::SaveInput", ImageAndFaces{CopyPixels(image), faces},
            [](ImageAndFaces& copies, const std::string& base) {
              RunStep([&] { dumpImage(&copies.image, (base + ".in.png").c_str()); });
              RunStep([&] { dumpBinary(&copies.image, base.c_str()); });
              RunStep([&] { dumpFaceBox(&copies.faces, (base + ".facebox").c_str()); });
              RunStep([&] { dumpFaceBoxText(&copies.faces, (base + ".facebox.txt").c_str()); });
              RunStep([&] { SerializeFaces(copies.faces, base + "_input.face"); });
              RunStep([&] {
                Image marked = AnnotatedBgr(copies.image, copies.faces, [](FaceDrawer& drawer) {
                  drawer.DrawLandmarks();
                  drawer.DrawLipsMask();
                });
                dumpImage(&marked, (base + ".in-face.png").c_str());
              });
            });
  return 0;
}

int PrismoraFramesUtils::SaveFaceRetouchOutput(const Image& image) {
  StartDump("PrismoraFramesUtils::SaveFaceRetouchOutput", CopyPixels(image),
            [](Image& copy, const std::string& base) {
              RunStep([&] { dumpImage(&copy, (base + ".faceretouch_out.png").c_str()); });
            });
  return 0;
}

int PrismoraFramesUtils::SaveOutput(const Image& image, const FaceFeatures& /*faces*/) {
  StartDump("PrismoraFramesUtils::SaveOutput", CopyPixels(image),
            [](Image& copy, const std::string& base) {
              RunStep([&] { dumpImage(&copy, (base + ".out.png").c_str()); });
            });
  return 0;
}

void PrismoraFramesUtils::SaveTextLines(const std::string& suffix,
                                        const std::vector<std::string>& lines) {
  const std::string name = m_strBasePath + suffix;
  // "w+" empties an existing file, so a second call with the same base path and suffix replaces
  // the text instead of adding to it.
  if (FILE* file = std::fopen(name.c_str(), "w+")) {
    // The line is passed as an argument and not as the format, so percent signs in it are printed
    // as they are.
    for (const std::string& line : lines) std::fprintf(file, " %s\n", line.c_str());
    std::fclose(file);
  }
  LV_LOGI(LV_TAG_SDK, "SAVED-[PrismoraFramesUtils::SaveOutput]-done : %s\n", name.c_str());
  LV_LOGI(LV_TAG_SDK, "SAVED : %s\n", name.c_str());
}

int SaveParamsText(PrismoraFramesUtils& dumper, const std::map<int32_t, float>& params,
                   const std::map<int32_t, std::string>& engineEntries,
                   const Lucernova::FrameInfo& frameInfo,
                   const std::vector<std::string>& otherSettings) {
  std::ostringstream text;
  text << "EffectParams:\n";
  for (const auto& [code, value] : params) {
    // The map yields ascending codes. Values use the stream's default format of six significant
    // digits, so 0.5 prints as 0.5 and 1.0 as 1.
    text << "[" << code << "]" << GetParameterFlagName(code) << ": " << value << "\n";
  }
  text << "EffectEngineInner:\n";
  for (const auto& entry : engineEntries) text << entry.second << "\n";
  text << "FrameInfo:\n";
  text << " CameraType: " << static_cast<int>(frameInfo.getCameraType()) << "\n";
  text << " ISO: " << frameInfo.getISO() << "\n";
  text << " LuxIndex: " << frameInfo.getLuxIndex() << "\n";
  text << " FlashTag: " << frameInfo.getFlashTag() << "\n";
  text << " SoftLightTag: " << frameInfo.getSoftLightTag() << "\n";
  text << " Exposure: " << frameInfo.getExposure() << "\n";
  text << " Adrc: " << frameInfo.getAdrc() << "\n";
  text << " ColorTemperature: " << frameInfo.getColorTemperature() << "\n";
  text << "Others:\n";
  for (const std::string& line : otherSettings) text << " " << line << "\n";
  // The whole text is passed as a single entry, so SaveTextLines puts its leading space before
  // "EffectParams:" alone and adds one more newline at the very end.
  dumper.SaveTextLines(".Params.txt", {text.str()});
  return 0;
}

}  // namespace LVCore
