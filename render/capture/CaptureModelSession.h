#pragma once
// The capture renderer's skin segmentation network, reached through a shared handle so that
// the renderer's workers keep it alive while they use it. This build loads no network: a
// load succeeds in nothing, the input shape is empty and a run gives an empty mask; the
// handle remembers what it was asked to load. The operations are virtual so that another
// network can stand behind the same handle.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/Image.h"

namespace Lucernova {

class CaptureModelSessionHandle {
 public:
  virtual ~CaptureModelSessionHandle() = default;

  // Whether the handle now holds a network: false here.
  virtual bool loadFromFile(const std::string& path);
  virtual bool loadFromBuffer(const uint8_t* data, size_t size);
  // Entries 2 and 3 are the network's input height and width; empty without a network.
  virtual std::vector<int> getInputShape() const;
  // Nothing without a network.
  virtual void resizeInput(const std::vector<int>& shape);
  // The mask of `input`, written into `output` when given; empty without a network.
  virtual Image run(const Image& input, Image* output);

  // What was asked of the handle, in order.
  const std::vector<std::string>& LoadRequests() const { return m_vecLoadRequests; }

 private:
  std::vector<int> m_vecInputShape;
  std::vector<std::string> m_vecLoadRequests;
};

using CaptureModelSessionFactory = std::function<std::shared_ptr<CaptureModelSessionHandle>()>;

// A new handle for a renderer's skin network: the installed factory's, else this build's.
std::shared_ptr<CaptureModelSessionHandle> CreateCaptureModelSession();
// Installs the factory CreateCaptureModelSession uses; an empty one restores this build's.
// Not for use while renderers are being initialised on other threads.
void SetCaptureModelSessionFactory(CaptureModelSessionFactory factory);

}  // namespace Lucernova
