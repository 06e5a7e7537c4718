// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Gives every editor window built from now on its LUT, presets and plug-in menus, the
// plug-in parameter panel, Save Alias, Cancel, sidecar drops and the scope. Once, at start.
void installEditorWindowMenus();

}  // namespace vt
