// The SNPE declarations as the runtime table uses them: every declared entry point is a slot
// of the table whose typed read has the declared pointer type, names the same symbol and is
// null exactly when the untyped slot is; names that are resolved and never called stay untyped.

#include <gtest/gtest.h>
#include <lv_vendor/Snpe.h>

#include <string>
#include <type_traits>
#include <vector>

#include "lvnet/backends/snpe/SnpeRuntime.h"

namespace {

using LVNet::SnpeRuntime;

#define LV_CHECK_SLOT_TYPE(name)                                                            \
  static_assert(std::is_same<SnpeRuntime::Slot<SnpeRuntime::name>::Fn, decltype(&::name)>::value, \
                #name " is typed by its declaration");
LV_SNPE_DECLARED_ENTRIES(LV_CHECK_SLOT_TYPE)
#undef LV_CHECK_SLOT_TYPE

static_assert(std::is_same<SnpeRuntime::Slot<SnpeRuntime::Snpe_TensorMap_Create>::Fn, void*>::value,
              "a name this program never calls keeps the untyped slot");
static_assert(std::is_same<decltype(&::Snpe_SNPE_ExecuteUserBuffers),
                           Snpe_ErrorCode (*)(Snpe_SNPEHandle, Snpe_UserBufferMapHandle,
                                              Snpe_UserBufferMapHandle)>::value,
              "execution takes the network and its input and output maps");

struct DeclaredSlot {
  const char* name;
  SnpeRuntime::Entry slot;
  void* typed;  // the typed read, back as an address
};

TEST(LVNetSnpeDeclarationsTest, EveryDeclaredEntryPointIsATypedSlotOfTheTable) {
  const SnpeRuntime& runtime = SnpeRuntime::instance();
  const std::vector<DeclaredSlot> declared = {
#define LV_DECLARED_SLOT(name)                  \
  {#name, SnpeRuntime::name,                    \
   reinterpret_cast<void*>(runtime.get<SnpeRuntime::name>())},
      LV_SNPE_DECLARED_ENTRIES(LV_DECLARED_SLOT)
#undef LV_DECLARED_SLOT
  };
  ASSERT_FALSE(declared.empty());
  std::vector<bool> seen(SnpeRuntime::kEntryCount, false);
  int previous = -1;
  for (const DeclaredSlot& d : declared) {
    EXPECT_EQ(std::string(SnpeRuntime::entryName(d.slot)), d.name);
    EXPECT_EQ(d.typed, runtime.entry(d.slot)) << d.name;
    EXPECT_FALSE(seen[d.slot]) << d.name << " declared twice";
    seen[d.slot] = true;
    EXPECT_GT(static_cast<int>(d.slot), previous) << d.name << " out of table order";
    previous = d.slot;
  }
  // The whole version family is declared: the table calls it before anything else.
  for (int slot = 0; slot < SnpeRuntime::kVersionEntryCount; ++slot) {
    EXPECT_TRUE(seen[slot]) << SnpeRuntime::entryName(static_cast<SnpeRuntime::Entry>(slot));
  }
}

}  // namespace
