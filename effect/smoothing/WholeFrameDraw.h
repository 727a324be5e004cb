#pragma once
// The last draw of a whole-frame cell: its final filter writes the result over the whole
// frame. With framebuffer fetch the filter draws in place into the front buffer; without it
// the filter reads the front texture (source slot 0), draws into the back buffer, and the
// pair is swapped. Nothing is drawn, and nothing swapped, when the filter cannot render (no
// program, no canvas, a missing texture such as an invalid front), so the back buffer's old
// pixels never become the frame.

namespace ServiceEngine {
class GLBaseFilter;
class GLDoubleBuffer;
}  // namespace ServiceEngine

namespace EffectEngine {

// The caller has set the filter's canvas (the frame size) and its other inputs. Sets the
// filter's external-target flag. True when the filter drew.
bool DrawWholeFrame(ServiceEngine::GLBaseFilter& filter, ServiceEngine::GLDoubleBuffer& frame);

}  // namespace EffectEngine
