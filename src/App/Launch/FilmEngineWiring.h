// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::launch {

// The in-process OpenFX host as the film engine of every develop (previews, thumbnails,
// saved copies) and as the live instances the edit views begin and destroy. Called once at
// start-up, before any develop runs.
void installFilmEngineHost();

}  // namespace vt::launch
