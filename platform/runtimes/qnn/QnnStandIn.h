#pragma once
// The QNN stand-in's exported names, defined once per library variant (QnnStandInExports.cpp)
// over these functions.

#include <lv_vendor/Qnn.h>

#include "QnnStandInControl.h"

namespace lv_qnn {

QnnErrorCode GetProviders(const QnnInterfaceProvider*** providers, uint32_t* count);
QnnErrorCode GetSystemProviders(const QnnSystemProvider*** providers, uint32_t* count);
// Keep the parameters in step with LvQnnStandInComposeGraphFn: an entry looked up by name is cast
// to that type, so the compiler misses a mismatch.
QnnErrorCode ComposeGraph(QnnContextHandle context, const void* record, uint32_t recordBytes,
                          const void* binary, uint64_t binarySize, QnnGraphHandle* graphs,
                          uint32_t graphCapacity, uint32_t* graphCount,
                          uint32_t* tensorRecordBytes);
// Takes no function record, so unlike ComposeGraph it has none to check against the provider's.
QnnErrorCode ComposeGraph1(QnnContextHandle context, const void* binary, uint64_t binarySize,
                           QnnGraphHandle* graphs, uint32_t graphCapacity, uint32_t* graphCount);
const LvQnnStandInControl* Control();

}  // namespace lv_qnn
