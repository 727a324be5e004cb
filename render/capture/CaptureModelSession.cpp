#include "render/capture/CaptureModelSession.h"

#include <utility>

namespace Lucernova {

bool CaptureModelSessionHandle::loadFromFile(const std::string& path) {
  m_vecLoadRequests.push_back("file:" + path);
  m_vecInputShape.clear();
  return false;
}

bool CaptureModelSessionHandle::loadFromBuffer(const uint8_t* data, size_t size) {
  m_vecLoadRequests.push_back("buffer:" + std::to_string(data == nullptr ? 0 : size));
  m_vecInputShape.clear();
  return false;
}

std::vector<int> CaptureModelSessionHandle::getInputShape() const { return m_vecInputShape; }

void CaptureModelSessionHandle::resizeInput(const std::vector<int>& shape) {
  // Without a loaded network there is no input to resize.
  (void)shape;
}

Image CaptureModelSessionHandle::run(const Image& input, Image* output) {
  (void)input;
  (void)output;
  return Image();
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
