#pragma once
// Deep copies, shapes, data-type sizes and freeing of QNN tensor records of version 1 (the
// 120-byte layout of lv_vendor/Qnn.h) and of the graph-information lists model libraries
// return.

#include <cstddef>
#include <cstdint>

#include "lv_vendor/Qnn.h"

namespace LVNet {

// A graph composed by a model library; the same 48 bytes as the C record QnnModelGraphInfo.
struct QnnGraphInfo {
  QnnGraphHandle graph;
  char* name;
  QnnTensorV1* inputTensors;
  uint32_t numInputTensors;
  QnnTensorV1* outputTensors;
  uint32_t numOutputTensors;
};
static_assert(sizeof(QnnGraphInfo) == sizeof(QnnModelGraphInfo), "graph record size");
static_assert(offsetof(QnnGraphInfo, name) == offsetof(QnnModelGraphInfo, name), "name");
static_assert(offsetof(QnnGraphInfo, inputTensors) == offsetof(QnnModelGraphInfo, inputs),
              "inputs");
static_assert(offsetof(QnnGraphInfo, numInputTensors) ==
                  offsetof(QnnModelGraphInfo, inputCount),
              "input count");
static_assert(offsetof(QnnGraphInfo, outputTensors) == offsetof(QnnModelGraphInfo, outputs),
              "outputs");
static_assert(offsetof(QnnGraphInfo, numOutputTensors) ==
                  offsetof(QnnModelGraphInfo, outputCount),
              "output count");

// Frees each record's name and dimensions, then the array itself (malloc'd); 0.
int32_t qnnFreeTensors(QnnTensorV1* tensors, uint32_t count);
// Frees every graph's name and tensor records, the block of graph records the first pointer
// addresses and the pointer list, and clears *graphsInfo; 1 for a null address or list.
int32_t qnnFreeGraphsInfo(QnnGraphInfo*** graphsInfo, uint32_t count);
// Deep copy: the name (unless dst already has one) and the dimensions are new allocations.
// 1 with "Received nullptr" when either is null.
int32_t qnnCopyTensorInfo(QnnTensorV1* dst, const QnnTensorV1* src);
// As qnnCopyTensorInfo, then the first dimension of dst becomes batch.
int32_t qnnCopyTensorInfoWithBatch(QnnTensorV1* dst, const QnnTensorV1* src, uint32_t batch);
// The record's shape as N, C, H, W (its dimensions are channels last); returns N. Ranks
// other than 1 to 4, a null record or missing dimensions give four zeros.
int32_t qnnTensorDims(const QnnTensorV1* tensor, int32_t& n, int32_t& c, int32_t& h,
                      int32_t& w);
// As qnnTensorDims, but *n receives batch; returns the tensor's own N.
int32_t qnnTensorDimsWithBatch(const QnnTensorV1* tensor, int32_t& n, int32_t& c, int32_t& h,
                               int32_t& w, int32_t batch);
// Bytes per element of the record's data type: 4, 1 or 2; 0 with "Datatype not supported
// yet! 0X%x" for any other type.
void qnnDataTypeSize(const QnnTensorV1* tensor, uint32_t& bytes);

}  // namespace LVNet
