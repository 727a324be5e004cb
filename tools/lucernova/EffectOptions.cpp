#include "EffectOptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "config/EffectNames.h"

namespace lucernova_tool {

namespace {

using nlohmann::json;

// What the renderer answers for a flag that no loaded cell holds and nobody set.
constexpr float kNoValue = -1.0f;

// The phrase of the engine's error line for a cell name it has no class for.
const char kUnknownCellLine[] = "Undefined Effect Class: ";

// Flags the capture takes that have no row in the parameter table, by their exported
// enumerator's name: the black-head strength of the blemish removal.
const LVCore::CodeName kCaptureOnlyFlags[] = {
    {Lucernova::kParameterFlag_E2E_BlackHead, "E2E_BlackHead"},
};

// The key of the packet item that sets up the capture's blemish removal.
const char kBlemishKey[] = "ManualSpotless";

bool SameName(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The row of the parameter table with this name (any case) or this number; null if none.
const LVCore::CodeName* FindFlag(const std::string& name) {
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(name.c_str(), &end, 10);
  const bool isNumber = !name.empty() && *end == '\0' && errno == 0 &&
                        (std::isdigit(static_cast<unsigned char>(name[0])) != 0);
  for (const LVCore::CodeName& row : LVCore::ParameterFlagNames) {
    if (isNumber ? row.code == number : SameName(name, row.name)) return &row;
  }
  for (const LVCore::CodeName& row : kCaptureOnlyFlags) {
    if (isNumber ? row.code == number : SameName(name, row.name)) return &row;
  }
  return nullptr;
}

// The file's JSON; false with `error` saying why there is none. Only regular files are
// opened, so a pipe with no writer does not stop the tool.
bool ReadJsonFile(const std::string& path, json& document, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot open '" + path + "': not a regular file";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    error = "cannot open '" + path + "'";
    return false;
  }
  try {
    document = json::parse(in);
  } catch (const json::exception& e) {
    error = "'" + path + "' is not JSON: " + e.what();
    return false;
  }
  return true;
}

// The folder part of a path with its "/", as the renderer puts it in front of the names a
// file gives.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsStringKey(const json& item, const char* key) {
  return item.is_object() && item.contains(key) && item.at(key).is_string();
}

// Degree blocks sit a few levels inside a cell's entry; deeper nesting is not looked into,
// so a hostile file cannot run the walk out of stack.
constexpr int kMaxDegreeDepth = 32;

// The degree blocks inside a cell's entry: objects with a numeric "ParamFlag".
void CollectDefaults(const json& value, std::vector<std::pair<int, float>>& defaults,
                     int depth = 0) {
  if (depth > kMaxDegreeDepth) return;
  if (value.is_object()) {
    const auto flag = value.find("ParamFlag");
    const auto degree = value.find("Default");
    if (flag != value.end() && flag->is_number_integer() && degree != value.end() &&
        degree->is_number()) {
      const double number = degree->get<double>();
      const long long code = flag->get<long long>();
      if (std::isfinite(number) && code >= INT32_MIN && code <= INT32_MAX) {
        defaults.emplace_back(static_cast<int>(code), static_cast<float>(number));
      }
    }
  }
  if (value.is_structured()) {
    for (const json& inner : value) CollectDefaults(inner, defaults, depth + 1);
  }
}

// A configuration file: its "Effects" list, each entry naming its cell.
bool CheckConfiguration(const std::string& path, EffectFileContents& contents,
                        std::string& error) {
  json document;
  if (!ReadJsonFile(path, document, error)) return false;
  if (!document.is_object() || !document.contains("Effects") ||
      !document.at("Effects").is_array()) {
    error = "'" + path + "' has no \"Effects\" list";
    return false;
  }
  const json& effects = document.at("Effects");
  if (effects.empty()) {
    error = "'" + path + "' lists no effect cell";
    return false;
  }
  for (size_t i = 0; i < effects.size(); ++i) {
    if (!IsStringKey(effects.at(i), "EffectName")) {
      error = "entry " + std::to_string(i) + " of \"Effects\" in '" + path +
              "' has no \"EffectName\"";
      return false;
    }
    contents.vecCells.push_back(effects.at(i).at("EffectName").get<std::string>());
    CollectDefaults(effects.at(i), contents.vecDefaults);
  }
  return true;
}

// The "Lucernova" list of a packet or category; false with `error` when it has none.
bool ItemsOf(const json& document, const std::string& path, const json*& items,
             std::string& error) {
  if (!document.is_object() || !document.contains("Lucernova") ||
      !document.at("Lucernova").is_array()) {
    error = "'" + path + "' has no \"Lucernova\" list";
    return false;
  }
  items = &document.at("Lucernova");
  return true;
}

// A blemish item: the black-head block's "DefaultDegree" is the start of the capture's
// black-head strength.
void CheckBlemishItem(const json& item, EffectFileContents& contents) {
  contents.bBlemish = true;
  const json& spotless = item.at(kBlemishKey);
  if (!spotless.is_object() || !spotless.contains("BlackHead")) return;
  const json& blackHead = spotless.at("BlackHead");
  if (!blackHead.is_object() || !blackHead.contains("DefaultDegree")) return;
  const json& degree = blackHead.at("DefaultDegree");
  if (degree.is_number() && std::isfinite(degree.get<double>())) {
    contents.vecDefaults.emplace_back(Lucernova::kParameterFlag_E2E_BlackHead,
                                      static_cast<float>(degree.get<double>()));
  }
}

// A packet: the configurations of its entries that the capture takes (not the preview's),
// and its blemish items, whose configuration the capture does not read.
bool CheckPacket(const std::string& path, const json& document, EffectFileContents& contents,
                 std::string& error) {
  const json* items = nullptr;
  if (!ItemsOf(document, path, items, error)) return false;
  const std::string directory = DirectoryOf(path);
  for (const json& item : *items) {
    if (!item.is_object() || !item.contains("Index")) continue;
    if (IsStringKey(item, "Mode") && item.at("Mode").get<std::string>() == "Preview") continue;
    if (item.contains(kBlemishKey)) {
      CheckBlemishItem(item, contents);
      continue;
    }
    if (!IsStringKey(item, "ConfigurePath")) continue;
    if (!CheckConfiguration(directory + item.at("ConfigurePath").get<std::string>(), contents,
                            error)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseParamSetting(const std::string& text, ParamSetting& setting, std::string& error) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    error = "'" + text + "' is not NAME=VALUE";
    return false;
  }
  const std::string name = text.substr(0, equals);
  const std::string value = text.substr(equals + 1);
  const LVCore::CodeName* row = FindFlag(name);
  if (row == nullptr) {
    error = "unknown parameter '" + name + "' (see the names and numbers 'lucernova beautify " +
            "--list' prints)";
    return false;
  }
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(value.c_str(), &end);
  // Every parameter of the table is a strength or a slider position from 0 to 1.
  if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(number) || number < 0.0 ||
      number > 1.0) {
    error = "value '" + value + "' of " + std::string(row->name) + " is not a number in 0..1";
    return false;
  }
  setting.nFlag = row->code;
  setting.strName = std::string(row->name);
  setting.fValue = static_cast<float>(number);
  return true;
}

bool CheckEffectFile(const std::string& path, EffectFileContents& contents,
                     std::string& error) {
  contents = EffectFileContents();
  json document;
  if (!ReadJsonFile(path, document, error)) return false;
  const std::string type = IsStringKey(document, "Type") ? document.at("Type").get<std::string>()
                                                         : std::string();
  if (type == "Effect") {
    if (!CheckPacket(path, document, contents, error)) return false;
    if (contents.vecCells.empty() && contents.bBlemish) {
      contents.nSlot = Lucernova::kEffectIndex_BlackHead;
    }
  } else if (type == "EffectCategory") {
    const json* items = nullptr;
    if (!ItemsOf(document, path, items, error)) return false;
    const std::string directory = DirectoryOf(path);
    for (const json& item : *items) {
      if (!item.is_object() || !item.contains("Index") || !IsStringKey(item, "ConfigurePath")) {
        continue;
      }
      const std::string packetPath = directory + item.at("ConfigurePath").get<std::string>();
      json packet;
      if (!ReadJsonFile(packetPath, packet, error)) return false;
      if (!IsStringKey(packet, "Type") || packet.at("Type").get<std::string>() != "Effect") {
        error = "'" + packetPath + "' named by '" + path + "' is not an effect packet";
        return false;
      }
      if (!CheckPacket(packetPath, packet, contents, error)) return false;
    }
  } else {
    error = "'" + path +
            "' is neither an effect packet (\"Type\": \"Effect\") nor a category (\"Type\": "
            "\"EffectCategory\")";
    return false;
  }
  if (contents.vecCells.empty() && !contents.bBlemish) {
    error = "'" + path + "' names no effect configuration for a still capture";
    return false;
  }
  return true;
}

bool KeepsDefaultEffects(const EffectFileContents& contents) {
  return contents.nSlot != Lucernova::kEffectIndex_packet;
}

namespace {

// Both renderers load effects alike.
template <typename Capture>
bool LoadEffectFileInto(Capture& capture, const std::string& path,
                        const EffectFileContents& contents, std::string& error) {
  // The loader's reasons are its log lines: standard error goes to a scratch file for the
  // load, and what was written there is passed on unchanged.
  std::fflush(stderr);
  FILE* scratch = std::tmpfile();
  const int saved = scratch == nullptr ? -1 : dup(STDERR_FILENO);
  const bool capturing = saved >= 0 && dup2(fileno(scratch), STDERR_FILENO) >= 0;
  const int result = capture.LoadEffectConfig(contents.nSlot, path.c_str());
  std::string log;
  if (capturing) {
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    std::rewind(scratch);
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), scratch)) > 0) log.append(buffer, got);
    std::fwrite(log.data(), 1, log.size(), stderr);
  }
  if (saved >= 0) close(saved);
  if (scratch != nullptr) std::fclose(scratch);

  if (result != 0) {
    error = "loading '" + path + "' failed (result " + std::to_string(result) + ")";
    return false;
  }
  std::set<std::string> unknown;
  for (size_t at = log.find(kUnknownCellLine); at != std::string::npos;
       at = log.find(kUnknownCellLine, at + 1)) {
    const size_t begin = at + sizeof(kUnknownCellLine) - 1;
    std::string name = log.substr(begin, log.find('\n', begin) - begin);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    unknown.insert(name);
  }
  // Only the names the loader reported count: with its log lines filtered away an unknown
  // name passes, as it does in the library.
  std::string names;
  for (const std::string& cell : contents.vecCells) {
    if (unknown.count(cell) == 0) continue;
    names += (names.empty() ? "" : ", ") + cell;
    unknown.erase(cell);
  }
  if (!names.empty()) {
    error = "'" + path + "' names effect cells the library does not know: " + names;
    return false;
  }
  // The capture draws with the cells of its last refresh.
  capture.RefreshEffectConfig();
  for (const auto& [flag, degree] : contents.vecDefaults) {
    const int set =
        capture.SetEffectParamsValue(static_cast<Lucernova::ParameterFlag>(flag), degree);
    if (set != 0) {
      error = "setting the default degree " + std::to_string(degree) + " of parameter " +
              std::to_string(flag) + " failed (result " + std::to_string(set) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

bool LoadEffectFile(Lucernova::PrismoraImage& capture, const std::string& path,
                    const EffectFileContents& contents, std::string& error) {
  return LoadEffectFileInto(capture, path, contents, error);
}

bool LoadEffectFile(Lucernova::PrismoraImageFusion& capture, const std::string& path,
                    const EffectFileContents& contents, std::string& error) {
  return LoadEffectFileInto(capture, path, contents, error);
}

void ListEffectParams(Lucernova::PrismoraImage& capture) {
  auto list = [&capture](const LVCore::CodeName& row) {
    const float value =
        capture.GetEffectParamsValue(static_cast<Lucernova::ParameterFlag>(row.code));
    if (value == kNoValue) return;
    std::printf("%.*s %d %g\n", static_cast<int>(row.name.size()), row.name.data(), row.code,
                static_cast<double>(value));
  };
  for (const LVCore::CodeName& row : LVCore::ParameterFlagNames) list(row);
  for (const LVCore::CodeName& row : kCaptureOnlyFlags) list(row);
}

}  // namespace lucernova_tool
