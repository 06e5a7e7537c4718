// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/QuickWeb/QuickWebPublish.h"

#include <functional>

class QMessageBox;
class QWidget;

namespace vt {

// The desktop side of the quick web publish commands and the republisher: the system beep,
// the clipboard, and the ⌘J question and failures as sheets on the key window (else the main
// window, else application-modal).
namespace QtQuickWebPublishEnvironment {

QuickWebPublish::Environment make();
// Gives the shared commands and the shared republisher their desktop environment; once,
// on the main thread, after the application object exists.
void install();
// Shows the question; Return presses "Cancel". `window` null: application-modal.
QMessageBox* presentConfirmation(const QuickWebPublish::Confirmation& confirmation, QWidget* window,
                                 std::function<void(bool)> answer);
// Shows a failure with one "OK" button, as the question is shown.
QMessageBox* presentFailure(const QuickWebPublish::Alert& alert, QWidget* window);
// The key window, else the main window, else nothing.
QWidget* sheetHost();

}  // namespace QtQuickWebPublishEnvironment

}  // namespace vt
