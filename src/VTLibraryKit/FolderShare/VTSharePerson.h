// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Share.h"
#include "Platform/Foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// One participant of a folder share as the sharing views show it.
struct VTSharePerson {
    std::string id;
    std::optional<std::string> name;
    std::int64_t permission = 0;  // raw ShareParticipant::Permission
    std::int64_t acceptance = 0;  // raw ShareParticipant::AcceptanceStatus
    bool isOwner = false;

    VTSharePerson() = default;
    VTSharePerson(std::string id, std::optional<std::string> name, std::int64_t permission, std::int64_t acceptance,
                  bool isOwner)
        : id(std::move(id)), name(std::move(name)), permission(permission), acceptance(acceptance), isOwner(isOwner) {}
    explicit VTSharePerson(const cloud::ShareParticipant& participant);

    bool operator==(const VTSharePerson&) const = default;
};

// What the sharing views show of one synced folder.
struct VTFolderShareState {
    UUID folderID;
    std::string displayName;
    std::string zoneName;
    bool isShared = false;
    std::optional<std::string> url;
    std::vector<VTSharePerson> participants;

    bool operator==(const VTFolderShareState&) const = default;

    std::vector<VTSharePerson> nonOwnerParticipants() const;
};

}  // namespace vt
