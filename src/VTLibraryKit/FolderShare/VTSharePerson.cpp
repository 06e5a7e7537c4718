// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/FolderShare/VTSharePerson.h"

#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"

namespace vt {

// The permission and acceptance enums are kept as their raw integers; a role other than owner
// gives isOwner false.
VTSharePerson::VTSharePerson(const cloud::ShareParticipant& participant)
    : id(VTFolderShareCore::participantID(participant)),
      name(VTFolderShareCore::participantDisplayName(participant)),
      permission(static_cast<std::int64_t>(participant.permission)),
      acceptance(static_cast<std::int64_t>(participant.acceptanceStatus)),
      isOwner(participant.role == cloud::ShareParticipant::Role::owner) {}

// Returns copies in the order of participants, so changing them leaves the state as it is. The
// list is empty when only the owner takes part.
std::vector<VTSharePerson> VTFolderShareState::nonOwnerParticipants() const {
    std::vector<VTSharePerson> result;
    for (const auto& p : participants)
        if (!p.isOwner) result.push_back(p);
    return result;
}

}  // namespace vt
