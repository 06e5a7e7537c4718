// SPDX-License-Identifier: GPL-3.0-or-later
// Inviting a person to a folder's share by e-mail address or phone number.
#include "Cloud/Client/Container.h"
#include "Cloud/Client/Database.h"
#include "SharedFolders/Owner/FolderShareService.h"

#include <algorithm>

namespace vt {

namespace Core = VTFolderShareCore;

namespace {

// Adds one person to the share of a folder, or changes the permission of someone already in it.
// The address is trimmed first and then looked up as an e-mail address or phone number. The share
// is loaded through existingShareBlocking only after that, so an unknown address fails before any
// repair of the share can start. The change is made on a copy of the share, and what the save
// returns is handed to learnNames and to the caller.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but whitespace ends here. Past it a last character is sure to exist: "  a b
    // " gives first 2 and last 4, so 4 - 2 + 1 = 3 characters, "a b".
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

FolderShareResult<cloud::Share> FolderShareService::addParticipantBlocking(const std::string& address,
                                                                           std::int64_t permission, const URL& folder) {
    using Permission = cloud::ShareParticipant::Permission;
    // Compared as plain integers before the cast further down, so the enum only receives one of
    // these two values.
    if (permission != static_cast<std::int64_t>(Permission::readOnly) &&
        permission != static_cast<std::int64_t>(Permission::readWrite))
        return FolderShareFailure(cloud::CloudError(cloud::ErrorCode::invalidArguments, "no such permission"));
    auto db = database();
    auto container = db ? db->container() : nullptr;
    if (!container) return FolderShareFailure(FolderShareError::syncUnavailable());
    const std::string who = trimmed(address);
    if (who.empty()) return FolderShareFailure(cloud::CloudError(cloud::ErrorCode::invalidArguments, "no address"));

    auto identity = who.find('@') != std::string::npos ? container->userIdentityBlocking(who)
                                                       : container->userIdentityByPhoneNumberBlocking(who);
    if (!identity) return FolderShareFailure(identity.error());
    auto share = existingShareBlocking(folder);
    if (!share) return share.error();

    cloud::ShareParticipant person;
    person.userIdentity = std::move(*identity);
    person.role = cloud::ShareParticipant::Role::privateUser;
    person.permission = static_cast<Permission>(permission);
    person.acceptanceStatus = cloud::ShareParticipant::AcceptanceStatus::pending;
    // People are matched by this ID and not by the typed address, so the same person is found
    // again when the address is written differently but resolves to the same identity.
    const std::string id = Core::participantID(person);

    cloud::Share changed = *share;
    auto known = std::find_if(changed.participants.begin(), changed.participants.end(),
                              [&](const cloud::ShareParticipant& p) { return Core::participantID(p) == id; });
    // The owner is in the share already, with every right.
    if (known != changed.participants.end() && known->role == cloud::ShareParticipant::Role::owner) return changed;
    // For someone already listed only the permission changes. Replacing the whole entry would put
    // a person who has accepted back to pending.
    if (known != changed.participants.end())
        known->permission = person.permission;
    else
        changed.participants.push_back(person);

    auto saved = db->saveShareBlocking(changed);
    if (!saved) return FolderShareFailure(saved.error());
    const std::string name = Core::participantDisplayName(person).value_or(who);
    log("🤝 SHARE: invited " + name + (permission == static_cast<std::int64_t>(Permission::readWrite)
                                            ? " (can edit)"
                                            : " (can only view)"));
    if (context_.learnNames) context_.learnNames(*saved, saved->recordID.zoneID.zoneName);
    return std::move(*saved);
}

}  // namespace vt
