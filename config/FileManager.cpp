/*
 * Registers the host's asset callbacks with two separate holders, ResourceAssetCallbacks and
 * AssetCallbacks, so that one setter call gives both the same function.
 */
#include "Lucernova/FileManager.h"

#include "core/AssetCallbacks.h"

namespace Lucernova {

void FileManager::SetCallBackAssetsReadData(CallBackAssetsReadData callback) {
  LVCore::ResourceAssetCallbacks::SetReadData(callback);
  LVCore::AssetCallbacks::SetReadData(callback);
}

void FileManager::SetCallBackAssetsFreeBuffer(CallBackAssetsFreeBuffer callback) {
  LVCore::ResourceAssetCallbacks::SetFreeBuffer(callback);
  LVCore::AssetCallbacks::SetFreeBuffer(callback);
}

void FileManager::SetCallBackAssetsCheckFileExist(CallBackAssetsCheckFileExist callback) {
  LVCore::ResourceAssetCallbacks::SetCheckFileExist(callback);
  LVCore::AssetCallbacks::SetCheckFileExist(callback);
}

CallBackAssetsReadData FileManager::GetCallBackAssetsReadData() {
  // Reading one holder is enough as long as registration goes through the setters above; a
  // callback set on one holder directly would break that match.
  return LVCore::AssetCallbacks::ReadData();
}

CallBackAssetsFreeBuffer FileManager::GetCallBackAssetsFreeBuffer() {
  return LVCore::AssetCallbacks::FreeBuffer();
}

CallBackAssetsCheckFileExist FileManager::GetCallBackAssetsCheckFileExist() {
  return LVCore::AssetCallbacks::CheckFileExist();
}

}  // namespace Lucernova
