// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Fullscreen/FullscreenKeyTable.h"

namespace vt {

// Maps one key event to one action without keeping any state, so the answer depends on the event's
// fields alone. Releases are settled first, which leaves the switch to deal with presses only.
FullscreenKeyAction fullscreenKeyAction(const FullscreenKeyEvent& event) {
    using K = FullscreenKey;
    using A = FullscreenKeyAction;
    if (!event.keyDown) {
        // Modifiers are not looked at on release, so a Z let go while command is held still ends
        // the zoom mode.
        if (event.key != K::z) return A::passOn;
        // X11 sends a release before every auto-repeated press: only the real release ends
        // the zoom mode.
        return event.autoRepeat ? A::swallow : A::zoomModeOff;
    }
    // Zoom keys accept either modifier, while up and E need command itself: control with E passes
    // on.
    const bool commandOrControl = event.command || event.control;
    switch (event.key) {
    case K::left: return A::previous;
    case K::right: return A::next;
    case K::up: return event.command ? A::close : A::passOn;
    case K::space:
    case K::escape: return A::close;
    case K::equal:
    case K::keypadPlus: return commandOrControl ? A::zoomIn : A::passOn;
    case K::minus:
    case K::keypadMinus: return commandOrControl ? A::zoomOut : A::passOn;
    case K::z:
        if (commandOrControl) return A::passOn;
        return event.autoRepeat ? A::swallow : A::zoomModeOn;
    case K::e: return event.command ? A::openEditor : A::passOn;
    case K::other: return A::passOn;
    }
    return A::passOn;
}

}  // namespace vt
