// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Share.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "SharedFolders/Catalog/SharedFolderEntry.h"
#include "SharedFolders/Participant/SharedFolderSnapshot.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt {

namespace cloud {
class Container;
}

// People's names in shared-folder zones, learned from each zone's share and kept in memory
// per zone. A name not learned yet reads "Someone" and starts one background lookup of the
// zone's share (one per zone at a time). Also fetches, once, the current user's own user
// record name so that callers can tell the user's own changes apart.
class SharedFolderPeople : public std::enable_shared_from_this<SharedFolderPeople> {
public:
    static constexpr const char* someone = "Someone";

    struct Context {
        // The entitled container; null: none (nothing is looked up).
        std::function<std::shared_ptr<cloud::Container>()> container;
        // Library sync is switched on.
        std::function<bool()> isSyncEnabled;
        // The participant catalogue's folders (the zones shared with the user).
        std::function<SharedFolderSnapshotPtr()> snapshot;
        // Where lookups run; null: the default global queue.
        platform::QueuePtr work;
    };

    static SharedFolderPeople& shared();
    static std::shared_ptr<SharedFolderPeople> make(Context context);
    explicit SharedFolderPeople(Context context);

    // The person's name in the zone, else "Someone". Never waits for the network. Any thread.
    std::string displayName(const std::string& userRecordName, const std::string& zoneName);
    // Records the share's participants' names for the zone. Any thread.
    void learnNames(const cloud::Share& share, const std::string& zoneName);
    // Starts one background lookup of the zone's share, unless one is running. Any thread.
    void lookUpZone(const std::string& zoneName);
    // Starts fetching the user's own record name once. Any thread.
    void resolveOwnIdentity();
    // Forgets a zone that is gone or was left. Any thread.
    void dropZone(const std::string& zoneName);

    std::optional<std::string> ownRecordName() const;
    bool isLookingUp(const std::string& zoneName) const;

private:
    void runLookUp(const std::string& zoneName, const std::shared_ptr<cloud::Container>& container);

    Context context_;
    mutable std::mutex lock_;
    std::map<std::string, std::map<std::string, std::string>> names_;
    std::set<std::string> inFlight_;
    std::optional<std::string> ownRecordName_;
    bool resolvingOwnIdentity_ = false;
};

// Ascending by display name in the file browser's order (case-insensitive, numbers by value).
void sortSharedFolderEntriesByDisplayName(std::vector<SharedFolderEntry>& entries);

}  // namespace vt
