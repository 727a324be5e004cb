#include "face/detectors/attribute/FrEncoder.h"

namespace LVAI {

FrEncoder::FrEncoder() : m_cropSize{112, 112}, m_alignTemplate(5, 2) {
  m_alignTemplate << 38.2946f, 51.6963f,  //
      73.5318f, 51.5014f,                 //
      56.0252f, 71.7366f,                 //
      41.5493f, 92.3655f,                 //
      70.7299f, 92.2041f;
}

FrEncoder::~FrEncoder() = default;

int FrEncoder::init(const OptionsInternal&, const ModelRegistry&) { return 0; }

// No crop is cut yet: faces pass through unchanged.
void FrEncoder::detect(const Image&, FaceFeaturesInternal&, const OptionsInternal&) {}

void FrEncoder::detectFace(const Image&, FaceInternal&, const OptionsInternal&) {}

}  // namespace LVAI
