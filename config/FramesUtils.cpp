#include "config/FramesUtils.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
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

namespace LVCore {

using Lucernova::FaceFeatures;
using Lucernova::FaceScheduleConfig;
using Lucernova::Image;

namespace {

// Runs one step of a worker; a step that throws (memory, an encoder) is skipped and the
// worker goes on with the next file.
template <typename Step>
void RunStep(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// An independent copy of the caller's pixels, owned by the worker.
Image CopyPixels(const Image& image) {
  Image copy;
  image.copyTo(copy);
  return copy;
}

void SerializeFaces(FaceFeatures& faces, const std::string& name) { faces.serialize(name.c_str()); }

// The BGR form of `image` with the marks `draw` puts on it through a drawer.
template <typename Draw>
Image AnnotatedBgr(const Image& image, FaceFeatures& faces, Draw draw) {
  Image bgr;
  if (Lucernova::ImageUtils::convertToBGR(image, bgr) != 0) return Image();
  FaceDrawer drawer;
  drawer.Attach(&bgr, &faces);
  draw(drawer);
  drawer.Detach();
  return bgr;
}

}  // namespace

FramesUtilsBase::~FramesUtilsBase() {
  for (const std::shared_ptr<std::thread>& worker : m_workers) {
    if (worker && worker->joinable()) worker->join();
  }
  m_workers.clear();
  m_workerDone.clear();
}

void FramesUtilsBase::PrepareFrame(int width, int height, int stride) {
  ++m_nFrameCounter;
  timeval now{};
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  char stamp[32] = {0};
  std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &local);
  m_strFrameName = std::to_string(m_nFrameCounter) + "_" + stamp + "_clock" +
                   std::to_string(now.tv_usec) + "_w" + std::to_string(width) + "_" +
                   std::to_string(stride) + "x" + std::to_string(height);
}

std::string FramesUtilsBase::GetFrameName() const { return m_strFrameName; }

void FramesUtilsBase::PrepareRun(const char* directory) {
  if (directory == nullptr) return;
  const std::string dir = directory;
  if (!dir.empty()) std::filesystem::create_directories(dir);
  m_strRunDirectory = dir + "image_final_session_" + std::to_string(m_nInstanceNumber) + "_" +
                      m_strConstructionStamp;
  std::filesystem::create_directories(m_strRunDirectory);
  m_strBasePath = m_strRunDirectory + "/" + m_strFrameName;
}

void FramesUtilsBase::ReapWorkers() {
  auto worker = m_workers.begin();
  auto done = m_workerDone.begin();
  while (worker != m_workers.end() && done != m_workerDone.end()) {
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
      done->store(true);
    });
  } catch (...) {
    if (m_workers.size() == m_workerDone.size()) m_workers.pop_back();
    m_workerDone.pop_back();
    throw;
  }
  LV_LOGI(LV_TAG_SDK, "SAVED : %s\n", m_strBasePath.c_str());
}

int FaceFramesUtils::SaveInput(const Image& image, const FaceFeatures& faces,
                               const FaceScheduleConfig& config) {
  struct Copies {
    Image image;
    FaceFeatures faces;
    FaceScheduleConfig config;
    std::string base;
  };
  auto copies = std::make_shared<Copies>(Copies{CopyPixels(image), faces, config, m_strBasePath});
  StartWorker([copies]() {
    const std::string& base = copies->base;
    RunStep([&] {
      Image marked = AnnotatedBgr(copies->image, copies->faces,
                                  [](FaceDrawer& drawer) { drawer.DrawFaceBoxes(); });
      dumpImage(&marked, (base + ".input.png").c_str());
    });
    RunStep([&] { dumpBinary(&copies->image, base.c_str()); });
    RunStep([&] { dumpFaceBox(&copies->faces, (base + ".facebox").c_str()); });
    RunStep([&] {
      dumpFaceBoxConfigText(&copies->faces, copies->image.orientation, copies->config,
                            (base + ".facebox.txt").c_str());
    });
    RunStep([&] { SerializeFaces(copies->faces, base + "_input.face"); });
    copies->image.release();
    LV_LOGI(LV_TAG_SDK, "SAVED-[SaveInput]-done : %s\n", base.c_str());
  });
  return 0;
}

