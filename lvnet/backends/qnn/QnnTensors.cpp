/*
 * Copies, measures and frees QNN tensor records whose names and dimension arrays are separate
 * malloc blocks. Copying allocates those parts anew, so a copy can outlive its source and is
 * released by the same helpers that free the tensors of a graph list. Shape reading turns
 * channels-last dimensions into N, C, H, W, filling axes that a lower rank lacks with 1. No state
 * is kept between calls.
 */
#include "QnnTensors.h"

#include <cstdlib>
#include <cstring>

#include "lvnet/core/LVNetLog.h"

namespace LVNet {
namespace {

// Uses malloc because freeRecordParts releases names with free. The result is null for null text
// and also when the allocation fails.
char* copyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t bytes = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

void freeRecordParts(QnnTensorV1& tensor) {
  std::free(const_cast<char*>(tensor.name));
  std::free(tensor.dimensions);
}

void freeTensorArray(QnnTensorV1* tensors, uint32_t count) {
  if (tensors == nullptr) return;
  // The parts go first, since the pointers to them are stored in the array freed next.
  for (uint32_t i = 0; i < count; ++i) freeRecordParts(tensors[i]);
  std::free(tensors);
}

// Dimensions 0..rank-1 of a record, or null when the record has no readable rank 1 to 4.
const uint32_t* shapeOf(const QnnTensorV1* tensor) {
  if (tensor == nullptr || tensor->dimensions == nullptr) return nullptr;
  if (tensor->rank < 1 || tensor->rank > 4) return nullptr;
  return tensor->dimensions;
}

}  // namespace

int32_t qnnFreeTensors(QnnTensorV1* tensors, uint32_t count) {
  freeTensorArray(tensors, count);
  return 0;
}

int32_t qnnFreeGraphsInfo(QnnGraphInfo*** graphsInfo, uint32_t count) {
  if (graphsInfo == nullptr || *graphsInfo == nullptr) return 1;
  QnnGraphInfo** list = *graphsInfo;
  // Only what each graph points to is freed in this loop; freeing a record here would break the
  // single free of the shared block below.
  for (uint32_t g = 0; g < count; ++g) {
    QnnGraphInfo* graph = list[g];
    if (graph == nullptr) continue;
    std::free(graph->name);
    freeTensorArray(graph->inputTensors, graph->numInputTensors);
    freeTensorArray(graph->outputTensors, graph->numOutputTensors);
  }
  // All graph records of one list live in the block the first pointer addresses.
  if (count > 0) std::free(list[0]);
  std::free(list);
  *graphsInfo = nullptr;
  return 0;
}

// A fresh dst must be zero-filled: its name is read to decide whether to copy one, and for a
// source version other than 1 only the version is written before returning 0.
int32_t qnnCopyTensorInfo(QnnTensorV1* dst, const QnnTensorV1* src) {
  if (dst == nullptr || src == nullptr) {
    LVNET_LOGE("Received nullptr");
    return 1;
  }
  dst->version = src->version;
  if (src->version != 1) return 0;

  if (dst->name == nullptr) dst->name = copyText(src->name);
  dst->id = src->id;
  dst->type = src->type;
  dst->dataFormat = src->dataFormat;
  dst->dataType = src->dataType;

  QnnQuantizeParams& q = dst->quantizeParams;
  const QnnQuantizeParams& from = src->quantizeParams;
  q.encodingDefinition = from.encodingDefinition;
  // Clearing all the bytes first means that whatever lies past the 8 copied below stays zero, so
  // no pointer into src's pair list is carried over.
  std::memset(q.data.bytes, 0, sizeof(q.data.bytes));
  if (from.encoding == QNN_ENCODING_SCALE_OFFSET ||
      from.encoding == QNN_ENCODING_AXIS_SCALE_OFFSET) {
    // Scale and offset, or axis and pair count; a per-axis copy has no pair list.
    q.encoding = from.encoding;
    std::memcpy(q.data.bytes, from.data.bytes, 8);
  } else {
    // Other encodings have no data copied, so they are marked undefined instead of naming an
    // encoding whose values are absent.
    q.encoding = QNN_UNDEFINED;
  }

  dst->rank = src->rank;
  // The old pointer is overwritten, not freed, so dst must not own dimensions on entry. It stays
  // null when src has rank 0 or no dimensions.
  dst->dimensions = nullptr;
  if (src->rank != 0 && src->dimensions != nullptr) {
    const size_t bytes = sizeof(uint32_t) * src->rank;
    dst->dimensions = static_cast<uint32_t*>(std::malloc(bytes));
    if (dst->dimensions != nullptr) std::memcpy(dst->dimensions, src->dimensions, bytes);
  }
  return 0;
}

int32_t qnnCopyTensorInfoWithBatch(QnnTensorV1* dst, const QnnTensorV1* src, uint32_t batch) {
  const int32_t result = qnnCopyTensorInfo(dst, src);
  // For a version 1 record this writes into the array just allocated for dst, so src keeps its own
  // first dimension.
  if (dst != nullptr && dst->dimensions != nullptr && dst->rank != 0) dst->dimensions[0] = batch;
  return result;
}

int32_t qnnTensorDims(const QnnTensorV1* tensor, int32_t& n, int32_t& c, int32_t& h,
                      int32_t& w) {
  n = c = h = w = 0;
  const uint32_t* d = shapeOf(tensor);
  if (d == nullptr) return 0;
  switch (tensor->rank) {
    case 1:
      n = 1, c = 1, h = 1, w = static_cast<int32_t>(d[0]);
      break;
    case 2:
      n = 1, c = 1, h = static_cast<int32_t>(d[0]), w = static_cast<int32_t>(d[1]);
      break;
    case 3:
      // Rank 3 is read as one image in height, width, channels order: {224, 320, 3} gives n 1, c
      // 3, h 224, w 320.
      n = 1, c = static_cast<int32_t>(d[2]), h = static_cast<int32_t>(d[0]),
      w = static_cast<int32_t>(d[1]);
      break;
    default:  // N, H, W, C
      n = static_cast<int32_t>(d[0]), c = static_cast<int32_t>(d[3]),
      h = static_cast<int32_t>(d[1]), w = static_cast<int32_t>(d[2]);
      break;
  }
  return n;
}

int32_t qnnTensorDimsWithBatch(const QnnTensorV1* tensor, int32_t& n, int32_t& c, int32_t& h,
                               int32_t& w, int32_t batch) {
  const int32_t own = qnnTensorDims(tensor, n, c, h, w);
  // Set even when no shape could be read; c, h and w are then 0, and the returned 0 is what tells
  // the caller, whatever batch is.
  n = batch;
  return own;
}

void qnnDataTypeSize(const QnnTensorV1* tensor, uint32_t& bytes) {
  // Cleared before the checks, so a null record also yields 0 rather than the caller's old value.
  bytes = 0;
  if (tensor == nullptr) {
    LVNET_LOGE("Received nullptr");
    return;
  }
  switch (tensor->dataType) {
    case QNN_DATA_TYPE_FLOAT_32:
      bytes = 4;
      break;
    case QNN_DATA_TYPE_UFIXED_POINT_8:
      bytes = 1;
      break;
    case QNN_DATA_TYPE_UFIXED_POINT_16:
      bytes = 2;
      break;
    default:
      LVNET_LOGE("Datatype not supported yet! 0X%x", tensor->dataType);
      break;
  }
}

}  // namespace LVNet
