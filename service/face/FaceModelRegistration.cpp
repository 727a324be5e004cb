/*
 * Hands the core a factory for ModelFace2D objects at load and casts a record's model back to that
 * type.
 */
#include "service/face/FaceModelRegistration.h"

namespace ServiceEngine {

namespace {

std::shared_ptr<void> MakeRecordFaceModel() {
  auto model = std::make_shared<ModelFace2D>(false);
  model->LoadTemplate();
  return model;
}

const bool kRegisteredAtLoad = (RegisterRecordFaceModel(), true);

}  // namespace

void RegisterRecordFaceModel() { LVCore::SetFaceModelFactory(&MakeRecordFaceModel); }

std::shared_ptr<ModelFace2D> RecordFaceModel(const LVCore::FaceModelHolder* holder) {
  // The model is held as a void pointer; the factory address is what shows that the cast below
  // fits.
  if (holder == nullptr || holder->madeBy != &MakeRecordFaceModel) return nullptr;
  return std::static_pointer_cast<ModelFace2D>(holder->model);
}

}  // namespace ServiceEngine
