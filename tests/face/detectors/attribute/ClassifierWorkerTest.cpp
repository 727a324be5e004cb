/*
 * Checks that a worker's tensors share counted storage with the tensors they were assigned from,
 * so destroying the worker brings both counts back to 1.
 */
#include "face/detectors/attribute/ClassifierWorker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ClassifierWorker, ReleasingTheRecordLetsGoOfBothTensors) {
  LVAI::Tensor input({1, 3, 4, 4});
  LVAI::Tensor output({1, 2});
  ASSERT_EQ(input.refCount(), 1);
  auto worker = LVAI::ClassifierWorkerPtr(new LVAI::ClassifierWorker);
  worker->input = input;
  worker->output = output;
  // The bindings hold pointers to the worker's own tensors and add no reference.
  worker->inputBindings.push_back({nullptr, &worker->input});
  worker->outputBindings.push_back({nullptr, &worker->output});
  EXPECT_EQ(input.refCount(), 2);
  EXPECT_EQ(output.refCount(), 2);
  worker.reset();
  EXPECT_EQ(input.refCount(), 1);
  EXPECT_EQ(output.refCount(), 1);
}

}  // namespace
