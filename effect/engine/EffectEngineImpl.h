#pragma once
// The effect engine: it loads effect configuration files into cells through the parser,
// hands each cell out as an effect-data handle, keeps the handles that are rendered and runs
// a frame through the effect manager on its double buffer, followed by two built-in cells
// (an anchored material and a text overlay).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {
class GLDoubleBuffer;
}

namespace EffectEngine {

class EffectBaseCell;
class EffectDrawAlphabetCell;
class EffectFilterBlendImageAnchorCell;
class EffectManager;
class EffectPhaser;
class ParamControlBase;

// One cell as the caller holds it: the handle owns a reference to the cell (null for an entry
// whose cell could not be built), and its deleter destroys the cell.
using EffectData = std::shared_ptr<void>;

class EffectEngineImpl : public ServiceEngine::ServiceContextProtocol {
 public:
  // A blend-mode name of the blend filters and the label the tuning host shows for it.
  struct BlendModeTip {
    const char* pKey;
    const char* pTip;
  };
  // The tips registered with the tuning switch on, in registration order.
  static const std::vector<BlendModeTip>& BlendModeTips();

  EffectEngineImpl();
  // Releases the engine; the caller destroys its handles first, with the GL context current.
  ~EffectEngineImpl() override;

  // The context Initialize takes; it may be set again until Initialize succeeds.
  void SetRefServiceContext(ServiceEngine::ServiceContext* context);
  // Creates the parser, the manager and the double buffer once; true when they exist.
  bool Initialize();
  // Drops the parser, the manager, the double buffer and both built-in cells; nothing when
  // the engine is not initialised.
  void Release();
  bool IsInitialized() const { return m_bIsInit; }

  // The text overlay draws only while the switch is on; it is created when the switch goes
  // on in an initialised engine.
  void SetEnableDrawAlphabet(bool enable);
  // Appends the lines to those the overlay draws at the next frame; nothing while there is no
  // overlay.
  void SetAlphabetTexts(const std::vector<std::string>& texts);
  // The anchored material has no public switch; tests turn it on before Initialize.
  void SetEnableAnchorMaterialForTesting(bool enable) { m_bEnableAnchorMaterial = enable; }

  // Draws the active cells over the two textures (front first) of width x height and returns
  // the name of the texture that holds the frame; -1, drawing nothing, for a zero texture, a
  // size below 1, an uninitialised engine or a pair whose frame buffers are incomplete.
  // With `readOnlyInput`, the frame is read from that texture (of the pair's size), which is
  // never drawn into: `inputTexture` receives the frame only when a cell draws in place, and
  // the result is `readOnlyInput` itself when no cell draws. -1, drawing nothing, when no
  // frame buffer can be made over it.
  int Render(int inputTexture, int outputTexture, int width, int height, int inputOption,
             int outputOption, int format, int readOnlyInput = 0);

  // One new handle per entry of the file, in file order, also for entries without a cell;
  // empty for a null path or an uninitialised engine. The cells are not initialised.
  std::vector<EffectData*> CreateEffectData(const char* path);
  // Frees a handle of this engine, takes it out of every list and clears the caller's
  // pointer; a handle the engine does not know is left alone.
  void DestroyEffectData(EffectData*& handle);
  // Appends the handle to the active list; its cell goes to the manager when initialised.
  void AddEffectData(EffectData* handle);
  // Puts the handles, in their order, before the active ones; the manager appends their cells.
  void AddEffectDataList(const std::vector<EffectData*>& handles);
  // Detaches every cell from the manager and empties the active list.
  void ClearEffectData();
  const std::vector<EffectData*>& GetActiveEffectData() const { return m_vecActiveEffectData; }
  // Every live handle of this engine, the most recently created first.
  const std::vector<EffectData*>& GetAllEffectData() const { return m_vecEffectData; }
  // The cells of the loaded configurations, in load order, until their handles are destroyed.
  const std::vector<std::shared_ptr<EffectBaseCell>>& GetEffectDataList() const {
    return m_vecLoadedCells;
  }

  // Operations on one handle. A handle without a cell, or one the engine does not know,
  // gives false, NaN or an empty result.
  bool InitializeEffect(EffectData* handle);
  bool IsEffectEnable(EffectData* handle);
  bool IsEffectRender(EffectData* handle);
  std::string GetEffectName(EffectData* handle);
  // Parameter flag -> control type of each exposed control; the first control of a flag wins.
  std::map<int32_t, int32_t> GetEffectParamTypes(EffectData* handle);
  // Every slider (type 0) of the flag takes the value and applies it; false when none has it
  // or the flag is -1.
  bool SetEffectParamValue(EffectData* handle, int32_t flag, float value);
  // The first slider of the flag; NaN when there is none or the flag is -1.
  float GetEffectParamValue(EffectData* handle, int32_t flag);
  bool SetEffectParamBool(EffectData* handle, bool value, int32_t flag);
  bool GetEffectParamBool(EffectData* handle, int32_t flag);
  // Every per-face slider (type 13) of the flag takes the value for face id `face`.
  bool SetEffectFaceParamValue(EffectData* handle, int32_t face, int32_t flag, float value);
  bool HasRequireData(EffectData* handle, int32_t category);

  const std::shared_ptr<EffectManager>& GetEffectManager() const { return m_pEffectManager; }
  const std::shared_ptr<ServiceEngine::GLDoubleBuffer>& GetDoubleBuffer() const {
    return m_pDoubleBuffer;
  }
  const std::shared_ptr<EffectFilterBlendImageAnchorCell>& GetAnchorMaterialCell() const {
    return m_pAnchorMaterialCell;
  }
  const std::shared_ptr<EffectDrawAlphabetCell>& GetDrawAlphabetCell() const {
    return m_pDrawAlphabetCell;
  }

 private:
  // The handle's cell, held for the call; null for an unknown handle or one without a cell.
  std::shared_ptr<EffectBaseCell> CellOf(EffectData* handle) const;
  bool IsKnown(const EffectData* handle) const;
  void RegisterBlendModeTips();
  void CreateAnchorMaterialCell();
  void CreateDrawAlphabetCell();

  ServiceEngine::ServiceContext* m_pRefServiceContext = nullptr;  // not owned
  std::shared_ptr<EffectPhaser> m_pEffectPhaser;
  std::shared_ptr<EffectManager> m_pEffectManager;
  std::vector<EffectData*> m_vecEffectData;  // every handle of this engine, newest first
  std::vector<EffectData*> m_vecActiveEffectData;
  std::vector<std::shared_ptr<EffectBaseCell>> m_vecLoadedCells;
  std::shared_ptr<ServiceEngine::GLDoubleBuffer> m_pDoubleBuffer;
  bool m_bEnableAnchorMaterial = false;
  std::shared_ptr<EffectFilterBlendImageAnchorCell> m_pAnchorMaterialCell;
  bool m_bEnableDrawAlphabet = false;
  std::shared_ptr<EffectDrawAlphabetCell> m_pDrawAlphabetCell;
  bool m_bIsInit = false;
  std::mutex m_mutex;
};

}  // namespace EffectEngine
