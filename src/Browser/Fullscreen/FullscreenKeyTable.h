// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// The keys the full-screen image view reacts to, by their place on the keyboard.
enum class FullscreenKey { left, right, up, space, escape, equal, keypadPlus, minus, keypadMinus, z, e, other };

struct FullscreenKeyEvent {
    FullscreenKey key = FullscreenKey::other;
    bool keyDown = true;
    bool command = false;  // ⌘ (Ctrl on Linux)
    bool control = false;  // ⌃ (Meta on Linux)
    bool autoRepeat = false;
};

enum class FullscreenKeyAction {
    passOn,       // the event goes on to the application
    swallow,      // consumed without action
    previous,
    next,
    close,
    zoomIn,
    zoomOut,
    zoomModeOn,
    zoomModeOff,
    openEditor,
};

// What a key event does while the full-screen view holds its window. Arrows act on every
// auto-repeat; a held Z arms the zoom mode once. Command-Z and Control-Z pass on so that
// undo stays available.
FullscreenKeyAction fullscreenKeyAction(const FullscreenKeyEvent& event);

}  // namespace vt
