#pragma once
// The effect engine as the renderers hold it: a thin owner of one EffectEngineImpl that
// forwards every call and answers with a neutral result (false, -1, NaN, empty) once the
// engine is gone. It also answers the renderer configuration's questions about the cells of
// the loaded effect configurations.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectEngineImpl.h"
#include "effect/params/EffectFaceDataQuery.h"

namespace ServiceEngine {
class ServiceContext;
}

namespace EffectEngine {

class EffectBaseCell;

class EngineInterface : public Lucernova::IEffectFaceDataQuery {
 public:
  EngineInterface();
  ~EngineInterface() override;
  EngineInterface(const EngineInterface&) = delete;
  EngineInterface& operator=(const EngineInterface&) = delete;

  // The context the engine's Initialize takes.
  void SetServiceContext(ServiceEngine::ServiceContext* context);
  bool Initialize();
  void SetEnableDrawAlphabet(bool enable);
  void SetAlphabetTexts(const std::vector<std::string>& texts);
  // The name of the texture that holds the frame, or -1.
  int Render(int inputTexture, int outputTexture, int width, int height, int inputOption,
             int outputOption, int format);

  std::vector<EffectData*> CreateEffectData(const char* path);
  void DestroyEffectData(EffectData*& handle);
  void AddEffectData(EffectData* handle);
  void AddEffectDataList(const std::vector<EffectData*>& handles);
  void ClearEffectData();
  // Empty without an engine.
  const std::vector<EffectData*>& GetActiveEffectData() const;
  // The cells of the loaded effect configurations, in load order; empty before any load.
  const std::vector<std::shared_ptr<EffectBaseCell>>& GetEffectDataList() const;

  bool InitializeEffect(EffectData* handle);
  bool IsEffectEnable(EffectData* handle);
  bool IsEffectRender(EffectData* handle);
  std::string GetEffectName(EffectData* handle);
  std::map<int32_t, int32_t> GetEffectParamTypes(EffectData* handle);
  bool SetEffectParamValue(EffectData* handle, int32_t flag, float value);
  float GetEffectParamValue(EffectData* handle, int32_t flag);
  bool SetEffectParamBool(EffectData* handle, bool value, int32_t flag);
  bool GetEffectParamBool(EffectData* handle, int32_t flag);
  bool SetEffectFaceParamValue(EffectData* handle, int32_t face, int32_t flag, float value);
  bool HasRequireData(EffectData* handle, int32_t category);

  size_t GetLoadedCellCount() override;
  bool CellHasRequireData(size_t index, int32_t category) override;

  // Null once the engine was dropped.
  EffectEngineImpl* GetEngine() const { return m_pEffectEngine.get(); }

 protected:
  // Destroys the engine; every later call gets the neutral result.
  void ResetEngine() { m_pEffectEngine.reset(); }

 private:
  std::unique_ptr<EffectEngineImpl> m_pEffectEngine;
};

}  // namespace EffectEngine
