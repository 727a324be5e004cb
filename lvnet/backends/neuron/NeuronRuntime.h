#pragma once
// The process-wide table of entry points of MediaTek's Neuron runtime. The library is not
// linked: the first instance() call opens the first library of a search list that opens, asks
// it for its version and resolves only the families that major version offers (4: the first
// interface; 5: the second and the first; 6 and 7: the DLA muxer, the second and the first).
// The library is never closed, and a table that did not load is never retried.

#include <cstdint>

#include "lv_vendor/Neuron.h"

namespace LVNet {

class NeuronRuntime {
 public:
  // The 64 slots in table order: the three names looked up in every library, the first
  // interface, the second interface (one slot of it never resolved) and the DLA muxer.
  enum Entry : int {
#define LVNET_NEURON_ENTRY_ENUM(name) name,
    LV_NEURON_ALWAYS_ENTRIES(LVNET_NEURON_ENTRY_ENUM)
    LV_NEURON_FIRST_ENTRIES(LVNET_NEURON_ENTRY_ENUM)
    LV_NEURON_SECOND_ENTRIES_A(LVNET_NEURON_ENTRY_ENUM)
    kUnresolvedSecondSlot,
    LV_NEURON_SECOND_ENTRIES_B(LVNET_NEURON_ENTRY_ENUM)
    LV_NEURON_MUXER_ENTRIES(LVNET_NEURON_ENTRY_ENUM)
#undef LVNET_NEURON_ENTRY_ENUM
    kEntryCount
  };
  static constexpr int kFirstInterfaceBegin = NeuronRuntime_create;
  static constexpr int kSecondInterfaceBegin = NeuronRuntimeV2_create;
  static constexpr int kMuxerBegin = NeuronDLAMuxer_createWithOptions;

  // A slot's type: the entry point's pointer type as lv_vendor/Neuron.h declares it (void*
  // for the unresolved slot).
  template <Entry slot>
  struct Slot {
    using Fn = void*;
  };

  // Created, and the library loaded, by the first call from any thread; never destroyed.
  static NeuronRuntime& instance();

  bool isLoaded() const;
  // 0 when not loaded; else asks the library again and gives the major byte, or 0 when the
  // query fails.
  int32_t majorVersion() const;
  // The version the opened library reported, also when its major was refused (all zero when
  // no library opened or its query failed).
  const NeuronRuntimeVersion& version() const { return m_version; }

  // The resolved address of a slot; null when the name is missing or not offered by the
  // loaded major version.
  void* entry(Entry slot) const { return m_pEntries[slot]; }
  // The slot with its declared type, e.g. `runtime.get<NeuronRuntime::NeuronRuntime_inference>()`.
  template <Entry slot>
  typename Slot<slot>::Fn get() const {
    return reinterpret_cast<typename Slot<slot>::Fn>(m_pEntries[slot]);
  }
  // "" for the unresolved slot and out-of-range numbers.
  static const char* entryName(Entry slot);

  NeuronRuntime(const NeuronRuntime&) = delete;
  NeuronRuntime& operator=(const NeuronRuntime&) = delete;

 private:
  NeuronRuntime() = default;
  void load();
  void resolve(void* library, int begin, int end);

  NeuronRuntimeVersion m_version = {0, 0, 0};
  void* m_pEntries[kEntryCount] = {};
};

static_assert(NeuronRuntime::kEntryCount == 64, "64 entry-point slots");

#define LVNET_NEURON_TYPED_SLOT(name)                \
  template <>                                        \
  struct NeuronRuntime::Slot<NeuronRuntime::name> {  \
    using Fn = decltype(&::name);                    \
  };
LV_NEURON_DECLARED_ENTRIES(LVNET_NEURON_TYPED_SLOT)
#undef LVNET_NEURON_TYPED_SLOT

}  // namespace LVNet
