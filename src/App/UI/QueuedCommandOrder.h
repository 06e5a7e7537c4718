// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QApplication;
class QWidget;

namespace vt {

// A menu command reaches its handler through the main queue, and the handler asks then
// whether its window is the key one. A quit or a close that acts at once, in the same batch
// of input events as the command before it (Ctrl+R, then Ctrl+Q or the close button), would
// end the event loop or take the window away first, and the command would be lost. These act
// once the main queue has run what it holds now.

// Quits the application.
void quitAfterQueuedCommands(QApplication& application);
// Closes the window; when that ends the program, the quit counts as asked for now.
void closeAfterQueuedCommands(QWidget* window);
// The window's close button (the window manager's close request) closes it the same way.
void deferCloseButtonBehindQueuedCommands(QWidget* window);

// Runs `callback` as soon as the program is asked to quit, before the quit itself: from then
// on a later launch must not hand its paths to this process, which is going.
void onQuitRequested(std::function<void()> callback);

}  // namespace vt
