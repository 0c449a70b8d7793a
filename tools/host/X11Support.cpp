/*
 * Drives the X server the way a user would: pointer moves, clicks and wheel notches through XTest,
 * screen captures through an external command, and an error handler that counts X errors instead
 * of ending the process. Each input call opens and closes a display connection of its own.
 */
#include "X11Support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::atomic<int> errorCount { 0 };

int forgivingErrorHandler (Display*, XErrorEvent* event)
{
    // Only the first error is printed; returning lets Xlib carry on.
    if (errorCount++ == 0)
        std::fprintf (stderr, "X error %d (request %d) ignored\n", (int) event->error_code, (int) event->request_code);
    return 0;
}
} // namespace

namespace X11Support
{
namespace
{
    // Opens the display, moves the pointer to the point and presses button `button` `presses`
    // times. False without a display or the XTest extension.
    bool pressButtonAt (int screenX, int screenY, unsigned int button, int presses, unsigned long releaseDelayMs)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;

        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        const bool ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;
        if (ok)
        {
            // Screen -1 means the current screen.
            XTestFakeMotionEvent (display, -1, screenX, screenY, CurrentTime);
            for (int i = 0; i < presses; ++i)
            {
                XTestFakeButtonEvent (display, button, True, CurrentTime);
                // The last argument is XTest's delay in milliseconds, so the button is held that
                // long before release: 50 for a click and 5 per wheel notch.
                XTestFakeButtonEvent (display, button, False, releaseDelayMs);
            }
            // XSync makes sure the events have reached the server before the connection closes.
            XSync (display, False);
        }

        XCloseDisplay (display);
        return ok;
    }
} // namespace

bool clickAt (int screenX, int screenY)
{
    return pressButtonAt (screenX, screenY, 1, 1, 50);
}

bool scrollAt (int screenX, int screenY, int notches)
{
    // By X convention, button 5 is the wheel turned down.
    return pressButtonAt (screenX, screenY, 5, notches, 5);
}

bool captureScreenArea (int x, int y, int width, int height, const char* pngPath)
{
    // The geometry reads width x height + x + y, for example 800x550+100+50. +repage drops the
    // crop offset from the PNG.
    const auto command = "import -window root -crop " + std::to_string (width) + "x" + std::to_string (height) + "+"
                         + std::to_string (x) + "+" + std::to_string (y) + " +repage '" + pngPath + "'";
    return std::system (command.c_str()) == 0;
}

void installForgivingErrorHandler()
{
    XSetErrorHandler (forgivingErrorHandler);
}

int forgivenErrors()
{
    return errorCount.load();
}
} // namespace X11Support
