#include "render/capture/CaptureModelSession.h"

#include <utility>

#include "core/LvaiImage.h"
#include "face/capture/CaptureModelSession.h"

namespace Lucernova {

namespace {

// A new session record, under its shared owner before it loads, so that a throw during the
// load frees it; the handle takes it only when the load made a session.
template <typename Load>
std::shared_ptr<LVAI::CaptureModelSession> LoadedSession(Load load) {
  auto session = std::make_shared<LVAI::CaptureModelSession>();
  if (load(*session) != 0) return nullptr;
  return session;
}

// An exported GRAY image over the mask's pixels, keeping them alive while it is shared.
Image ExportMask(const LVAI::Image& mask) {
  if (mask.empty()) return Image();
  return Image::create_any(
      mask.width, mask.height, Image::kImageFormat_GRAY, mask.orientation,
      [keep = mask]() { (void)keep; }, mask.plane0, mask.stride0);
}

}  // namespace

bool CaptureModelSessionHandle::loadFromFile(const std::string& path) {
  m_vecLoadRequests.push_back("file:" + path);
  m_pSession.reset();
  m_pSession = LoadedSession(
      [&path](LVAI::CaptureModelSession& session) { return session.loadFile(path); });
  return m_pSession != nullptr;
}

bool CaptureModelSessionHandle::loadFromBuffer(const uint8_t* data, size_t size) {
  m_vecLoadRequests.push_back("buffer:" + std::to_string(data == nullptr ? 0 : size));
  m_pSession.reset();
  m_pSession = LoadedSession([data, size](LVAI::CaptureModelSession& session) {
    return session.loadBuffer(data, data == nullptr ? 0 : size);
  });
  return m_pSession != nullptr;
}

std::vector<int> CaptureModelSessionHandle::getInputShape() const {
  const std::shared_ptr<LVAI::CaptureModelSession> session = m_pSession;
  return session ? session->getInputShape() : std::vector<int>();
}

void CaptureModelSessionHandle::resizeInput(const std::vector<int>& shape) {
  const std::shared_ptr<LVAI::CaptureModelSession> session = m_pSession;
  if (session) session->resizeInput(shape);
}

Image CaptureModelSessionHandle::run(const Image& input, Image* output) {
  const std::shared_ptr<LVAI::CaptureModelSession> session = m_pSession;
  if (!session) return Image();
  LVAI::Image source;
  if (input.toFaceAnalysisImage(source) != 0) return Image();
  if (output == nullptr) return ExportMask(session->run(source, nullptr));

  LVAI::Image target;
  if (!output->empty() && output->toFaceAnalysisImage(target) != 0) return Image();
  const LVAI::Image mask = session->run(source, &target);
  if (mask.empty()) return Image();
  // An output given empty takes the new mask; one given with pixels already holds it.
  if (output->empty()) *output = ExportMask(mask);
  return *output;
}

namespace {

CaptureModelSessionFactory& InstalledFactory() {
  static CaptureModelSessionFactory factory;
  return factory;
}

}  // namespace

std::shared_ptr<CaptureModelSessionHandle> CreateCaptureModelSession() {
  const CaptureModelSessionFactory& factory = InstalledFactory();
  if (factory) return factory();
  return std::make_shared<CaptureModelSessionHandle>();
}

void SetCaptureModelSessionFactory(CaptureModelSessionFactory factory) {
  InstalledFactory() = std::move(factory);
}

}  // namespace Lucernova
