// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/Rect.h"

#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

// A window's frame kept between runs under its autosave name. The user default
// "NSWindow Frame <name>" holds "x y w h sx sy sw sh ": the window's frame and the frame of
// the screen it was on, in whole points with the origin at the bottom left.
struct SavedWindowFrame {
    Rect frame;
    std::optional<Rect> screenFrame;  // absent in a value that carries only the window's frame
};

std::string windowFrameDefaultsKey(std::string_view autosaveName);
std::string windowFrameText(const Rect& frame, const Rect& screenFrame);
// Nothing for text that does not start with four numbers or gives an empty size.
std::optional<SavedWindowFrame> parseWindowFrameText(std::string_view text);

// Nothing when the name is empty or no usable frame is stored under it.
std::optional<SavedWindowFrame> savedWindowFrame(const UserDefaults& defaults, std::string_view autosaveName);
// Does nothing for an empty name.
void saveWindowFrame(UserDefaults& defaults, std::string_view autosaveName, const Rect& frame,
                     const Rect& screenFrame);

}  // namespace vt::platform
