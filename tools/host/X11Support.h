#pragma once

// Direct X server calls for the console host, kept apart so Xlib's macros stay out of JUCE code.
namespace X11Support
{
// Clicks the left mouse button at a screen position through the XTEST extension.
bool clickAt (int screenX, int screenY);

// Turns the mouse wheel towards the user (scrolls down) by `notches` at a screen position.
bool scrollAt (int screenX, int screenY, int notches);

// Captures a screen area to a PNG file with ImageMagick's import.
bool captureScreenArea (int x, int y, int width, int height, const char* pngPath);

// X errors about windows that another toolkit copy has already destroyed are expected while
// plug-in editors come and go; Xlib's default handler would end the process. They are counted.
void installForgivingErrorHandler();
int forgivenErrors();
} // namespace X11Support
