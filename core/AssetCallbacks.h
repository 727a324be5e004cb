#pragma once
// The host's asset callbacks, held twice: the service engine's resource file manager
// (ServiceEngine::FileManager) keeps the first callback of each kind it is given, while the
// JSON readers use the latest one handed to Lucernova::FileManager.

#include "Lucernova/FileManager.h"

namespace LVCore {

// The slots of the service engine's resource file manager; each keeps the first callback
// it is given. They live here because Lucernova::FileManager fills them.
class ResourceAssetCallbacks {
 public:
  static void SetCheckFileExist(Lucernova::CallBackAssetsCheckFileExist callback);
  static void SetFreeBuffer(Lucernova::CallBackAssetsFreeBuffer callback);
  // Also logs the pointer given and, when it is stored, the stored pointer.
  static void SetReadData(Lucernova::CallBackAssetsReadData callback);

  static Lucernova::CallBackAssetsCheckFileExist CheckFileExist();
  static Lucernova::CallBackAssetsFreeBuffer FreeBuffer();
  static Lucernova::CallBackAssetsReadData ReadData();
};

// The current callbacks of Lucernova::FileManager; each setter replaces the earlier one.
class AssetCallbacks {
 public:
  static void SetReadData(Lucernova::CallBackAssetsReadData callback);
  static void SetFreeBuffer(Lucernova::CallBackAssetsFreeBuffer callback);
  static void SetCheckFileExist(Lucernova::CallBackAssetsCheckFileExist callback);

  static Lucernova::CallBackAssetsReadData ReadData();
  static Lucernova::CallBackAssetsFreeBuffer FreeBuffer();
  static Lucernova::CallBackAssetsCheckFileExist CheckFileExist();
};

// Clears both sets of callbacks, as at load. Tests only: a host's callbacks stay set for
// the life of the process.
void ResetAssetCallbacksForTest();

}  // namespace LVCore
