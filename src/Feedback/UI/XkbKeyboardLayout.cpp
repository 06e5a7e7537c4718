// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/XkbKeyboardLayout.h"

#include "Feedback/KeyboardLayoutName.h"

// Xlib's macros (None, Bool, Status) clash with other headers: it comes last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vt {

// Reads the layout names from a property on the root window and picks one by the active group,
// over a display connection of its own that it closes again.
std::optional<std::string> xkbKeyboardLayout() {
    int error = 0;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    Display* display = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &error);
    if (!display) return std::nullopt;
    std::optional<std::string> layout;
    XkbStateRec state{};
    // True means look up only: if no client ever created the atom, the result is 0 and the
    // property isn't read.
    const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (names != 0 && XkbGetState(display, XkbUseCoreKbd, &state) == 0) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so at most 4096 bytes are read. Format 8 makes count a
        // number of bytes, and passing it on keeps NUL bytes inside the value from cutting it
        // short.
        if (XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024, False, XA_STRING, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 8)
            layout = keyboardLayoutName(std::string_view(reinterpret_cast<const char*>(data), count), state.group);
        if (data) XFree(data);
    }
    XCloseDisplay(display);
    return layout;
}

}  // namespace vt
