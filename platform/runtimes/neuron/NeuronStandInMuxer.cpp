// The Neuron runtime's DLA muxer for tests: a package is a stored zip whose members are
// compiled networks (CompiledNetwork.h), each named by its member name. Creating a muxer
// reads the whole package and every network in it, so a cut archive, a member past the end
// of the bytes or a truncated network fails the creation. One network is selected at a time
// (the first at creation); the size, rank and dimension queries, the buffers and the runs
// are the selected network's, each network keeping its own bindings. Indexes past the last
// network, input or output answer NEURON_NO_SUCH_INDEX. The padded input size is the plain
// size: this runtime does not pad beyond the tensor records.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NeuronStandInControl.h"
#include "NeuronStandInState.h"
#include "StandInControl.h"
#include "StoredZip.h"
#include "lv_vendor/Neuron.h"

namespace {

using namespace lv_neuron;

// Puts several compiled networks behind one handle and forwards each query, binding and run to the
// Runtime of the network chosen at that moment. Creation builds one Runtime per archive member,
// and a member's place in the list is the index that selectDLA takes. Bindings and the worker
// thread live in the Runtime, so switching networks neither drops buffers nor waits for a fenced
// run already started. Call selectDLA before the calls meant for a network other than the first.
// Release ends the handle and everything under it.
struct Network {
  std::string name;
  // Held by pointer because a Runtime contains a mutex and cannot be moved. Growing the vector
  // moves only the pointer, so the Runtime keeps its address.
  std::unique_ptr<Runtime> runtime;
};

struct Muxer {
  std::vector<Network> networks;
  // Stays below networks.size() whenever there is a network: it starts at 0 and only selectDLA
  // changes it, after its range check.
  size_t selected = 0;

  // Null when the package held no members, so a caller that dereferences the result has to check
  // it first.
  Runtime* current() { return networks.empty() ? nullptr : networks[selected].runtime.get(); }
};

Muxer* AsMuxer(void* muxer) { return static_cast<Muxer*>(muxer); }

}  // namespace

LV_NEURON_EXPORT int NeuronDLAMuxer_createWithOptions(const char* path, const void* options,
                                                      void** muxer) {
  // Comes before the argument checks, so an entry that a test makes fail answers its status even
  // for null arguments and has no other effect.
  LV_NEURON_ENTER(NeuronDLAMuxer_createWithOptions);
  (void)options;
  if (path == nullptr || muxer == nullptr) return kBadData;
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) return kBadData;
  std::vector<lv_standin::ZipMember> members;
  std::string error;
  if (!lv_standin::ReadStoredZip(bytes.data(), bytes.size(), members, error)) {
    std::fprintf(stderr, "neuron stand-in: %s: %s\n", path, error.c_str());
    return kBadData;
  }
  // Owns the half-built muxer until the end. A failure at a later member frees the networks
  // already loaded and leaves the caller's handle unwritten.
  std::unique_ptr<Muxer> created(new Muxer);
  for (const lv_standin::ZipMember& member : members) {
    Network network;
    network.name = member.name;
    network.runtime.reset(new Runtime);
    if (Load(network.runtime.get(), member.data, member.size) != kOk) {
      std::fprintf(stderr, "neuron stand-in: %s: member %s is no compiled network\n", path,
                   member.name.c_str());
      return kBadData;
    }
    created->networks.push_back(std::move(network));
  }
  *muxer = created.release();
  return kOk;
}

LV_NEURON_EXPORT int NeuronDLAMuxer_getDLACount(void* muxer, size_t* count) {
  LV_NEURON_ENTER(NeuronDLAMuxer_getDLACount);
  if (muxer == nullptr || count == nullptr) return kBadData;
  *count = AsMuxer(muxer)->networks.size();
  return kOk;
}

