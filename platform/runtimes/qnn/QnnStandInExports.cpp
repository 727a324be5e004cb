// The names one QNN stand-in library exports. Built once per variant: a variant without the
// interface provider or without the system provider is a library the search walks past.

#include "QnnStandIn.h"
#include "StandInControl.h"

#define LV_QNN_EXPORT extern "C" __attribute__((visibility("default")))

LV_STANDIN_DEFINE_CONTROL_ENTRY()

#ifndef LV_QNN_WITHOUT_INTERFACE
LV_QNN_EXPORT QnnErrorCode QnnInterface_getProviders(const QnnInterfaceProvider*** providers,
                                                     uint32_t* count) {
  return lv_qnn::GetProviders(providers, count);
}
#endif

#ifndef LV_QNN_WITHOUT_SYSTEM_INTERFACE
LV_QNN_EXPORT QnnErrorCode QnnSystemInterface_getProviders(const QnnSystemProvider*** providers,
                                                           uint32_t* count) {
  return lv_qnn::GetSystemProviders(providers, count);
}
#endif

LV_QNN_EXPORT const LvQnnStandInControl* LvQnnStandIn_Control() { return lv_qnn::Control(); }

// The record comes as an untyped pointer with its byte size, so one entry serves model libraries
// built with function records of different sizes.
LV_QNN_EXPORT QnnErrorCode LvQnnStandIn_ComposeGraph(QnnContextHandle context, const void* record,
                                                     uint32_t recordBytes, const void* binary,
                                                     uint64_t binarySize, QnnGraphHandle* graphs,
                                                     uint32_t graphCapacity, uint32_t* graphCount,
                                                     uint32_t* tensorRecordBytes) {
  return lv_qnn::ComposeGraph(context, record, recordBytes, binary, binarySize, graphs,
                              graphCapacity, graphCount, tensorRecordBytes);
}

// The first-generation form takes no function record and reports no tensor record size, since that
// generation's model library describes tensors in one fixed layout.
LV_QNN_EXPORT QnnErrorCode LvQnnStandIn_ComposeGraph1(QnnContextHandle context, const void* binary,
                                                      uint64_t binarySize, QnnGraphHandle* graphs,
                                                      uint32_t graphCapacity,
                                                      uint32_t* graphCount) {
  return lv_qnn::ComposeGraph1(context, binary, binarySize, graphs, graphCapacity, graphCount);
}
