#pragma once
// The capture renderer's skin segmentation network, reached through a shared handle so that
// the renderer's workers keep it alive while they use it. The handle owns one network
// session, empty until a load succeeds and replaced on every load; it remembers what it
// was asked to load. The operations are virtual so that another network can stand behind
// the same handle.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/Image.h"

namespace LVAI {
class CaptureModelSession;
}

namespace Lucernova {

class CaptureModelSessionHandle {
 public:
  virtual ~CaptureModelSessionHandle() = default;

  // Whether the handle now holds a network. The earlier network is let go either way.
  virtual bool loadFromFile(const std::string& path);
  virtual bool loadFromBuffer(const uint8_t* data, size_t size);
  // Entries 2 and 3 are the network's input height and width; empty without a network.
  virtual std::vector<int> getInputShape() const;
  // Nothing without a network.
  virtual void resizeInput(const std::vector<int>& shape);
  // The GRAY mask of `input`. With `output` holding pixels the mask is written into them
  // and the result shares them (an output smaller than the network's output throws
  // LVAI::Exception); an empty `output` receives a new mask of the network's output size.
  // Empty without a network, for an input the network cannot take or a failed run.
  virtual Image run(const Image& input, Image* output);

  // What was asked of the handle, in order.
  const std::vector<std::string>& LoadRequests() const { return m_vecLoadRequests; }

 private:
  std::shared_ptr<LVAI::CaptureModelSession> m_pSession;
  std::vector<std::string> m_vecLoadRequests;
};

using CaptureModelSessionFactory = std::function<std::shared_ptr<CaptureModelSessionHandle>()>;

// A new handle for a renderer's skin network: the installed factory's, else this build's.
std::shared_ptr<CaptureModelSessionHandle> CreateCaptureModelSession();
// Installs the factory CreateCaptureModelSession uses; an empty one restores this build's.
// Not for use while renderers are being initialised on other threads.
void SetCaptureModelSessionFactory(CaptureModelSessionFactory factory);

}  // namespace Lucernova
