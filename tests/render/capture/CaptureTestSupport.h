/*
 * Gives each capture test a GL fixture with its own temporary directory and at most one renderer,
 * plus helpers that write packet and parameter files there and read results back. Make builds the
 * renderer and sets its resource path but leaves Initialize to the test, so flags can be set in
 * between. Global, Cell and CellValue reach into that renderer's members, so they need Make and
 * the setup of those members first.
 */
#pragma once
// The fixture of the capture renderer's tests: a temporary directory for effect files, a
// renderer on the shipped resources, and readers of the service engine's global values and
// of the cells' values.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/DebugConfig.h"
#include "core/AssetCallbacks.h"
#include "effect/engine/EngineInterface.h"
#include "render/capture/PrismoraImageImpl.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceEngineInterface.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {

inline const std::string& ShippedResources() {
  static const std::string path = LV_RESOURCES_DIR;
  return path;
}

// Counts entries, not occurrences: an entry that holds the fragment twice adds one.
inline int CountLogText(const lvtest::LogCapture& log, const std::string& fragment) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

inline bool HasLogEntry(const lvtest::LogCapture& log, const std::string& text, int priority,
                        const std::string& tag) {
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text == text && e.priority == priority && e.tag == tag) return true;
  }
  return false;
}

class CaptureTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_capture_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
    // only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
  }
  void TearDown() override {
    // The renderer goes first, while the directory its resource path may point into still exists
    // and before the base class tears down.
    m_pImpl.reset();
    LVCore::ResetAssetCallbacksForTest();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // A second call replaces the renderer and leaves references from the earlier call dangling.
  PrismoraImageImpl& Make(const std::string& resources = ShippedResources()) {
    m_pImpl = std::make_unique<PrismoraImageImpl>();
    m_pImpl->SetResourcesPath(resources.c_str());
    return *m_pImpl;
  }
  // A copy of the shipped resources whose parameter file is `param`.
  std::string ResourcesWithParamFile(const std::string& param) {
    const std::string resources = m_strRoot + "res/";
    std::filesystem::copy(ShippedResources(), resources, std::filesystem::copy_options::recursive);
    // WriteFile prepends m_strRoot, so this replaces the parameter file inside the copy just made
    // and leaves the shipped one alone.
    WriteFile("res/lucernova_param.json", param);
    return resources;
  }
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(m_strRoot + name) << text;
  }
  std::string Path(const std::string& name) const { return m_strRoot + name; }
  // A packet file of one NONE cell per flag (each a float parameter of default 0).
  std::string WritePacket(const std::string& name, const std::vector<int>& flags) {
    // Two files are written: the cells, and a packet that names them by a path relative to itself.
    // Flags {3, 5} give two cells joined by a comma; no flags give an empty Effects array.
    std::string cells = R"({"Effects": [)";
    for (size_t i = 0; i < flags.size(); ++i) {
      if (i > 0) cells += ",";
      cells += R"({"EffectName": "NONE", "DegreeParam": {"ParamFlag": )" +
               std::to_string(flags[i]) + R"(, "Default": 0}})";
    }
    WriteFile(name + "_cells.json", cells + "]}");
    WriteFile(name, R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": ")" + name +
                        R"(_cells.json"}]})");
    return Path(name);
  }
  float Global(int index) {
    return m_pImpl->m_pServiceEngine->GetServiceContext()->GetGlobalStateService()->GetGlobalCoef(
        index);
  }
  EffectEngine::EffectData* Cell(int slot, size_t index) {
    return m_pImpl->m_mapEffectConfig.at(slot).vecEffectData.at(index);
  }
  float CellValue(int slot, size_t index, int flag) {
    return m_pImpl->m_pEffectEngine->GetEffectParamValue(Cell(slot, index), flag);
  }

  std::string m_strRoot;
  std::unique_ptr<PrismoraImageImpl> m_pImpl;
};

}  // namespace Lucernova
