/*
 * Holds six process-wide callback slots, two for each of three kinds, behind static setters and
 * getters. One set is filled by compare-and-swap from null, so the first non-null callback stays;
 * the other is overwritten by plain stores. Each slot is atomic by itself, but nothing ties the
 * slots of a set together, so a reader that fetches two kinds during a change can get a mixed
 * pair. Getters return null for an unfilled slot.
 */
#include "core/AssetCallbacks.h"

#include <atomic>

#include "config/log/Log.h"

namespace {

// Plain process-wide pointers in spirit: set before any reader runs, read without a lock.
std::atomic<Lucernova::CallBackAssetsCheckFileExist> g_pAssertCheckFileExist{nullptr};
std::atomic<Lucernova::CallBackAssetsFreeBuffer> g_pAssertFreeBuffer{nullptr};
std::atomic<Lucernova::CallBackAssetsReadData> g_pAssertReadData{nullptr};

// Constant initialisation sets these slots before any dynamic initialiser runs, so a callback set
// from another file's static constructor is not wiped afterwards.
std::atomic<Lucernova::CallBackAssetsReadData> g_pCurrentReadData{nullptr};
std::atomic<Lucernova::CallBackAssetsFreeBuffer> g_pCurrentFreeBuffer{nullptr};
std::atomic<Lucernova::CallBackAssetsCheckFileExist> g_pCurrentCheckFileExist{nullptr};

// Stores `callback` only into an empty slot; true when it was stored.
template <typename Fn>
bool KeepFirst(std::atomic<Fn>& slot, Fn callback) {
  // On failure the exchange writes the slot's current value into this local, which is dropped. A
  // null callback on an empty slot succeeds yet leaves it empty: after null, A, B the slot holds
  // A.
  Fn expected = nullptr;
  return slot.compare_exchange_strong(expected, callback);
}

template <typename Fn>
const void* AsPointer(Fn fn) {
  // The %p format needs an object pointer, and a function pointer does not convert to one
  // implicitly.
  return reinterpret_cast<const void*>(fn);
}

}  // namespace

namespace LVCore {

void ResourceAssetCallbacks::SetCheckFileExist(Lucernova::CallBackAssetsCheckFileExist callback) {
  KeepFirst(g_pAssertCheckFileExist, callback);
}

void ResourceAssetCallbacks::SetFreeBuffer(Lucernova::CallBackAssetsFreeBuffer callback) {
  KeepFirst(g_pAssertFreeBuffer, callback);
}

// The lines carry the name of the resource file manager's setter.
void ResourceAssetCallbacks::SetReadData(Lucernova::CallBackAssetsReadData callback) {
  LV_LOGI(LV_TAG_SERVICE, "FileManager::%s ptr = %p", "SetAssertReadData", AsPointer(callback));
  if (KeepFirst(g_pAssertReadData, callback)) {
    LV_LOGI(LV_TAG_SERVICE, "FileManager::%s g_pAssertReadData = %p", "SetAssertReadData",
            AsPointer(g_pAssertReadData.load()));
  }
}

Lucernova::CallBackAssetsCheckFileExist ResourceAssetCallbacks::CheckFileExist() {
  return g_pAssertCheckFileExist.load();
}

Lucernova::CallBackAssetsFreeBuffer ResourceAssetCallbacks::FreeBuffer() {
  return g_pAssertFreeBuffer.load();
}

Lucernova::CallBackAssetsReadData ResourceAssetCallbacks::ReadData() {
  return g_pAssertReadData.load();
}

void AssetCallbacks::SetReadData(Lucernova::CallBackAssetsReadData callback) {
  // Passing null here empties the slot, unlike in the first-wins set.
  g_pCurrentReadData.store(callback);
}

void AssetCallbacks::SetFreeBuffer(Lucernova::CallBackAssetsFreeBuffer callback) {
  g_pCurrentFreeBuffer.store(callback);
}

void AssetCallbacks::SetCheckFileExist(Lucernova::CallBackAssetsCheckFileExist callback) {
  g_pCurrentCheckFileExist.store(callback);
}

Lucernova::CallBackAssetsReadData AssetCallbacks::ReadData() { return g_pCurrentReadData.load(); }

Lucernova::CallBackAssetsFreeBuffer AssetCallbacks::FreeBuffer() {
  return g_pCurrentFreeBuffer.load();
}

Lucernova::CallBackAssetsCheckFileExist AssetCallbacks::CheckFileExist() {
  return g_pCurrentCheckFileExist.load();
}

void ResetAssetCallbacksForTest() {
  // Six separate stores, not one atomic step: a setter running meanwhile may survive or be erased.
  g_pAssertCheckFileExist.store(nullptr);
  g_pAssertFreeBuffer.store(nullptr);
  g_pAssertReadData.store(nullptr);
  g_pCurrentReadData.store(nullptr);
  g_pCurrentFreeBuffer.store(nullptr);
  g_pCurrentCheckFileExist.store(nullptr);
}

}  // namespace LVCore
