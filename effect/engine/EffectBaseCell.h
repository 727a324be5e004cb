#pragma once
// The base of every effect cell. A plain cell ("NONE") is valid too: it initialises and draws
// nothing. The base reads and writes the keys every cell shares, keeps the cell's degree
// parameters and tuning controls, and counts the face data the cell needs with the
// required-data service while the effect manager holds the cell.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/ParamControl.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {
class GLDoubleBuffer;
}

namespace EffectEngine {

class DegreeParam;

class EffectBaseCell : public ServiceEngine::ServiceContextProtocol {
 public:
  EffectBaseCell();
  ~EffectBaseCell() override;

  // Keeps `directory` (the effect file's, ending in "/"), then reads "ForceDisableFBOFetch"
  // and the "DegreeParam" block. A value of the wrong type raises the JSON reader's type error.
  virtual void Read(const LVCore::lv_json& json, const std::string& directory);
  // Only for an enabled cell with a degree parameter: "ForceDisableFBOFetch" and
  // "DegreeParam". Cells write their own keys first; a cell with files of its own (a
  // material image) also writes them into `outputDirectory` (ending in "/") unless it is
  // empty. The base has no files.
  virtual void Write(LVCore::lv_json& json, const std::string& outputDirectory);
  // The keys alone, without files.
  void Write(LVCore::lv_json& json) { Write(json, std::string()); }
  // The base has nothing to prepare.
  virtual bool Initialize();
  // The base draws nothing.
  virtual void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer);
  virtual const std::string& GetEffectName() const { return m_strEffectName; }
  // Only at the most verbose log level: the cell's state, then each degree parameter's.
  virtual void Dump();
  // The base's one control, the framebuffer-fetch switch.
  virtual void GenerateParamControls();
  // The base needs nothing; cells clear the list and add their kinds.
  virtual void DeclareRequireData();
  // Called after a control changed a setting the cell's GL objects depend on.
  virtual bool ReInitialize();

  void SetEffectName(const std::string& name) { m_strEffectName = name; }
  // Appends `kind` to the required data unless it is listed already.
  void AddUniqueIndex(int32_t kind);
  // Counts every listed kind with the required-data service and attaches the degree
  // parameters; a second call does nothing until UnregisterRequireData.
  void RegisterRequireData();
  // Undoes RegisterRequireData; nothing when the cell is not registered.
  void UnregisterRequireData();
  // Whether any degree parameter can have an effect; cells draw nothing while it is false.
  bool HasActiveDegree() const;
  // Whether the cell needs any kind of the query category (0 to 22); false for others.
  bool HasRequireData(int32_t category) const;
  // Appends a control the cell owns to both control lists and hands it back.
  ParamControlBase* AddParamControl(std::unique_ptr<ParamControlBase> control);

  std::string m_strEffectName;
  bool m_bEnable = true;
  bool m_bIsInit = false;
  std::string m_strDirectory;
  bool m_bForceDisableFBOFetch = false;
  std::vector<std::unique_ptr<ParamControlBase>> m_vecParamControls;
  // What the engine's parameter calls search: the cell's own controls and its degree
  // parameters' (those stay owned by their degree parameter).
  std::vector<ParamControlBase*> m_vecExposedParamControls;
  std::vector<std::shared_ptr<DegreeParam>> m_vecDegreeParams;
  DegreeParam* m_pDegreeParam = nullptr;  // the last one read; owned through the list
  std::vector<int32_t> m_vecRequireDataIndex;
  bool m_bIsRegistered = false;
};

}  // namespace EffectEngine
