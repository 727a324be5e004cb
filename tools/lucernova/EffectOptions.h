// The effect options of `lucernova beautify`: the effect configuration it loads in place of
// the default one, the parameter values it sets and the listing of the loaded values.
#pragma once

#include <Lucernova/PrismoraImage.h>
#include <Lucernova/PrismoraImageFusion.h>

#include <string>
#include <utility>
#include <vector>

namespace lucernova_tool {

// One "--set NAME=VALUE": the flag by its name in the parameter table or its number, or
// the capture's black-head strength, which has no row there, as E2E_BlackHead or 10201.
struct ParamSetting {
  int nFlag = 0;
  std::string strName;
  float fValue = 0.0f;
};

// False, with `error` naming what is wrong, for an unknown flag or a value that is not a
// number in the flag's range.
bool ParseParamSetting(const std::string& text, ParamSetting& setting, std::string& error);

// What an effect file leads to: the cell names, in load order, and the default degree of
// each parameter flag a cell's degree block names ("ParamFlag" with its "Default"), or
// that a blemish item's black-head block starts with ("DefaultDegree", the capture's
// black-head strength).
struct EffectFileContents {
  std::vector<std::string> vecCells;
  std::vector<std::pair<int, float>> vecDefaults;
  // An item sets up the capture's spot and black-head removal ("ManualSpotless").
  bool bBlemish = false;
  // Where the file is loaded: a packet that only sets up the blemish removal goes into the
  // black-head slot beside the default effects; every other file replaces them.
  Lucernova::EffectIndex nSlot = Lucernova::kEffectIndex_packet;
};

// Walks an effect configuration as the capture loads it (a category of packets, or one
// packet, each naming configuration files whose "Effects" list the cells, or setting up
// the blemish removal). False, with `error` naming the file and the reason, for a file
// that is missing, is not JSON, is neither a packet nor a category, or leads to neither a
// cell nor a blemish item.
bool CheckEffectFile(const std::string& path, EffectFileContents& contents, std::string& error);

// True when the checked file is loaded beside the default effects, which the load then
// sets to the renderer's reset values.
bool KeepsDefaultEffects(const EffectFileContents& contents);

// Loads the checked file into the capture, at its default degrees: as its whole effect
// set, or into the black-head slot (see EffectFileContents). A load after the renderer has
// started sets every strength to the renderer's reset value, where the default
// configuration, loaded as it starts, keeps the file's. The library's log lines of the
// load are passed on to standard error; false, with `error` holding the loader's reason,
// when the load fails or leaves a cell the library does not know.
bool LoadEffectFile(Lucernova::PrismoraImage& capture, const std::string& path,
                    const EffectFileContents& contents, std::string& error);
bool LoadEffectFile(Lucernova::PrismoraImageFusion& capture, const std::string& path,
                    const EffectFileContents& contents, std::string& error);

// Prints "NAME NUMBER VALUE" for each flag of the parameter table that the loaded effects
// (or a value set on the capture) answer, in table order, then the capture's black-head
// strength (E2E_BlackHead, 10201) once it has a value.
void ListEffectParams(Lucernova::PrismoraImage& capture);

}  // namespace lucernova_tool
