// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/ExternalEditorHandOff.h"

#include "Browser/Window/WindowTrace.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Security/SecurityScopedBookmark.h"
#include "Platform/Workspace/Workspace.h"

namespace vt {

// Opens the image through the desktop's workspace under its standardized path, holding
// security-scoped access around the call and tracing a failure.
void ExternalEditorHandOff::open(const std::filesystem::path& image) {
    const std::filesystem::path file = platform::standardizedPath(image);
    const bool accessing = platform::SecurityScopedBookmark::startAccessing(file);
    const Status opened = platform::Workspace::openFile(file);
    if (!opened) {
        window_trace::line("Error opening in Photoshop: " + opened.error().message);
        window_trace::line("Attempted to open: " + file.string());
    }
    // Stops only an access that was really started, and after the error lines, so start and stop
    // stay paired.
    if (accessing) platform::SecurityScopedBookmark::stopAccessing(file);
}

}  // namespace vt
