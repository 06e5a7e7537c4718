// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Gives the library-sync applier the shared-folder people (who changed a document, and
// whether it was the user) and the activity list (what became of that person's edit), so
// that a shared edit that replaces or loses to the local one is named, reported and its
// losing develop kept in the history. A second call sets the same entries again.
void connectPeopleToLibrarySync();

}  // namespace vt
