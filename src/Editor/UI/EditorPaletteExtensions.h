// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Gives every editor window built from now on its palette binding (colour wheels, HSL curves
// and toolbox following the key window), stepping to the previous or next image, and the
// plug-in labels of the film engine. Installed once at start; further calls do nothing.
void installEditorPaletteExtensions();

}  // namespace vt
