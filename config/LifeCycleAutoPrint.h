#pragma once
// The per-call record of the exported objects: with the debug switch "EnableLifeCycleLog"
// on, a line when a call begins and one when it ends, on every way out. With the switch
// off it logs nothing, formats nothing and leaves the log level alone.
//
//   LVCore::LifeCycleAutoPrint record(this, "int Lucernova::PrismoraPreview::Initialize()", "");

#include <string>

namespace LVCore {

class LifeCycleAutoPrint {
 public:
  // `function` is the caller's signature text, a constant that outlives the record (it is
  // kept, not copied, so a record with the switch off asks nothing of the heap); `extra` is
  // printed after "begin". Opening a logged record lowers the log level to error when it
  // stands above error. Null texts count as empty.
  LifeCycleAutoPrint(const void* instance, const char* function, const std::string& extra);
  ~LifeCycleAutoPrint();
  LifeCycleAutoPrint(const LifeCycleAutoPrint&) = delete;
  LifeCycleAutoPrint& operator=(const LifeCycleAutoPrint&) = delete;

 private:
  const void* m_pInstance;
  const char* m_pFunction;
};

}  // namespace LVCore
