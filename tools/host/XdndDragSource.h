#pragma once

#include <string>
#include <vector>

// A file drag from outside the process, as a desktop file manager makes one: the XDND protocol
// spoken from a connection of its own to the X server, so the receiving toolkit sees an ordinary
// drop. Kept apart from JUCE code because of Xlib's macros.
namespace XdndDragSource
{
// Moves the pointer to the screen position (XTEST) and drops the files there on the deepest
// window that declares itself XDND-aware: a plug-in's own window embedded in the host's. Serves
// the file list when the target asks for it. Blocks until the target has finished or the time is
// up; the receiving process must keep its event loop running meanwhile (call this from another
// thread). True when the target accepted the drop and reported it finished.
bool dropFiles (int screenX, int screenY, const std::vector<std::string>& paths, int timeoutMs);
} // namespace XdndDragSource
