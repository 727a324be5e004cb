/*
 * Anchors the interface's vtable here through its out-of-line virtual destructor.
 */
#include "render/fusion/PrismoraPreviewFusionImpl.h"

namespace Lucernova {

PrismoraPreviewFusionImpl::~PrismoraPreviewFusionImpl() = default;

}  // namespace Lucernova