LV_NEURON_EXPORT int NeuronDLAMuxer_selectDLA(void* muxer, size_t index) {
  LV_NEURON_ENTER(NeuronDLAMuxer_selectDLA);
  if (muxer == nullptr) return kBadData;
  Muxer* m = AsMuxer(muxer);
  // With three networks, index 2 is accepted and index 3 is refused, and a refused index leaves
  // the earlier selection in place.
  if (index >= m->networks.size()) return kNoSuchIndex;
  m->selected = index;
  return kOk;
}

// Counts the characters without a terminator: a member named "a.dla" gives 5. A caller wanting a C
// string has to allocate one more byte and write the zero itself.
LV_NEURON_EXPORT int NeuronDLAMuxer_getDLANameSize(void* muxer, size_t* size) {
  LV_NEURON_ENTER(NeuronDLAMuxer_getDLANameSize);
  if (muxer == nullptr || size == nullptr || AsMuxer(muxer)->networks.empty()) return kBadData;
  Muxer* m = AsMuxer(muxer);
  *size = m->networks[m->selected].name.size();
  return kOk;
}

// The selected network's name, without a terminating zero; a buffer of fewer characters than
// the name is refused.
LV_NEURON_EXPORT int NeuronDLAMuxer_getDLAName(void* muxer, char* name, size_t size) {
  LV_NEURON_ENTER(NeuronDLAMuxer_getDLAName);
  if (muxer == nullptr || AsMuxer(muxer)->networks.empty()) return kBadData;
  Muxer* m = AsMuxer(muxer);
  const std::string& own = m->networks[m->selected].name;
  // For a 5-character name a size of 5 passes and 4 does not. A null buffer is accepted only when
  // the name is empty, and the copy below is then skipped.
  if (size < own.size() || (name == nullptr && !own.empty())) return kBadData;
  if (!own.empty()) std::memcpy(name, own.data(), own.size());
  return kOk;
}

LV_NEURON_EXPORT int NeuronDLAMuxer_setInput(void* muxer, uint64_t index, const void* buffer,
                                             size_t length, int32_t fd) {
  LV_NEURON_ENTER(NeuronDLAMuxer_setInput);
  if (muxer == nullptr) return kBadData;
  return Bind(AsMuxer(muxer)->current(), false, index, buffer, length, fd);
}

// The binding keeps the address as a pointer to const, as for inputs, and Binding::bytes() casts
// that away for writing. The buffer must therefore really be writable.
LV_NEURON_EXPORT int NeuronDLAMuxer_setOutput(void* muxer, uint64_t index, void* buffer,
                                              size_t length, int32_t fd) {
  LV_NEURON_ENTER(NeuronDLAMuxer_setOutput);
  if (muxer == nullptr) return kBadData;
  return Bind(AsMuxer(muxer)->current(), true, index, buffer, length, fd);
}

LV_NEURON_EXPORT int NeuronDLAMuxer_getInputSize(void* muxer, uint64_t index, size_t* size) {
  LV_NEURON_ENTER(NeuronDLAMuxer_getInputSize);
  if (muxer == nullptr) return kBadData;
  return TensorSize(AsMuxer(muxer)->current(), false, index, size);
}

LV_NEURON_EXPORT int NeuronDLAMuxer_getInputPaddedSize(void* muxer, uint64_t index,
                                                       size_t* size) {
  LV_NEURON_ENTER(NeuronDLAMuxer_getInputPaddedSize);
  if (muxer == nullptr) return kBadData;
  return TensorSize(AsMuxer(muxer)->current(), false, index, size);
}

LV_NEURON_EXPORT int NeuronDLAMuxer_getInputRank(void* muxer, uint64_t index, uint32_t* rank) {
  LV_NEURON_ENTER(NeuronDLAMuxer_getInputRank);
  if (muxer == nullptr || rank == nullptr) return kBadData;
  // Looked up only to validate the request, since the rank is the same for every input. No layouts
  // answers kBadState, while an index past the last input answers kNoSuchIndex.
  const auto* layouts = Layouts(AsMuxer(muxer)->current(), false);
  if (layouts == nullptr) return kBadState;
  if (index >= layouts->size()) return kNoSuchIndex;
  *rank = 4;
  return kOk;
}

