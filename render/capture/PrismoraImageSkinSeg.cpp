// The capture renderer's skin segmentation: the worker started by the capture body, the one
// started ahead of a capture, the worker body over the network, and the joins.

#include <GLES3/gl32.h>

#include <exception>
#include <memory>
#include <vector>

#include "Lucernova/ImageUtils.h"
#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"
#include "render/capture/CaptureRunSupport.h"
#include "render/capture/PrismoraImageImpl.h"

namespace Lucernova {

namespace {

// The network's input width and height (entries 2 and 3 of its shape); false when the
// shape is too short to hold them, as without a loaded network.
bool NetworkInputSize(const std::shared_ptr<CaptureModelSessionHandle>& network, int& width,
                      int& height) {
  if (!network) return false;
  const std::vector<int> shape = network->getInputShape();
  if (shape.size() < 4 || shape[2] < 1 || shape[3] < 1) return false;
  width = shape[2];
  height = shape[3];
  return true;
}

}  // namespace

void PrismoraImageImpl::StartSkinSegWorker(const Image& input) {
  std::shared_ptr<CaptureModelSessionHandle> network = m_pSkinSegNet;
  m_vecSkinSegWorkers.emplace_back([this, network, &input] {
    try {
      RunSkinSegmentation(this, input, m_imgSkinMask);
      m_imgSkinMask.copyTo(m_imgSkinMaskForEffects);
    } catch (const std::exception& e) {
      // The network's failures are not the capture's: the mask keeps what the run left.
      LV_LOGE(LV_TAG_SERVICE, "[%s][%d], skin segmentation failed: %s", "RunSkinSegmentation",
              __LINE__, e.what());
    } catch (...) {
      LV_LOGE(LV_TAG_SERVICE, "[%s][%d], skin segmentation failed", "RunSkinSegmentation",
              __LINE__);
    }
  });
}

void PrismoraImageImpl::StartSkinSegmentation(AHardwareBuffer* src, int srcType, int orientation) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  int width = 0;
  int height = 0;
  if (!m_bUseInnerSkinDetect || !NetworkInputSize(m_pSkinSegNet, width, height)) {
    m_imgSkinMask.release();
    m_imgSkinMaskForEffects.release();
    return;
  }
  m_imgSkinSegInput.release();
  {
    const Image view = LVCore::adaptAHardwareBuffer(src, srcType, orientation, true);
    if (view.empty()) {
      LV_LOGE(LV_TAG_SERVICE, "[%s][%d], source buffer cannot be read", "StartSkinSegmentation",
              __LINE__);
      m_imgSkinMask.release();
      m_imgSkinMaskForEffects.release();
      return;
    }
    if (view.format == Image::kImageFormat_P010) {
      ImageUtils::convertToNV12(view, m_imgSkinSegInput);
    } else {
      ImageUtils::resize(view, m_imgSkinSegInput, width, height);
    }
  }
  StartSkinSegWorker(m_imgSkinSegInput);
}

void PrismoraImageImpl::PreStartSkinSegmentation(const Image& input) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  m_bSkinSegPreStarted = true;
  int width = 0;
  int height = 0;
  if (!m_bUseInnerSkinDetect || !NetworkInputSize(m_pSkinSegNet, width, height)) {
    m_imgSkinMask.release();
    m_imgSkinMaskForEffects.release();
    return;
  }
  StartSkinSegWorker(input);
}

void PrismoraImageImpl::RunSkinSegmentation(PrismoraImageImpl* impl, const Image& input,
                                            Image& mask) {
  int width = 0;
  int height = 0;
  if (impl == nullptr || input.empty() || !NetworkInputSize(impl->m_pSkinSegNet, width, height)) {
    return;
  }
  Image resized;
  if (ImageUtils::resize(input, resized, width, height) != 0) return;
  Image upright;
  if (ImageUtils::rotate(resized, upright, 1) != 0) return;
  Image output(width, height, Image::kImageFormat_GRAY, 1, width, 0, 0);
  impl->m_pSkinSegNet->run(upright, &output);
  ImageUtils::rotate(output, mask, input.orientation);
}

void PrismoraImageImpl::JoinSkinSegWorkers(bool flush) {
  for (std::thread& worker : m_vecSkinSegWorkers) {
    if (flush) glFlush();
    if (worker.joinable()) worker.join();
  }
  m_vecSkinSegWorkers.clear();
}

}  // namespace Lucernova
