// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SyncStatusPresentation.h"

namespace vt {

namespace {
// From this many photos on, the detail tells the user that uploads survive a restart.
constexpr std::int64_t longUploadThreshold = 200;
}  // namespace

// Turns a sync status into the texts, symbol and colour that a view shows. The constructor picks
// one case by kind and fills the fields; tooltip() later builds on the detail it left. The switch
// has no default, so a kind without a case would keep the header's values: empty texts, a
// secondary tint and not busy.
SyncStatusPresentation::SyncStatusPresentation(const LibrarySyncStatus& status) {
    using Kind = LibrarySyncStatus::Kind;
    switch (status.kind) {
    case Kind::scanning:
        symbol = "icloud";
        tint = SyncTint::secondary;
        title = "Scanning " + status.text;
        detail = "Comparing \u201c" + status.text + "\u201d with the local library database.";
        isBusy = true;
        break;
    // The braces give count a scope of its own; without them the later case labels would jump past
    // its initialisation, which does not compile.
    case Kind::uploading: {
        const std::string count = std::to_string(status.pending);
        symbol = "icloud.and.arrow.up";
        tint = SyncTint::accent;
        title = count + " left";
        detail = count + " photos to upload.";
        // The bound is inclusive: 199 pending photos give the short sentence only, 200 add the
        // long one.
        if (status.pending >= longUploadThreshold)
            detail += std::string(" Large batches take a while \u2014 keep working; ") +
                      "uploads run in the background and pick up where they left off " + "after a restart.";
        isBusy = true;
        break;
    }
    case Kind::error:
        symbol = "exclamationmark.icloud";
        tint = SyncTint::orange;
        title = "Sync error";
        detail = status.text;
        break;
    case Kind::disabled:
        symbol = "icloud.slash";
        tint = SyncTint::secondary;
        title = "Sync off";
        detail = "Cloud Sync is off. Browsed folders stay on this computer; turn it on in Settings.";
        break;
    case Kind::paused:
        symbol = "pause.circle";
        tint = SyncTint::secondary;
        title = "Paused";
        detail = "Uploads are paused. Folders are still scanned into the local database, nothing goes on the network.";
        break;
    case Kind::idle:
        symbol = "checkmark.icloud";
        tint = SyncTint::green;
        title = "Synced";
        detail = "Nothing left to upload.";
        break;
    }
}

SyncTint SyncStatusPresentation::titleTint(const LibrarySyncStatus& status) {
    using Kind = LibrarySyncStatus::Kind;
    // Idle is quiet here although its symbol is green, while paused keeps a primary title beside a
    // secondary symbol.
    return status.kind == Kind::idle || status.kind == Kind::disabled ? SyncTint::secondary : SyncTint::primary;
}

std::string SyncStatusPresentation::tooltip() const { return "Cloud Sync: " + detail; }

}  // namespace vt
