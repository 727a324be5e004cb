/*
 * Pairs image or tensor storage with a QNN registration made through one entry of a function
 * table, and undoes it through another once no holder is left. A constructor checks the memory
 * kind, asks canRegister whether the device is up and the table has the entry, fills m_mat and
 * then calls registerWith. Failure is shown by an empty buffer, so callers test empty() after
 * construction. Holders share a heap-allocated atomic count that exists only after a successful
 * registration; unregistered buffers carry a null count and just share the Mat.
 */
#include "QnnSharedBuffer.h"

#include <initializer_list>

#include "QnnRuntime2.h"
#include "lv_vendor/Qnn.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {
namespace {

constexpr int32_t kQnnFamily = 6;
// These index QnnFunctionTable::entries; the casts in registerWith and release must match the
// functions stored at these positions.
constexpr int kRegisterPosition = 31;
constexpr int kDeregisterPosition = 32;

// While this is non-null, runtimeView answers from it and does not touch QnnRuntime2.
std::atomic<const QnnFunctionTable*> g_testTable{nullptr};
std::atomic<bool> g_testInitialised{false};

// The runtime's table and device state as the buffers see them, read without its lock.
struct RuntimeView {
  QnnFunctionTable table;
  bool initialised;
};

RuntimeView runtimeView() {
  if (const QnnFunctionTable* table = g_testTable.load(std::memory_order_acquire))
    return {*table, g_testInitialised.load(std::memory_order_acquire)};
  // The session that owns the buffer created the runtime already; the kind is ignored then.
  QnnRuntime2& runtime = QnnRuntime2::instance(5);
  return {runtime.functionTable(), runtime.isInitialised()};
}

// Whether memory of `kind` can be registered now.
bool canRegister(const RuntimeView& view, int32_t kind) {
  if (!view.initialised) return false;
  noteVendorCall(kQnnFamily, kRegisterPosition);
  if (view.table.entries[kRegisterPosition] == nullptr) return false;
  return IsMemTypeCompatible(kind, MEM_DEVICE);
}

bool inClasses(int32_t kind, std::initializer_list<int32_t> classes) {
  for (int32_t c : classes)
    if (IsMemTypeCompatible(kind, c)) return true;
  return false;
}

}  // namespace

QnnSharedBuffer::QnnSharedBuffer() = default;

QnnSharedBuffer::QnnSharedBuffer(void* context, const Mat& mat) {
  const int32_t kind = mat.memType();
  // Kind 10 is listed only here, where the storage already exists, and not in the two allocating
  // constructors.
  if (!inClasses(kind, {MEM_DEVICE, MEM_CPU, MEM_GL_TEXTURE, 1, 10})) {
    LVNET_LOGE("Unmatched Memory %d", kind);
    return;
  }
  if (mat.empty()) return;
  if (canRegister(runtimeView(), kind)) {
    // If registerWith is refused it empties m_mat alone: the caller's Mat keeps its storage, and
    // this buffer ends up empty rather than shared without a handle.
    m_mat = mat;
    if (!m_mat.empty()) registerWith(context);
  } else if (IsMemTypeCompatible(kind, MEM_GL_TEXTURE)) {
    // GL memory is handed to QNN as plain memory at its (read-back) CPU address.
    m_mat = Mat(mat.batch(), mat.rows().count, mat.cols().count, mat.format(), mat.data());
  } else {
    m_mat = mat;
  }
}

QnnSharedBuffer::QnnSharedBuffer(void* context, int32_t batch, int32_t rows, int32_t cols,
                                 MatFormat format, int32_t memType) {
  if (!inClasses(memType, {MEM_DEVICE, MEM_CPU, MEM_GL_TEXTURE, 1})) {
    LVNET_LOGE("Unmatched Memory %d", memType);
    return;
  }
  const bool registered = canRegister(runtimeView(), memType);
  // Without registration only kinds compatible with MEM_CPU go on to be allocated; any other kind
  // leaves the buffer empty.
  if (!registered && !IsMemTypeCompatible(memType, MEM_CPU)) return;
  m_mat = Mat(batch, rows, cols, format, static_cast<MemType>(memType));
  if (registered && !m_mat.empty()) registerWith(context);
}

