/*
 * Plays the source side of an XDND drag from a private X connection. A hidden 1x1 window owns
 * XdndSelection and identifies the source in every message. dropFiles moves the pointer, finds the
 * deepest XDND-aware window under it and sends Enter and Position. It drops after the first
 * Status, answers selection requests with a text/uri-list of file URIs, and waits for Finished or
 * the deadline. The helpers build client messages, serve the selection and percent-encode paths.
 */
#include "XdndDragSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace
{
// The highest protocol version spoken; a target's advertised version is capped to it.
constexpr long highestVersion = 5;

struct Atoms
{
    explicit Atoms (Display* d)
        : aware (XInternAtom (d, "XdndAware", False)),
          enter (XInternAtom (d, "XdndEnter", False)),
          position (XInternAtom (d, "XdndPosition", False)),
          status (XInternAtom (d, "XdndStatus", False)),
          drop (XInternAtom (d, "XdndDrop", False)),
          finished (XInternAtom (d, "XdndFinished", False)),
          selection (XInternAtom (d, "XdndSelection", False)),
          actionCopy (XInternAtom (d, "XdndActionCopy", False)),
          uriList (XInternAtom (d, "text/uri-list", False))
    {
    }

    Atom aware, enter, position, status, drop, finished, selection, actionCopy, uriList;
};

long dndVersionOf (Display* d, Window w, Atom aware)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    // Stays -1 when the window lacks XdndAware or the property is not a single 32-bit value, which
    // holds the highest version the window supports.
    long version = -1;
    if (XGetWindowProperty (d, w, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32 && count == 1)
        version = *reinterpret_cast<long*> (data);

    if (data != nullptr)
        XFree (data);
    return version;
}

// The deepest XDND-aware window under the pointer: JUCE's host window and the plug-in window
// embedded in it both declare themselves, and only the plug-in's knows the editor.
Window findTarget (Display* d, Atom aware, long& version)
{
    Window target = None, w = DefaultRootWindow (d);
    for (;;)
    {
        Window rootReturn = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        // Each step asks for the child of the current window that holds the pointer, so the walk
        // descends until no child contains it. A deeper aware window overrides a shallower one.
        if (! XQueryPointer (d, w, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) || child == None)
            break;

        const long v = dndVersionOf (d, child, aware);
        // Windows that advertise versions below 3 are skipped.
        if (v >= 3)
        {
            target = child;
            version = v < highestVersion ? v : highestVersion;
        }
        w = child;
    }
    return target;
}

void sendMessage (Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = d;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // With no event mask, the event goes to the client that created the target window.
    XSendEvent (d, target, False, NoEventMask, &event);
    XFlush (d);
}

// Hands the file list to whoever asks for the drag's selection.
void answerSelectionRequest (Display* d, const XSelectionRequestEvent& request, const Atoms& atoms, const std::string& uris)
{
    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // A reply property of None tells the requestor that the conversion failed. Only text/uri-list
    // with a property to write into is served.
    reply.xselection.property = None;

    if (request.target == atoms.uriList && request.property != None)
    {
        // Format 8 stores the list as bytes, whole, replacing whatever the property held.
        XChangeProperty (d, request.requestor, request.property, atoms.uriList, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (uris.data()), (int) uris.size());
        reply.xselection.property = request.property;
    }

    XSendEvent (d, request.requestor, False, NoEventMask, &reply);
    XFlush (d);
}

std::string percentEncoded (const std::string& path)
{
    std::string out;
    for (const unsigned char c : path)
    {
        // Unreserved characters and slashes pass through, and other bytes become %XX: "/a b"
        // becomes "/a%20b". Each byte of a multi-byte UTF-8 character is escaped on its own.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_'
            || c == '.' || c == '~')
        {
            out += (char) c;
        }
        else
        {
            char escaped[4];
            std::snprintf (escaped, sizeof (escaped), "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}
} // namespace

namespace XdndDragSource
{
bool dropFiles (int screenX, int screenY, const std::vector<std::string>& paths, int timeoutMs)
{
    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return false;

    const Atoms atoms (d);
    const Window root = DefaultRootWindow (d);
    const Window source = XCreateSimpleWindow (d, root, 0, 0, 1, 1, 0, 0, 0);

    std::string uris;
    for (const auto& path : paths)
        uris += "file://" + percentEncoded (path) + "\r\n";

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Without XTest the pointer stays where it is, and the target is searched for there.
    if (XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor))
        XTestFakeMotionEvent (d, -1, screenX, screenY, CurrentTime);
    XSync (d, False);

    long version = 0;
    const Window target = findTarget (d, atoms.aware, version);
    bool accepted = false, finished = false;

    if (target != None)
    {
        // Owning XdndSelection lets the target fetch the data, which arrives as SelectionRequest
        // events for the source window.
        XSetSelectionOwner (d, atoms.selection, source, CurrentTime);

        // x goes in the high 16 bits and y in the low: (300, 200) packs to 300 * 65536 + 200 =
        // 19661000.
        const long packedPosition = ((long) screenX << 16) | (long) (screenY & 0xffff);
        // The version sits in the top byte of l[1]. Its bit 0 is clear, which says the types are
        // listed inline, here just text/uri-list in l[2].
        sendMessage (d, target, atoms.enter, (long) source, version << 24, (long) atoms.uriList, None, None);
        sendMessage (d, target, atoms.position, (long) source, 0, packedPosition, CurrentTime, (long) atoms.actionCopy);

        bool dropped = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! finished && std::chrono::steady_clock::now() < deadline)
        {
            // Polling with a short sleep, rather than blocking in XNextEvent, keeps the deadline
            // checked while nothing arrives.
            if (XPending (d) == 0)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
                continue;
            }

            XEvent event;
            XNextEvent (d, &event);

            if (event.type == SelectionRequest)
            {
                answerSelectionRequest (d, event.xselectionrequest, atoms, uris);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == atoms.status)
            {
                // Bit 0 of l[1] is the target's accept flag; each later Status updates it.
                accepted = (event.xclient.data.l[1] & 1) != 0;
                // Drop once the target has said whether it takes it; a refusal still ends the drag.
                if (! dropped)
                {
                    sendMessage (d, target, atoms.drop, (long) source, 0, CurrentTime, 0, 0);
                    dropped = true;
                }
            }
            else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished)
            {
                finished = true;
            }
        }
    }
    else
    {
        std::fprintf (stderr, "no XDND-aware window at %d, %d\n", screenX, screenY);
    }

    XDestroyWindow (d, source);
    XCloseDisplay (d);
    // A timeout, a refusal or a missing Finished all yield false.
    return accepted && finished;
}
} // namespace XdndDragSource
