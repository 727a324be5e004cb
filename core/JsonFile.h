#pragma once
// Reading JSON documents from the file system and, failing that, from the host's assets.

#include "core/Json.h"

namespace LVCore {

// Reads the whole file at `path` and parses it strictly as one JSON document into `result`.
// With `decode`, encoded resource text is decoded first (see DecodeResourceText). Returns
// false, with `result` untouched, when the file is missing, empty or cannot be read whole.
// A malformed document throws lv_json::parse_error, also leaving `result` untouched.
bool ReadJsonFile(const char* path, lv_json& result, bool decode);

// ReadJsonFile, then the asset callbacks of Lucernova::FileManager when the file could not
// be read and all three callbacks are set. Returns false when neither road gave a
// document. A parse error from either road propagates; `value` keeps its previous content.
bool LoadJsonFile(const char* path, lv_json& value, bool decode);

// Creates `path` and every missing parent with mode 0775 (less the umask). Returns 0 when
// the directory exists afterwards, -1 for an empty path, a failed mkdir or a component
// that exists as something other than a directory.
int MakeDirs(const char* path);

}  // namespace LVCore
