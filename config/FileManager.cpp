#include "Lucernova/FileManager.h"

#include "core/AssetCallbacks.h"

namespace Lucernova {

void FileManager::SetCallBackAssetsReadData(CallBackAssetsReadData callback) {
  ServiceEngine::FileManager::SetAssertReadData(callback);
  LVCore::AssetCallbacks::SetReadData(callback);
}

void FileManager::SetCallBackAssetsFreeBuffer(CallBackAssetsFreeBuffer callback) {
  ServiceEngine::FileManager::SetAssertFreeBuffer(callback);
  LVCore::AssetCallbacks::SetFreeBuffer(callback);
}

void FileManager::SetCallBackAssetsCheckFileExist(CallBackAssetsCheckFileExist callback) {
  ServiceEngine::FileManager::SetAssertCheckFileExist(callback);
  LVCore::AssetCallbacks::SetCheckFileExist(callback);
}

CallBackAssetsReadData FileManager::GetCallBackAssetsReadData() {
  return LVCore::AssetCallbacks::ReadData();
}

CallBackAssetsFreeBuffer FileManager::GetCallBackAssetsFreeBuffer() {
  return LVCore::AssetCallbacks::FreeBuffer();
}

CallBackAssetsCheckFileExist FileManager::GetCallBackAssetsCheckFileExist() {
  return LVCore::AssetCallbacks::CheckFileExist();
}

}  // namespace Lucernova
