#pragma once
// A whole-face material: an image painted on the standard face template, drawn onto every
// face of the frame through the face mesh. The record owns the material texture, cuts the
// template mesh to the rectangle the material covers (its ROI, in template pixels) and
// answers per face where the material lands and which buffers to draw with.
//
//   auto material = ReadWholeFaceMaterial(json, directory, context, kMaterialKeysBasic);
//   material->Initialize();                                  // from the cell's Initialize
//   per face: if (material->CheckData(face)) { rect = material->GetFaceRoiRect(face);
//     warp.Warp(material->GetFaceVertexBuffer(face), material->GetMaterialCoordBuffer(),
//               material->GetMaterialIndexBuffer()); }
//
// Before Initialize only the setters act; once Initialize has run (also when it failed) only
// the Reset operations do, and each of them works out again whether the record can draw, so a
// later good path or ROI recovers it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/Json.h"
#include "core/Rect.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {
class Face2DInfo;
class GLElementBuffer;
class GLTexture;
class GLVertexBufferObject;
class WholeFaceRoiMeshBufferInfo;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectBaseCell;

class WholeFaceMaterialInfo : public ServiceEngine::ServiceContextProtocol {
 public:
  WholeFaceMaterialInfo();
  ~WholeFaceMaterialInfo() override;

  // Setters of the configuration; each does nothing once the record is initialised.
  void SetMaterialPath(const std::string& path);
  // Each value truncated toward zero: x, y, width, height in template pixels.
  void SetRoiRect(float x, float y, float width, float height);
  void SetModelVersion(int32_t version);
  void SetContainNeck(bool containNeck);

  // True at once when initialised. False, logged, for an empty path; otherwise clips the
  // ROI, builds the ROI mesh, loads the texture and returns the initialised rule.
  bool Initialize();

  // Run-time changes; each acts only once Initialize has run. An empty path is ignored.
  void ResetMaterialPath(const std::string& path);
  // Ignored with the neck option.
  void ResetRoiRect(float x, float y, float width, float height);
  void ResetModelVersion(int32_t version);
  void ResetContainNeck(bool containNeck);

  // Cuts the configured ROI to the template canvas into the refine ROI; sets m_bRoiClipped
  // when that changed it.
  void ClipRoiRect();
  // A new ROI mesh of the refine ROI for the model version (nothing with the neck option).
  void UpdateRoiMeshBuffer();
  // Drops the texture and loads it again: the ROI form when clipped, else the whole image.
  void UpdateMaterialTexture();

  // Whether the face's mesh data for this record is there this frame.
  bool CheckData(ServiceEngine::Face2DInfo* face) const;
  // Frame pixels (x, y, width, height) the material covers on the face; zeros when unknown.
  LVCore::Rect_<float> GetFaceRoiRect(ServiceEngine::Face2DInfo* face) const;
  ServiceEngine::GLVertexBufferObject* GetFaceVertexBuffer(ServiceEngine::Face2DInfo* face) const;
  // Null when missing (also with the neck option and a version other than 1 or 2).
  ServiceEngine::GLVertexBufferObject* GetMaterialCoordBuffer() const;
  ServiceEngine::GLElementBuffer* GetMaterialIndexBuffer() const;

  // Whether Initialize has run, successfully or not.
  bool HasInitializeRun() const { return m_bInitializeRun; }

  std::string m_strMaterialPath;
  LVCore::Rect_<int> m_OrgRoiRect{0, 0, 1000, 1500};
  int32_t m_nModelVersion = 1;
  bool m_bContainNeck = false;
  std::shared_ptr<ServiceEngine::GLTexture> m_pMaterialTexture;
  std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> m_pRoiMeshBufferInfo;
  bool m_bRoiClipped = false;
  LVCore::Rect_<int> m_RefineRoiRect{0, 0, 0, 0};
  bool m_bSaveOrgData = false;
  bool m_bIsInit = false;

 private:
  // The initialised rule: the texture, and without the neck option the built ROI mesh.
  bool ComputeIsInit() const;

  bool m_bInitializeRun = false;
};

