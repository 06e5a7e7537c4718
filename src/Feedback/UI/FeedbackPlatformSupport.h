// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Gives the feedback code what only the windowing side knows: the main screen and the
// keyboard layout for the report context, Qt's reader for BMP and ICO attachments, and the
// question before a crash report is sent.
// Called once at start, on the main thread, after the QApplication exists.
void installFeedbackPlatformSupport();

}  // namespace vt
