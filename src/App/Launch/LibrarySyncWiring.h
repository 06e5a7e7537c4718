// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::launch {

// Gives library sync the services above it that it calls (the published-gallery mirror, the
// originals exchange, the shared-folder people and activity list) and hands it the folders
// the browser lists. The sync manager starts after it.
void connectLibrarySync();

}  // namespace vt::launch
