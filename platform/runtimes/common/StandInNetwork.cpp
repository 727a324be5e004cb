#include "StandInNetwork.h"

#include <MNN/Interpreter.hpp>
#include <MNN/Tensor.hpp>

#include <utility>

#include "LvcmContainer.h"
#include "OnnxGraphInfo.h"

namespace lv_standin {

namespace {

constexpr int64_t kMaxElements = int64_t{1} << 29;

bool MakeBuffers(const std::vector<lv_mnn::ValueInfo>& values, std::vector<TensorBuffer>& buffers,
                 std::string& error) {
  for (const lv_mnn::ValueInfo& value : values) {
    TensorBuffer buffer;
    buffer.name = value.name;
    int64_t count = 1;
    for (int64_t dim : value.dims) {
      const int64_t d = dim > 0 ? dim : 1;
      if (d > kMaxElements || count * d > kMaxElements) {
        error = "tensor " + value.name + " holds more than 2^29 elements";
        return false;
      }
      buffer.dims.push_back(static_cast<int>(d));
      count *= d;
    }
    buffer.data.assign(static_cast<size_t>(count), 0.0f);
    buffers.push_back(std::move(buffer));
  }
  return true;
}

TensorBuffer* Find(std::vector<TensorBuffer>& buffers, const std::string& name) {
  for (TensorBuffer& buffer : buffers) {
    if (buffer.name == name) return &buffer;
  }
  return nullptr;
}

using HostTensor = std::unique_ptr<MNN::Tensor, void (*)(MNN::Tensor*)>;

HostTensor Host(TensorBuffer& buffer) {
  return HostTensor(MNN::Tensor::create<float>(buffer.dims, buffer.data.data(), MNN::Tensor::CAFFE),
                    MNN::Tensor::destroy);
}

}  // namespace

std::unique_ptr<StandInNetwork> StandInNetwork::FromBytes(const uint8_t* data, size_t size,
                                                          std::string& error) {
  if (data == nullptr || size == 0) {
    error = "no model bytes";
    return nullptr;
  }
  std::unique_ptr<StandInNetwork> network(new StandInNetwork);
  if (lv_mnn::IsLvcm(data, size)) {
    lv_mnn::LvcmContainer container;
    if (!lv_mnn::ReadLvcmContainer(data, size, container, error) ||
        !MakeBuffers(container.inputs, network->m_inputs, error) ||
        !MakeBuffers(container.outputs, network->m_outputs, error)) {
      return nullptr;
    }
  } else {
    lv_mnn::OnnxGraphInfo info;
    if (!lv_mnn::ReadOnnxGraphInfo(data, size, info, error) ||
        !MakeBuffers(info.inputs, network->m_inputs, error) ||
        !MakeBuffers(info.outputs, network->m_outputs, error)) {
      return nullptr;
    }
  }
  network->m_pNet = MNN::Interpreter::createFromBuffer(data, size);
  if (network->m_pNet == nullptr) {
    error = "the inference stand-in refused the graph";
    return nullptr;
  }
  return network;
}

StandInNetwork::~StandInNetwork() {
  if (m_pNet == nullptr) return;
  if (m_pSession != nullptr) m_pNet->releaseSession(m_pSession);
  MNN::Interpreter::destroy(m_pNet);
}

TensorBuffer* StandInNetwork::FindInput(const std::string& name) { return Find(m_inputs, name); }
TensorBuffer* StandInNetwork::FindOutput(const std::string& name) { return Find(m_outputs, name); }

bool StandInNetwork::Run(std::string& error) {
  if (m_pSession == nullptr) {
    MNN::ScheduleConfig config;
    config.numThread = 1;
    m_pSession = m_pNet->createSession(config);
    if (m_pSession == nullptr) {
      error = "no session for the graph";
      return false;
    }
  }
  for (TensorBuffer& buffer : m_inputs) {
    MNN::Tensor* tensor = m_pNet->getSessionInput(m_pSession, buffer.name.c_str());
    HostTensor host = Host(buffer);
    if (tensor == nullptr || host == nullptr || !tensor->copyFromHostTensor(host.get())) {
      error = "input " + buffer.name + " cannot be set";
      return false;
    }
  }
  if (m_pNet->runSession(m_pSession) != MNN::NO_ERROR) {
    error = "the graph failed to run";
    return false;
  }
  for (TensorBuffer& buffer : m_outputs) {
    MNN::Tensor* tensor = m_pNet->getSessionOutput(m_pSession, buffer.name.c_str());
    HostTensor host = Host(buffer);
    if (tensor == nullptr || host == nullptr || !tensor->copyToHostTensor(host.get())) {
      error = "output " + buffer.name + " cannot be read";
      return false;
    }
  }
  return true;
}

}  // namespace lv_standin
