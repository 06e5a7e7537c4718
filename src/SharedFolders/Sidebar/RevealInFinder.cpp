// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Sidebar/RevealInFinder.h"

#include "Platform/Workspace/Workspace.h"

namespace vt {

// Hands the file viewer a list of one path and drops the result, so callers get no sign of whether
// it worked.
void revealInFinder(const std::filesystem::path& url) { (void)platform::Workspace::activateFileViewerSelecting({url}); }

}  // namespace vt
