// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/People/SharedFolderPeople.h"

#include "Cloud/Client/Container.h"
#include "Cloud/Client/Database.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Text/LocalizedStandardCompare.h"
#include "SharedFolders/Catalog/EntitledCloudContainer.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"
#include "VTLibraryKit/FolderShare/VTSharePerson.h"
#include "VTLibraryKit/VTSchema.h"

#include <algorithm>

namespace vt {

// Answers name questions from memory and fills that memory in the background. displayName returns
// a learned name, or the placeholder while lookUpZone queues runLookUp, which fetches the zone's
// share and hands it to learnNames, so a later call finds the name. resolveOwnIdentity fetches the
// user's own record name in the same way. One mutex guards the names, the in-flight zones and the
// own-name state, and it is not held during a fetch. Background tasks hold the object weakly, so
// an instance has to be owned by a shared_ptr.
SharedFolderPeople& SharedFolderPeople::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<SharedFolderPeople>> instance(make(Context{
        [] { return entitledCloudContainer(); },
        [] { return LibrarySyncManager::isSyncEnabled(); },
        [] { return SharedFolderParticipantService::shared().snapshot(); },
        nullptr,
    }));
    return **instance;
}

std::shared_ptr<SharedFolderPeople> SharedFolderPeople::make(Context context) {
    return std::make_shared<SharedFolderPeople>(std::move(context));
}

SharedFolderPeople::SharedFolderPeople(Context context) : context_(std::move(context)) {
    // Filled in once here, so the async calls below need no null check.
    if (!context_.work) context_.work = platform::DispatchQueue::global(platform::QoS::defaultQoS);
}

std::string SharedFolderPeople::displayName(const std::string& userRecordName, const std::string& zoneName) {
    if (!VTSchema::isSharedFolderZone(zoneName)) return someone;
    if (!userRecordName.empty()) {
        // The lock ends with this block, because lookUpZone takes the same non-recursive mutex and
        // would deadlock under it.
        std::lock_guard lock(lock_);
        if (auto zone = names_.find(zoneName); zone != names_.end())
            if (auto name = zone->second.find(userRecordName); name != zone->second.end()) return name->second;
    }
    // Also reached for an empty user name, and again on later calls when the share gave no name
    // for this person.
    lookUpZone(zoneName);
    return someone;
}

void SharedFolderPeople::learnNames(const cloud::Share& share, const std::string& zoneName) {
    // Collected before locking, so readers wait only for the merge.
    std::map<std::string, std::string> found;
    for (const auto& participant : share.participants) {
        VTSharePerson person(participant);
        if (!person.id.empty() && person.name) found[person.id] = *person.name;
    }
    // Returns before names_[zoneName] would create an empty entry.
    if (found.empty()) return;
    std::lock_guard lock(lock_);
    // Merged, not replaced: a new name overwrites the old one, and people no longer in the share
    // keep theirs until dropZone.
    auto& zone = names_[zoneName];
    for (auto& [id, name] : found) zone[id] = std::move(name);
}

void SharedFolderPeople::lookUpZone(const std::string& zoneName) {
    if (!VTSchema::isSharedFolderZone(zoneName)) return;
    if (!context_.isSyncEnabled || !context_.isSyncEnabled()) return;
    auto container = context_.container ? context_.container() : nullptr;
    if (!container) return;
    {
        std::lock_guard lock(lock_);
        // The insert is both check and mark, so two threads cannot both start a lookup. It follows
        // the early returns, which would otherwise leave a mark that no task clears.
        if (!inFlight_.insert(zoneName).second) return;
    }
    std::weak_ptr<SharedFolderPeople> weak = weak_from_this();
    context_.work->async([weak, zoneName, container] {
        if (auto self = weak.lock()) self->runLookUp(zoneName, container);
    });
}

void SharedFolderPeople::runLookUp(const std::string& zoneName, const std::shared_ptr<cloud::Container>& container) {
    namespace Core = VTFolderShareCore;
    bool learned = false;
    // As the owner first: the zone lives in the private database.
    if (auto share = Core::fetchZoneShareBlocking(Core::zoneID(zoneName), *container->privateCloudDatabase());
        share && *share) {
        learnNames(**share, zoneName);
        learned = true;
    }
    if (!learned) {
        // As a participant: the zone is in the shared database under its owner's name.
        std::vector<SharedFolderEntry> entries;
        if (context_.snapshot)
            if (auto snapshot = context_.snapshot())
                for (const auto& entry : snapshot->entries()) entries.push_back(*entry);
        // Should several entries carry this zone name, the search below takes the first by display
        // name.
        sortSharedFolderEntriesByDisplayName(entries);
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const SharedFolderEntry& e) { return e.zoneName == zoneName; });
        if (entry != entries.end()) {
            auto share = Core::fetchZoneShareBlocking(cloud::ZoneID(entry->zoneName, entry->ownerName),
                                                      *container->sharedCloudDatabase());
            if (share && *share) learnNames(**share, zoneName);
        }
    }
    // The mark goes whether or not a name was learned, so a later displayName can try again.
    std::lock_guard lock(lock_);
    inFlight_.erase(zoneName);
}

void SharedFolderPeople::resolveOwnIdentity() {
    auto container = context_.container ? context_.container() : nullptr;
    if (!container) return;
    {
        std::lock_guard lock(lock_);
        // A failed fetch leaves the name empty and clears the flag, so a later call tries again.
        if (resolvingOwnIdentity_ || ownRecordName_) return;
        resolvingOwnIdentity_ = true;
    }
    std::weak_ptr<SharedFolderPeople> weak = weak_from_this();
    context_.work->async([weak, container] {
        // Fetched before the weak pointer is locked, so a slow answer does not keep the object
        // alive.
        auto id = container->userRecordID();
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->lock_);
        if (id)
            self->ownRecordName_ = id->recordName;
        else
            self->ownRecordName_.reset();
        self->resolvingOwnIdentity_ = false;
    });
}

void SharedFolderPeople::dropZone(const std::string& zoneName) {
    std::lock_guard lock(lock_);
    names_.erase(zoneName);
    inFlight_.erase(zoneName);
}

std::optional<std::string> SharedFolderPeople::ownRecordName() const {
    std::lock_guard lock(lock_);
    return ownRecordName_;
}

bool SharedFolderPeople::isLookingUp(const std::string& zoneName) const {
    std::lock_guard lock(lock_);
    return inFlight_.count(zoneName) > 0;
}

void sortSharedFolderEntriesByDisplayName(std::vector<SharedFolderEntry>& entries) {
    // Entries whose names compare equal end up in no particular order, since std::sort is not
    // stable.
    std::sort(entries.begin(), entries.end(), [](const SharedFolderEntry& a, const SharedFolderEntry& b) {
        return platform::localizedStandardCompare(a.displayName, b.displayName) < 0;
    });
}

}  // namespace vt
