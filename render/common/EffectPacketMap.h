#pragma once
// The index of an effect category file: which effect packet each effect slot takes.

#include <map>
#include <string>

namespace Lucernova {

// Reads the category file at `path` into `out` (slot index -> the packet's full path: the
// file's directory with its "/" followed by "ConfigurePath"); an entry of an index already
// there is replaced, the later of two items with one index wins. A file that is not a
// category ("Type" other than "EffectCategory", or no "Type" or "Lucernova") leaves `out`
// alone. 0, or -1 with an error line when the file cannot be read or parsed. A value of the
// wrong JSON kind throws.
int GetEffectPacketMap(const char* path, std::map<int, std::string>& out);

}  // namespace Lucernova
