#pragma once
// Turns an effect configuration file into cells: the file's "Effects" array lists the cells
// in rendering order by "EffectName" and, for the families, "Type".

#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "service/core/ServiceContextProtocol.h"

namespace EffectEngine {

class EffectBaseCell;

class EffectPhaser : public ServiceEngine::ServiceContextProtocol {
 public:
  EffectPhaser();
  ~EffectPhaser() override;

  // Resolves `path` through the path service, parses it and builds, reads and hands over one
  // cell per named entry, in order. `cells` is cleared first; the caller owns what it holds
  // afterwards. An entry that names an unknown cell leaves a null in its place; entries
  // without a name are skipped, leaving nulls at the end. False, with `cells` empty, for an
  // unreadable or malformed file or one without an "Effects" array. A value of the wrong
  // JSON type raises the JSON reader's type error; the cells built so far are freed and
  // `cells` holds only nulls then.
  bool FilePhaser(const std::string& path, std::vector<EffectBaseCell*>& cells);

  // A new cell of the class `name` (and, for a family, the entry's "Type") names, with its
  // effect name set; null after the error lines when the name or type is unknown.
  std::unique_ptr<EffectBaseCell> GenerateEffect(const std::string& name,
                                                 const LVCore::lv_json& effect);
};

}  // namespace EffectEngine
