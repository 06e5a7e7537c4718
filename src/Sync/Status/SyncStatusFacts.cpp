// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SyncStatusFacts.h"

#include "Platform/Text/RelativeTimeText.h"

namespace vt {

// Turns the sync manager's values into the popover's rows and button states. The account text
// comes first: an absent status means the answer is still awaited, which differs from 0, an answer
// that settled nothing. An available account shows its store description, or "Available" when that
// is empty. make() builds everything afresh from its inputs and keeps nothing between calls.
std::string SyncStatusFacts::accountText(std::optional<int> account, const std::string& store,
                                         const std::string& signInAdvice) {
    if (!account) return "Checking\u2026";
    switch (*account) {
    case 0: return "Could not be determined";
    case 1: return store.empty() ? "Available" : store;
    case 2: return "Restricted (parental controls or a device profile)";
    case 3: return "Not signed in \u2014 " + signInAdvice;
    case 4: return "Temporarily unavailable \u2014 the cloud store cannot be reached";
    default: return "Unknown";
    }
}

std::string SyncStatusFacts::folderCountText(std::int64_t count) {
    return std::to_string(count) + " folder" + (count == 1 ? "" : "s");
}

SyncStatusFacts SyncStatusFacts::make(const Inputs& in) {
    SyncStatusFacts facts;
    facts.rows.push_back({"Account", accountText(in.account, in.store, in.signInAdvice)});
    std::string lastSync;
    // A known date wins even when sync is off; without one, the dash marks sync as off.
    if (in.lastSyncDate)
        lastSync = platform::shortRelativeTime(*in.lastSyncDate, in.now);
    else
        lastSync = in.isEnabled ? "Not yet in this session" : "\u2014";
    facts.rows.push_back({"Last sync", lastSync});
    // The third value sets isWarning, which the other rows leave false.
    if (in.lastError) facts.rows.push_back({"Last error", *in.lastError, true});
    if (in.excludedFolderCount > 0)
        facts.rows.push_back({"Excluded", folderCountText(std::int64_t(in.excludedFolderCount))});

    facts.showsSyncButtons = in.isEnabled;
    facts.pauseResumeTitle = in.isPaused ? "Resume Uploads" : "Pause Uploads";
    // Depends on the pause alone; whether the button appears is decided by showsSyncButtons.
    facts.checkNowEnabled = !in.isPaused;
    facts.settingsLinkTitle = in.isEnabled ? "Sync Settings\u2026" : "Turn On in Settings\u2026";
    return facts;
}

}  // namespace vt
