#pragma once
// The eye refiner that runs network 71 through the inference wrapper, so that it can run on
// a vendor accelerator. Each eye is cut out by fitting 11 of its points to an eye template,
// the second eye mirrored so that both crops show the same eye shape; both crops go to the
// network as one input of batch 2, and its 17 points per eye replace the eye rows of the
// landmarks or become the face's two eye point sets.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "face/detectors/refine/NpuRefineDetector.h"

namespace LVAI {

struct EyeSlot : NpuSlot {
  std::array<bool, 2> eyeWanted{{true, true}};
  std::array<Affine6f, 2> cropToFrame{};  // the second eye's inverts its mirrored similarity
  std::array<Image, 2> crops;             // size x size over batch elements 0 and 1
  std::array<PointMatrix, 2> eyePoints;   // 17 x 2 each, from the last finish
  const PointMatrix* unitTemplate = nullptr;
  const PointMatrix* firstTemplate = nullptr;
  const PointMatrix* secondTemplate = nullptr;
  std::string outputName;
};

class EyeNpuDetector : public NpuRefineDetector {
 public:
  static constexpr int32_t kModelId = 71;
  static constexpr int32_t kEyePointCount = 17;
  static constexpr int32_t kFitPointCount = 11;

  EyeNpuDetector();
  ~EyeNpuDetector() override;

  // Every face, or the faces of the eye-refine list, each through prepare, feed and finish
  // on its slot.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // Chooses the eyes, fits each to its template and warps both crops into the slot's input
  // buffer; a face whose landmarks hold no eye rows is skipped by every step.
  void prepareFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                   int32_t slot) override;
  // Reads both eyes' points into the landmarks or the two eye point sets.
  void finishFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                  int32_t slot) override;

  const std::string& outputName() const { return m_strOutput; }
  const PointMatrix& firstEyeTemplate() const { return m_firstTemplate; }
  const PointMatrix& secondEyeTemplate() const { return m_secondTemplate; }
  const PointMatrix& unitTemplate() const { return m_unitTemplate; }
  // Null for an index outside the lists or an empty slot.
  const EyeSlot* slot(int32_t i) const;

 protected:
  void SetOutputNames(LVNet::ModelKind kind) override;
  void BuildTemplates(int32_t side) override;
  // Empty for a network whose batch cannot hold both eyes.
  std::unique_ptr<NpuSlot> CreateRecord(LVNet::Engine& engine, int32_t i) override;

 private:
  std::string m_strOutput;
  PointMatrix m_firstTemplate;   // 11 x 2, in crop pixels
  PointMatrix m_secondTemplate;  // 11 x 2, the first mirrored, in crop pixels
  PointMatrix m_unitTemplate;    // 17 x 2, in crop units
};

}  // namespace LVAI
