// Test helper: gives the keyboard focus to the first mapped top-level
// window of the X display and sends it a press and a release of one key
// (a keysym name such as F12), as synthetic events; with --close, asks
// that window to close as a window manager's close button does.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string_view>

namespace {

Window first_mapped(Display* display) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &n) == 0) return 0;
    for (unsigned int i = 0; i < n && found == 0; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

void send(Display* display, Window window, KeyCode code, bool press) {
    XKeyEvent e{};
    e.type = press ? KeyPress : KeyRelease;
    e.display = display;
    e.window = window;
    e.root = DefaultRootWindow(display);
    e.subwindow = 0;
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = code;
    XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
}

// The window manager's request to close: WM_DELETE_WINDOW over WM_PROTOCOLS.
void ask_to_close(Display* display, Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &e);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xkey KEYSYM | --close\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xkey: no display\n");
        return 1;
    }
    const bool close = std::string_view(argv[1]) == "--close";
    const KeySym sym = close ? NoSymbol : XStringToKeysym(argv[1]);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!close && code == 0) {
        std::fprintf(stderr, "xkey: no key %s\n", argv[1]);
        return 1;
    }
    const Window window = first_mapped(display);
    if (window == 0) {
        std::fprintf(stderr, "xkey: no window\n");
        return 1;
    }
    if (close) {
        ask_to_close(display, window);
    } else {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        send(display, window, code, true);
        send(display, window, code, false);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
