#pragma once
// The 2D face model every face-features record holds: the service layer makes it for the
// record (standard face, template loaded once) and reads it back under its own type.
// Registered at load; code that reads a record's model links this registration with it.

#include <memory>

#include "core/FaceFeaturesPrivate.h"
#include "service/face/ModelFace2D.h"

namespace ServiceEngine {

// Makes records built from now on hold a model of their own. Idempotent.
void RegisterRecordFaceModel();

// The record's model; null for a record made while this registration was not in place.
std::shared_ptr<ModelFace2D> RecordFaceModel(const LVCore::FaceModelHolder* holder);

}  // namespace ServiceEngine
