// The committed makeup materials are what tools/gen_makeup_materials.py writes, byte for byte.

#include "MaterialsScriptTestSupport.h"

namespace {

TEST(MakeupMaterialsTest, TheCommittedMaterialsAreWhatTheScriptWrites) {
  MaterialsScriptTest::ExpectCommittedMaterialsAreWhatTheScriptWrites(
      "gen_makeup_materials.py", "makeup",
      {"blush_01.png", "blush_image_01.png", "lipstick_mask_01.png", "lipstick_lut_01.png",
       "lipstick_image_01.png", "eye_shadow_mask_left_01.png", "eye_shadow_mask_right_01.png",
       "eye_shadow_image_01.png", "eye_shadow_lut_01.png"});
}

}  // namespace
