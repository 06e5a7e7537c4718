// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "Platform/Observable/Published.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt {

// One request from another participant for a photo's original, as the activity tab lists it.
struct OriginalRequestRow {
    std::string id;  // the request's record name
    UUID assetID;
    std::string fileName;
    std::optional<std::string> requesterName;
    std::string folderName;
    bool operator==(const OriginalRequestRow&) const = default;
};

// The originals inbox and exchange as the activity tab sees them. The originals exchange
// installs its own at start-up, after the tab may have been made; without one the tab has no
// requested-originals section.
class OriginalRequestSource {
public:
    virtual ~OriginalRequestSource() = default;

    // Newest first; published on the main thread.
    platform::Published<std::vector<OriginalRequestRow>> pending;
    // Assets whose approval is being carried out.
    platform::Published<std::set<UUID>> busyAssetIDs;

    virtual void approve(const std::vector<OriginalRequestRow>& requests) = 0;
    virtual void deny(const OriginalRequestRow& request) = 0;

    // These three on the main thread. Views made before the install follow it through installed().
    static std::shared_ptr<OriginalRequestSource> shared();
    static void install(std::shared_ptr<OriginalRequestSource> source);
    // The installed source, observable.
    static platform::Published<std::shared_ptr<OriginalRequestSource>>& installed();
};

}  // namespace vt
