// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// The content of "Shared/index.json". A loaded version is written back as read.
struct SharedFolderCatalogFile {
    std::int64_t version = 1;
    std::vector<SharedFolderEntry> folders;
    std::optional<std::vector<std::string>> surfacedTrees;
    std::optional<std::vector<std::string>> surfacedDevices;
    // Written as true by builds that record a key as surfaced only where a sidebar pinned it
    // ("surfacedOnlyWherePinned"). Without it the lists may hold keys an older sync tool
    // recorded although nothing was pinned.
    std::optional<bool> surfacedOnlyWherePinned;
    std::optional<std::map<std::string, std::string>> ownerNames;

    bool operator==(const SharedFolderCatalogFile&) const = default;

    // Pretty-printed JSON with sorted keys; absent optional members are left out.
    std::string encoded() const;
    // Every required member must be there with its type; unknown members are ignored.
    static Result<SharedFolderCatalogFile> decode(std::string_view json);
};

}  // namespace vt