LV_NEURON_EXPORT int NeuronDLAMuxer_getInputPaddedDimensions(void* muxer, uint64_t index,
                                                             NeuronDims* dims) {
  LV_NEURON_ENTER(NeuronDLAMuxer_getInputPaddedDimensions);
  if (muxer == nullptr) return kBadData;
  return TensorDims(AsMuxer(muxer)->current(), false, index, dims);
}

LV_NEURON_EXPORT int NeuronDLAMuxer_getOutputSize(void* muxer, uint64_t index, size_t* size) {
  LV_NEURON_ENTER(NeuronDLAMuxer_getOutputSize);
  if (muxer == nullptr) return kBadData;
  return TensorSize(AsMuxer(muxer)->current(), true, index, size);
}

LV_NEURON_EXPORT int NeuronDLAMuxer_getOutputPaddedSize(void* muxer, uint64_t index,
                                                        size_t* size) {
  LV_NEURON_ENTER(NeuronDLAMuxer_getOutputPaddedSize);
  if (muxer == nullptr) return kBadData;
  return TensorSize(AsMuxer(muxer)->current(), true, index, size);
}

LV_NEURON_EXPORT int NeuronDLAMuxer_getOutputPaddedDimensions(void* muxer, uint64_t index,
                                                              NeuronDims* dims) {
  LV_NEURON_ENTER(NeuronDLAMuxer_getOutputPaddedDimensions);
  if (muxer == nullptr) return kBadData;
  return TensorDims(AsMuxer(muxer)->current(), true, index, dims);
}

LV_NEURON_EXPORT int NeuronDLAMuxer_isFenceSupported(void* muxer, bool* supported) {
  LV_NEURON_ENTER(NeuronDLAMuxer_isFenceSupported);
  if (muxer == nullptr || supported == nullptr) return kBadData;
  *supported = true;
  return kOk;
}

LV_NEURON_EXPORT int NeuronDLAMuxer_inference(void* muxer) {
  LV_NEURON_ENTER(NeuronDLAMuxer_inference);
  // A null muxer and one without networks both end up as a null runtime here, so both answer
  // kBadState, unlike the setters, which answer kBadData for a null muxer.
  Runtime* rt = muxer != nullptr ? AsMuxer(muxer)->current() : nullptr;
  if (rt == nullptr || rt->network == nullptr) return kBadState;
  // Has to come before the lock: the worker holds the same mutex while it works, so joining it
  // with the mutex held could wait forever.
  JoinWork(rt);
  // RunLocked expects the caller to hold this mutex. Holding it through the delay as well keeps
  // the bindings from changing until the run has ended.
  std::lock_guard<std::mutex> lock(rt->mutex);
  lv_standin::DelayExecution();
  return RunLocked(rt);
}

LV_NEURON_EXPORT int NeuronDLAMuxer_inferenceFenced(void* muxer, NeuronMuxerFence* fence) {
  LV_NEURON_ENTER(NeuronDLAMuxer_inferenceFenced);
  Runtime* rt = muxer != nullptr ? AsMuxer(muxer)->current() : nullptr;
  if (rt == nullptr || rt->network == nullptr || fence == nullptr) return kBadState;
  // A local receives the descriptor, so the caller's fence record stays untouched when the run
  // cannot start, for example with an unbound buffer.
  int callerFd = -1;
  const int started = StartFencedRun(rt, &callerFd);
  if (started != kOk) return started;
  fence->fd = callerFd;
  fence->callback = FenceDone;
  return kOk;
}

LV_NEURON_EXPORT void NeuronDLAMuxer_release(void* muxer) {
  int64_t answer = 0;
  // The result is ignored because a void entry has no status to return: the call is counted, and
  // the muxer is deleted even when a test made this entry fail.
  lv_standin::EnterCall("NeuronDLAMuxer_release", &answer);
  // Each Runtime's destructor joins its worker before unbinding the buffers, so release blocks
  // until fenced runs of every network have finished. A null muxer is a no-op.
  delete AsMuxer(muxer);
}
