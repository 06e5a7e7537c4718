// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace vt {

// Tells the user once per folder and run of the program that a folder shared with them, or
// uploaded from one of their other computers, holds previews and not originals.
class PreviewOnlyNotice {
public:
    using EntryLookup = std::function<std::shared_ptr<const SharedFolderEntry>(const std::filesystem::path&)>;

    // Over the shared participant service's catalogue.
    static PreviewOnlyNotice& shared();
    explicit PreviewOnlyNotice(EntryLookup entryContaining);

    // Shows the notice when the image lies in such a folder not yet announced; never blocks
    // the caller's work beyond the alert. Any thread; the alert runs on the main thread.
    void alertIfPreviewOnly(const std::filesystem::path& image);

    // The alert's title and body for a folder entry.
    static std::pair<std::string, std::string> texts(const SharedFolderEntry& entry);

private:
    EntryLookup entryContaining_;
    std::mutex mutex_;
    std::set<UUID> shown_;
};

// The editor's entry point: PreviewOnlyNotice::shared().alertIfPreviewOnly.
void alertIfPreviewOnly(const std::filesystem::path& image);

}  // namespace vt
