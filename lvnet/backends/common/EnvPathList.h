#pragma once
// Builds a path-list environment variable (folders separated by ";") and puts it into the
// process environment. putenv keeps the string it is given, so every text handed to it lives
// in a process-wide table of 64 entries of 512 bytes that is never freed; an entry holds
// "name=value" for one name and is reused when that name is applied again.

#include <string>

namespace LVNet {

class EnvPathList {
 public:
  // Starts from the variable's current value, cut to 511 characters ("" when unset).
  explicit EnvPathList(const char* name);

  // The value becomes text, ";", the old value (an empty old value leaves a trailing ";").
  EnvPathList& prepend(const char* text);

  // Writes "name=value" into the name's entry (or the next free one), cut to 511 characters,
  // and hands it to putenv. Nothing happens when all 64 entries belong to other names, or
  // when the name is empty, holds "=" or leaves no room for a value in an entry.
  void apply();

  const std::string& name() const { return m_strName; }
  const std::string& value() const { return m_strValue; }

 private:
  std::string m_strName;
  std::string m_strValue;
};

// The name the wrapper-library engine uses, for "ADSP_LIBRARY_PATH".
using EnvSetter = EnvPathList;

}  // namespace LVNet
