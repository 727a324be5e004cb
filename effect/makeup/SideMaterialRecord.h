#pragma once
// One side's material record of the cells that dress a left and a right part (brows, lashes,
// eye shadow, the under-eye highlight, pupils): a JSON object with "Path" (the image file,
// relative to the effect file's folder), "RoiRect" (the canvas rectangle the image covers,
// x, y, width, height) and "ShelterList" (the occlusion parts that scale that side), every
// key optional, backed by the side's FaceMaterialInfo and occlusion list.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Json.h"

namespace EffectEngine {

class FaceMaterialInfo;

// Reads `record` into `material` (path and rectangle, both ignored by a material already
// initialised) and `shelterList` (replaced when the key is present). The path is `directory`
// (ending in "/") followed by the value; an empty value gives an empty path. A "RoiRect" of
// fewer than four numbers keeps the rectangle, logged as "<className>::<functionName>::RoiRect
// holds <n> numbers, 4 are needed; kept". A value of the wrong JSON type raises the reader's
// type error.
void ReadSideMaterialRecord(const LVCore::lv_json& record, const std::string& directory,
                            FaceMaterialInfo& material, std::vector<int32_t>& shelterList,
                            const char* className, const char* functionName);

// Writes "Path" (the material's file name), "RoiRect" and, for a list that is not empty,
// "ShelterList" into `record`, in that order. With `saveOrgData` the source file is copied
// byte for byte into `outputDirectory` (ending in "/") and the rectangle is the configured
// one; without it the material's texture, when valid, is read back and saved there, and the
// rectangle is the one it was cut to. A missing material writes an empty name and the zero
// rectangle.
void WriteSideMaterialRecord(LVCore::lv_json& record, const std::string& outputDirectory,
                             const FaceMaterialInfo* material,
                             const std::vector<int32_t>& shelterList, bool saveOrgData);

}  // namespace EffectEngine