int FaceFramesUtils::SaveOutputFace(const FaceFeatures& faces) {
  struct Copies {
    FaceFeatures faces;
    std::string base;
  };
  auto copies = std::make_shared<Copies>(Copies{faces, m_strBasePath});
  StartWorker([copies]() {
    const std::string& base = copies->base;
    RunStep([&] { SerializeFaces(copies->faces, base + "_output.face"); });
    RunStep([&] { dumpLipsMask(&copies->faces, (base + ".point.png").c_str()); });
    RunStep([&] { dumpMouthMask(&copies->faces, (base + ".segment.png").c_str()); });
    LV_LOGI(LV_TAG_SDK, "SAVED-[SaveOutputFace]-done : %s\n", base.c_str());
  });
  return 0;
}

int FaceFramesUtils::SaveOutput(const Image& image, const FaceFeatures& faces) {
  struct Copies {
    Image image;
    FaceFeatures faces;
    std::string base;
  };
  auto copies = std::make_shared<Copies>(Copies{CopyPixels(image), faces, m_strBasePath});
  StartWorker([copies]() {
    const std::string& base = copies->base;
    RunStep([&] {
      Image bgr;
      if (Lucernova::ImageUtils::convertToBGR(copies->image, bgr) != 0) return;
      dumpImage(&bgr, (base + ".org.png").c_str());
      FaceDrawer drawer;
      drawer.Attach(&bgr, &copies->faces);
      drawer.DrawLandmarks();
      drawer.DrawFaceBoxes();
      drawer.DrawLipsMask();
      drawer.DrawGender();
      drawer.Detach();
      dumpImage(&bgr, (base + ".invert.png").c_str());
    });
    copies->image.release();
    LV_LOGI(LV_TAG_SDK, "SAVED-[SaveOutput]-done : %s\n", base.c_str());
  });
  return 0;
}

int PrismoraFramesUtils::SaveInput(const Image& image, const FaceFeatures& faces) {
  struct Copies {
    Image image;
    FaceFeatures faces;
    std::string base;
  };
  auto copies = std::make_shared<Copies>(Copies{CopyPixels(image), faces, m_strBasePath});
  StartWorker([copies]() {
    const std::string& base = copies->base;
    RunStep([&] { dumpImage(&copies->image, (base + ".in.png").c_str()); });
    RunStep([&] { dumpBinary(&copies->image, base.c_str()); });
    RunStep([&] { dumpFaceBox(&copies->faces, (base + ".facebox").c_str()); });
    RunStep([&] { dumpFaceBoxText(&copies->faces, (base + ".facebox.txt").c_str()); });
    RunStep([&] { SerializeFaces(copies->faces, base + "_input.face"); });
    RunStep([&] {
      Image marked = AnnotatedBgr(copies->image, copies->faces, [](FaceDrawer& drawer) {
        drawer.DrawLandmarks();
        drawer.DrawLipsMask();
      });
      dumpImage(&marked, (base + ".in-face.png").c_str());
    });
    copies->image.release();
    LV_LOGI(LV_TAG_SDK, "SAVED-[PrismoraFramesUtils::SaveInput]-done : %s\n", base.c_str());
  });
  return 0;
}

int PrismoraFramesUtils::SaveFaceRetouchOutput(const Image& image) {
  struct Copies {
    Image image;
    std::string base;
  };
  auto copies = std::make_shared<Copies>(Copies{CopyPixels(image), m_strBasePath});
  StartWorker([copies]() {
    const std::string& base = copies->base;
    RunStep([&] { dumpImage(&copies->image, (base + ".faceretouch_out.png").c_str()); });
    copies->image.release();
    LV_LOGI(LV_TAG_SDK, "SAVED-[PrismoraFramesUtils::SaveFaceRetouchOutput]-done : %s\n",
            base.c_str());
  });
  return 0;
}

int PrismoraFramesUtils::SaveOutput(const Image& image, const FaceFeatures& /*faces*/) {
  struct Copies {
    Image image;
    std::string base;
  };
  auto copies = std::make_shared<Copies>(Copies{CopyPixels(image), m_strBasePath});
  StartWorker([copies]() {
    const std::string& base = copies->base;
    RunStep([&] { dumpImage(&copies->image, (base + ".out.png").c_str()); });
    copies->image.release();
    LV_LOGI(LV_TAG_SDK, "SAVED-[PrismoraFramesUtils::SaveOutput]-done : %s\n", base.c_str());
  });
  return 0;
}

void PrismoraFramesUtils::SaveTextLines(const std::string& suffix,
                                        const std::vector<std::string>& lines) {
  const std::string name = m_strBasePath + suffix;
  if (FILE* file = std::fopen(name.c_str(), "w+")) {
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
  dumper.SaveTextLines(".Params.txt", {text.str()});
  return 0;
}

}  // namespace LVCore
