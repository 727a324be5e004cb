#pragma once
// Callbacks through which the library reads resources that lie in the host application's
// packaged assets rather than in the file system.

#include "Lucernova/Export.h"

namespace Lucernova {

// Reads the asset at `path` into a buffer it hands out through `buffer`, and its byte
// count through `size`; a negative result is a failure, which must leave no buffer behind.
// The buffer must carry a zero byte after its content.
typedef int (*CallBackAssetsReadData)(const char* path, unsigned char** buffer, int* size);
// Releases a buffer handed out by the read callback; receives the address of its pointer.
typedef void (*CallBackAssetsFreeBuffer)(unsigned char** buffer);
// True when the asset at `path` exists.
typedef bool (*CallBackAssetsCheckFileExist)(const char* path);

// Set the callbacks before creating renderers or face objects and before
// SetSetGlobalResourcesPath, and before any thread reads files. A later call replaces the
// callback the library's JSON readers use; the resource reads of the service engine keep
// the first callback of each kind they were given.
class LUCERNOVA_EXPORT FileManager {
 public:
  static void SetCallBackAssetsReadData(CallBackAssetsReadData callback);
  static void SetCallBackAssetsFreeBuffer(CallBackAssetsFreeBuffer callback);
  static void SetCallBackAssetsCheckFileExist(CallBackAssetsCheckFileExist callback);

  // The current callback of each kind, or null when none was set.
  static CallBackAssetsReadData GetCallBackAssetsReadData();
  static CallBackAssetsFreeBuffer GetCallBackAssetsFreeBuffer();
  static CallBackAssetsCheckFileExist GetCallBackAssetsCheckFileExist();
};

}  // namespace Lucernova