// Which of the optional material keys and controls a cell uses.
enum WholeFaceMaterialKey : uint32_t {
  kMaterialKeyModelVersion = 1u << 0,  // "ModelVersion" and the version list
  kMaterialKeyContainNeck = 1u << 1,   // "ContainNeck" and its switch
  kMaterialKeySaveOrgData = 1u << 2,   // the "SaveOrgData" switch
};

// How a cell names, writes and offers its material record. The defaults are the retouch
// cells': "Path", the rectangle written whatever the texture, and their control labels.
struct WholeFaceMaterialForm {
  const char* szPathKey = "Path";
  uint32_t nKeys = 0;  // WholeFaceMaterialKey bits
  // Whether "RoiRect" is written when the source is not kept and no valid texture is held.
  bool bRoiWithoutTexture = true;
  const char* szRoiLabel = "素材ROI框";
  const char* szNeckLabel = "包含脖子";
  const char* szSaveLabel = "保存素材原始数据";
  const char* szVersionLabel = "模型版本";
  const char* szVersionKey = "ModelVersion";  // empty: the version list edits no key
  const char* szVersionItems[2] = {"版本1", "版本2"};
};

// The default form with the optional keys of `keys`.
inline WholeFaceMaterialForm WholeFaceMaterialFormOf(uint32_t keys) {
  WholeFaceMaterialForm form;
  form.nKeys = keys;
  return form;
}

// A new record given `context`, with the path key (`directory` followed by the value),
// "RoiRect" and the optional keys of the form from the cell entry. A "RoiRect" of fewer than
// four numbers keeps the default ROI with a log line; a wrong JSON type raises the reader's
// type error.
std::shared_ptr<WholeFaceMaterialInfo> ReadWholeFaceMaterial(const LVCore::lv_json& json,
                                                             const std::string& directory,
                                                             ServiceEngine::ServiceContext* context,
                                                             const WholeFaceMaterialForm& form);

inline std::shared_ptr<WholeFaceMaterialInfo> ReadWholeFaceMaterial(
    const LVCore::lv_json& json, const std::string& directory,
    ServiceEngine::ServiceContext* context, uint32_t keys) {
  return ReadWholeFaceMaterial(json, directory, context, WholeFaceMaterialFormOf(keys));
}

// The path key as the file name and "RoiRect", then the optional keys of the form. With
// `outputDirectory` not empty the material goes there under that name: the file as it was read
// when m_bSaveOrgData or the neck option is set (and "RoiRect" is the configured ROI), else
// the pixels of a valid texture (and "RoiRect" is the refine ROI; without such a texture only
// when the form says so).
void WriteWholeFaceMaterial(const WholeFaceMaterialInfo& material, LVCore::lv_json& json,
                            const std::string& outputDirectory, const WholeFaceMaterialForm& form);

inline void WriteWholeFaceMaterial(const WholeFaceMaterialInfo& material, LVCore::lv_json& json,
                                   const std::string& outputDirectory, uint32_t keys) {
  WriteWholeFaceMaterial(material, json, outputDirectory, WholeFaceMaterialFormOf(keys));
}

// Appends the material controls to the cell, labelled by the form: the path, the ROI box, then
// the switches and the version list of its keys. Each change sets the cell's initialised flag
// to the record's, and, when `cellReady` is given, to false unless it also holds; the neck
// switch then declares the cell's face data anew.
void GenerateWholeFaceMaterialControls(EffectBaseCell& cell,
                                       const std::shared_ptr<WholeFaceMaterialInfo>& material,
                                       const WholeFaceMaterialForm& form,
                                       std::function<bool()> cellReady = nullptr);

inline void GenerateWholeFaceMaterialControls(
    EffectBaseCell& cell, const std::shared_ptr<WholeFaceMaterialInfo>& material, uint32_t keys,
    std::function<bool()> cellReady = nullptr) {
  GenerateWholeFaceMaterialControls(cell, material, WholeFaceMaterialFormOf(keys),
                                    std::move(cellReady));
}

}  // namespace EffectEngine
