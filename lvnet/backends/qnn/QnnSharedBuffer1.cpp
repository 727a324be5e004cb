#include "lvnet/backends/qnn/QnnSharedBuffer1.h"

#include <initializer_list>

#include "lv_vendor/Qnn.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnRuntime1.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {
namespace {

constexpr int kRegisterPosition = 32;
constexpr int kDeregisterPosition = 33;
// The buffers' session created the runtime already; the kind is ignored then.
constexpr uint32_t kHtpKind = 5;

bool inClasses(int32_t kind, std::initializer_list<int32_t> classes) {
  for (int32_t c : classes)
    if (IsMemTypeCompatible(kind, c)) return true;
  return false;
}

// Whether the first-generation backend can register memory now: a holder has it initialised,
// the provider is of minor version 5 or later, the library an HTP one, and it offers the entry.
bool canRegister() {
  if (!QnnRuntime1::inUse()) return false;
  const QnnRuntime1& runtime = QnnRuntime1::instance(kHtpKind);
  if (runtime.apiMinor() < 5 || QnnRuntime1::libraryFlavour() < 3) return false;
  noteVendorCall(kQnnCallFamily1, kRegisterPosition);
  return runtime.functionTable().get<kRegisterPosition>() != nullptr;
}

}  // namespace

QnnSharedBuffer1::QnnSharedBuffer1() = default;

QnnSharedBuffer1::QnnSharedBuffer1(const Mat& mat) {
  const int32_t kind = mat.memType();
  if (!inClasses(kind, {MEM_DEVICE, MEM_CPU, MEM_GL_TEXTURE, 1, 10})) {
    LVNET_LOGE("Unmatched Memory %d", kind);
    return;
  }
  // Neither a CPU address nor a device buffer: nothing to share.
  if (mat.fd() == -1 && mat.empty()) return;
  m_mat = mat;
  if (IsMemTypeCompatible(kind, MEM_DEVICE) && canRegister()) registerMemory();
}

QnnSharedBuffer1::QnnSharedBuffer1(int32_t batch, int32_t rows, int32_t cols, MatFormat format,
                                   int32_t memType) {
  if (!inClasses(memType, {MEM_DEVICE, MEM_CPU, MEM_GL_TEXTURE})) {
    LVNET_LOGE("Unmatched Memory %d", memType);
    return;
  }
  if (IsMemTypeCompatible(memType, MEM_DEVICE) && canRegister()) {
    m_mat = Mat(batch, rows, cols, format, static_cast<MemType>(memType));
    registerMemory();
  } else if (memType == MEM_CPU) {
    m_mat = Mat(batch, rows, cols, format, MEM_CPU);
  }
}

QnnSharedBuffer1::QnnSharedBuffer1(int32_t batch, int32_t rows, int32_t cols, int32_t channels,
                                   int32_t allocChannels, ElemType elemType, int32_t memType) {
  if (!inClasses(memType, {MEM_DEVICE, MEM_CPU, MEM_GL_TEXTURE})) {
    LVNET_LOGE("Unmatched Memory %d", memType);
    return;
  }
  if (IsMemTypeCompatible(memType, MEM_DEVICE) && canRegister()) {
    m_mat = Mat(batch, rows, cols, channels, allocChannels, elemType,
                static_cast<MemType>(memType));
    registerMemory();
  } else if (memType == MEM_CPU) {
    m_mat = Mat(batch, rows, cols, channels, allocChannels, elemType, MEM_CPU);
  }
}

QnnSharedBuffer1::QnnSharedBuffer1(const QnnSharedBuffer1& other)
    : m_mat(other.m_mat),
      m_pMemHandle(other.m_pMemHandle),
      m_pRegistrationCount(other.m_pRegistrationCount) {
  if (m_pRegistrationCount != nullptr) m_pRegistrationCount->fetch_add(1);
}

QnnSharedBuffer1& QnnSharedBuffer1::operator=(QnnSharedBuffer1&& other) noexcept {
  if (this == &other) return *this;
  release();
  m_mat = other.m_mat;
  m_pMemHandle = other.m_pMemHandle;
  m_pRegistrationCount = other.m_pRegistrationCount;
  other.m_mat = Mat();
  other.m_pMemHandle = nullptr;
  other.m_pRegistrationCount = nullptr;
  return *this;
}

QnnSharedBuffer1::~QnnSharedBuffer1() { release(); }

// Registers the Mat's device memory as one run of bytes. A refusal empties this buffer (the
// source keeps its storage); the count exists after every attempt.
void QnnSharedBuffer1::registerMemory() {
  uint32_t dims[1] = {static_cast<uint32_t>(m_mat.byteSize())};
  QnnMemDescriptor1 descriptor{};
  descriptor.rank = 1;
  descriptor.dimensions = dims;
  descriptor.shapeConfig = nullptr;
  descriptor.dataType = QNN_DATA_TYPE_UFIXED_POINT_8;
  descriptor.memType = QNN_MEM_TYPE_ION;
  descriptor.info.ionFd = m_mat.fd();

  const auto registerEntry =
      QnnRuntime1::instance(kHtpKind).functionTable().get<kRegisterPosition>();
  QnnErrorCode result = 1;
  if (registerEntry != nullptr) {
    noteVendorCall(kQnnCallFamily1, kRegisterPosition);
    result = registerEntry(&descriptor, 1, &m_pMemHandle);
  }
  if (result != 0) {
    m_mat = Mat();
    // Nothing was registered: whatever the refused call left is no handle of ours.
    m_pMemHandle = nullptr;
  }
  m_pRegistrationCount = new std::atomic<int32_t>(1);
}

void QnnSharedBuffer1::release() {
  m_mat = Mat();
  if (m_pRegistrationCount != nullptr && m_pRegistrationCount->fetch_sub(1) == 1) {
    delete m_pRegistrationCount;
    if (m_pMemHandle != nullptr) {
      noteVendorCall(kQnnCallFamily1, kDeregisterPosition);
      const auto deregister =
          QnnRuntime1::instance(kHtpKind).functionTable().get<kDeregisterPosition>();
      if (deregister != nullptr) {
        noteVendorCall(kQnnCallFamily1, kDeregisterPosition);
        deregister(&m_pMemHandle, 1);
      }
    }
  }
  // This holder's share is gone either way: a second release must not count again.
  m_pRegistrationCount = nullptr;
  m_pMemHandle = nullptr;
}

}  // namespace LVNet