QnnSharedBuffer::QnnSharedBuffer(void* context, int32_t batch, int32_t rows, int32_t cols,
                                 int32_t channels, int32_t allocChannels, ElemType elemType,
                                 int32_t memType) {
  if (!inClasses(memType, {MEM_DEVICE, MEM_CPU, MEM_GL_TEXTURE, 1})) {
    LVNET_LOGE("Unmatched Memory %d", memType);
    return;
  }
  // Decided before the Mat is made, so a kind that can neither be registered nor used as CPU
  // memory costs no allocation.
  const bool registered = canRegister(runtimeView(), memType);
  if (!registered && !IsMemTypeCompatible(memType, MEM_CPU)) return;
  m_mat = Mat(batch, rows, cols, channels, allocChannels, elemType, static_cast<MemType>(memType));
  if (registered && !m_mat.empty()) registerWith(context);
}

QnnSharedBuffer::QnnSharedBuffer(const QnnSharedBuffer& other)
    : m_mat(other.m_mat),
      m_pMemHandle(other.m_pMemHandle),
      m_pRegistrationCount(other.m_pRegistrationCount) {
  // The copy counts itself while other still holds its share, so the count cannot reach 0 in
  // between.
  if (m_pRegistrationCount != nullptr) m_pRegistrationCount->fetch_add(1);
}

QnnSharedBuffer& QnnSharedBuffer::operator=(QnnSharedBuffer&& other) noexcept {
  if (this == &other) return *this;
  // The current share is given up first; overwriting the pointers would lose the count and leave
  // the old handle registered.
  release();
  m_mat = other.m_mat;
  m_pMemHandle = other.m_pMemHandle;
  m_pRegistrationCount = other.m_pRegistrationCount;
  // The share moves without a change to the count, so other must forget it, or its destructor
  // would subtract a share it no longer holds.
  other.m_mat = Mat();
  other.m_pMemHandle = nullptr;
  other.m_pRegistrationCount = nullptr;
  return *this;
}

QnnSharedBuffer::~QnnSharedBuffer() { release(); }

void QnnSharedBuffer::registerWith(void* context) {
  // The descriptor points at this local array, so its dimensions are valid only until registerWith
  // returns.
  uint32_t dims[4] = {static_cast<uint32_t>(m_mat.batch()), static_cast<uint32_t>(m_mat.channels()),
                      static_cast<uint32_t>(m_mat.rows().count),
                      static_cast<uint32_t>(m_mat.cols().count)};
  QnnMemDescriptor descriptor{};
  descriptor.rank = 4;
  descriptor.dimensions = dims;
  descriptor.shapeConfig = nullptr;
  descriptor.dataType = QNN_DATA_TYPE_UFIXED_POINT_8;
  descriptor.memType = QNN_MEM_TYPE_ION;
  descriptor.info.ionFd = m_mat.fd();

  const RuntimeView view = runtimeView();
  auto registerMemory = reinterpret_cast<QnnMemRegisterFn>(view.table.entries[kRegisterPosition]);
  noteVendorCall(kQnnFamily, kRegisterPosition);
  // Starts as a failure so that a missing table entry takes the same path as a refusal.
  QnnErrorCode result = 1;
  if (registerMemory != nullptr) result = registerMemory(context, &descriptor, 1, &m_pMemHandle);
  if (result != 0 || m_pMemHandle == nullptr) {
    // A refused registration leaves no handle behind on the empty buffer.
    m_mat = Mat();
    m_pMemHandle = nullptr;
    return;
  }
  // Created last, so a non-null count means a registered handle, with this object as its first
  // holder.
  m_pRegistrationCount = new std::atomic<int32_t>(1);
}

void QnnSharedBuffer::release() {
  m_mat = Mat();
  if (m_pRegistrationCount != nullptr) {
    // fetch_sub returns the value before the subtraction: with two holders the first release reads
    // 2 and leaves the handle alone, the second reads 1 and deregisters.
    if (m_pRegistrationCount->fetch_sub(1) == 1) {
      delete m_pRegistrationCount;
      if (m_pMemHandle != nullptr) {
        const RuntimeView view = runtimeView();
        noteVendorCall(kQnnFamily, kDeregisterPosition);
        auto deregister =
            reinterpret_cast<QnnMemDeregisterFn>(view.table.entries[kDeregisterPosition]);
        if (deregister != nullptr) {
          noteVendorCall(kQnnFamily, kDeregisterPosition);
          deregister(&m_pMemHandle, 1);
        }
      }
    }
  }
  // Cleared for every holder, so a second release, such as the destructor's after an explicit
  // call, subtracts nothing.
  m_pRegistrationCount = nullptr;
  m_pMemHandle = nullptr;
}

void setQnnSharedBufferTableForTesting(const QnnFunctionTable* table, bool initialised) {
  // The flag is stored before the table because runtimeView loads the table first: a reader that
  // sees the new table then also sees its flag.
  g_testInitialised.store(initialised, std::memory_order_release);
  g_testTable.store(table, std::memory_order_release);
}

}  // namespace LVNet
