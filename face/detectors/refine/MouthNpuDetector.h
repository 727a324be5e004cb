#pragma once
// The mouth refiner that runs network 70 through the inference wrapper, so that it can run
// on a vendor accelerator. Each face's 28 lip points are fitted to the mouth template, the
// mouth crop is warped straight into the slot's input buffer, and the two outputs give the
// face's mouth mask (with its crop-to-frame matrix) and 28 refined lip points, written into
// the landmarks or kept beside them as the face's mouth points.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "face/detectors/refine/NpuRefineDetector.h"

namespace LVAI {

struct MouthSlot : NpuSlot {
  bool maskWanted = true;
  Affine6f frameToCrop{};  // shifted for pixel centres; the warp uses it
  Affine6f cropToFrame{};
  Image crop;  // size x size over inputBuffer's memory
  const PointMatrix* unitTemplate = nullptr;
  const PointMatrix* pixelTemplate = nullptr;
  std::string pointsOutputName;
  std::string maskOutputName;
};

class MouthNpuDetector : public NpuRefineDetector {
 public:
  static constexpr int32_t kModelId = 70;
  static constexpr int32_t kMouthPointCount = 28;

  MouthNpuDetector();
  ~MouthNpuDetector() override;

  // Every face, or the faces of the mouth-mask list (every face's mask is emptied first),
  // each through prepare, feed and finish on its slot.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // Fits the face's lip points and warps its mouth crop into the slot's input buffer; a
  // face whose landmarks hold no lip points logs "error pipline" and is skipped by the
  // later steps too.
  void prepareFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                   int32_t slot) override;
  // Reads the slot's outputs into the face's mouth mask and lip points.
  void finishFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                  int32_t slot) override;

  const std::string& pointsOutputName() const { return m_strPointsOutput; }
  const std::string& maskOutputName() const { return m_strMaskOutput; }
  const PointMatrix& pixelTemplate() const { return m_pixelTemplate; }
  const PointMatrix& unitTemplate() const { return m_unitTemplate; }
  // Null for an index outside the lists or an empty slot.
  const MouthSlot* slot(int32_t i) const;

  // The 142-scheme rows of the 28 lip points, in the network's order: point k is the row
  // the face conversion fills from 130-point row 86 + k.
  static const std::array<int32_t, kMouthPointCount>& MouthRows();

 protected:
  void SetOutputNames(LVNet::ModelKind kind) override;
  void BuildTemplates(int32_t side) override;
  std::unique_ptr<NpuSlot> CreateRecord(LVNet::Engine& engine, int32_t i) override;

 private:
  std::string m_strPointsOutput;
  std::string m_strMaskOutput;
  PointMatrix m_pixelTemplate;  // 28 x 2, in crop pixels
  PointMatrix m_unitTemplate;   // 28 x 2, in crop units
};

}  // namespace LVAI
