// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// The texts of the sidebar's shared-folder rows. Names come from other people's devices
// and are returned as they are: the views show them as plain text.
struct SharedFolderRowTexts {
    // Parts of a subtitle are joined with this.
    static constexpr const char* separator = " \u00b7 ";

    // The display name, or the display path when the name is empty.
    static std::string title(const SharedFolderEntry& entry);
    // "from Anna · " when asked and the sharer has a name, then the count, then " · " and
    // the declared size when there is one.
    static std::string sharedWithMeSubtitle(const SharedFolderEntry& entry, bool showsOwner);
    // Who shares it, that these are previews, and that it is read-only when it is.
    static std::string sharedWithMeTooltip(const SharedFolderEntry& entry);
    // The count, then " · " and the declared size when there is one.
    static std::string deviceFolderSubtitle(const SharedFolderEntry& entry);
    static std::string deviceFolderTooltip();
    // A folder the user shares: nothing without a stored count, else the count and, when
    // both are above 0, " · " and the size.
    static std::optional<std::string> sharedByMeSubtitle(std::optional<std::int64_t> photoCount,
                                                         std::optional<std::int64_t> totalBytes);
    static std::string sharedByMeTooltip();
    // The confirmation before leaving a shared folder.
    static std::string leaveMessage(const SharedFolderEntry& entry);
};

}  // namespace vt
