#pragma once
// The per-worker record of the network classifiers: the input and output tensors of one
// instance and their bindings to the session's tensors.

#include <memory>

#include "core/LvaiTensor.h"
#include "face/net/Net.h"

namespace LVAI {

// Members are released in reverse order: the output bindings, the output tensor, the input
// bindings and then the input tensor.
struct ClassifierWorker {
  Tensor input;
  Net::TensorList inputBindings;  // (session input, source tensor)
  Tensor output;
  Net::TensorList outputBindings;  // (session output, destination tensor)
};

// The classifiers hold one record per worker instance.
using ClassifierWorkerPtr = std::unique_ptr<ClassifierWorker>;

}  // namespace LVAI
