// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Manager/LibrarySyncStatus.h"

#include <string>

namespace vt {

// The platform's semantic colours a sync view may use.
enum class SyncTint { primary, secondary, accent, orange, green };

// How every sync view shows one status: a symbol name, its colour, a one-line title, an
// explanation and whether work is running. Computed each time a view draws, never stored.
struct SyncStatusPresentation {
    std::string symbol;
    SyncTint tint = SyncTint::secondary;
    std::string title;
    std::string detail;
    bool isBusy = false;

    explicit SyncStatusPresentation(const LibrarySyncStatus& status);

    // The colour of the title where a view shows it beside the symbol: quiet when nothing
    // asks for attention.
    static SyncTint titleTint(const LibrarySyncStatus& status);
    // "iCloud Sync: " and the detail.
    std::string tooltip() const;
};

}  // namespace vt
