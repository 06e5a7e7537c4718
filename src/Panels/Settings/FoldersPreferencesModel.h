// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/MappedFolder.h"
#include "Browser/Model/ChangeSignal.h"
#include "Panels/Settings/FolderAccessChecker.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"
#include "Utils/Security/VTSecurityScope.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class FolderManager;

// One remembered location of the Folders pane.
struct FolderLocationRow {
    enum class Access { checking, accessible, inaccessible };

    std::string title;
    std::filesystem::path url;
    std::optional<std::string> bookmarkKey;  // only the last folder's
    std::optional<UUID> favouriteID;
    // The last test's result until a fresh one arrives; `checking` before the first.
    Access access = Access::checking;
};

// What the Folders pane shows: the last folder opened and the sidebar's favourites with
// whether each can be opened now, where the app keeps its data, and the grant of access.
// Main thread only. Access tests run off the main thread (FolderAccessChecker) whenever
// the content is read again: at creation, when the favourites change, when the stored
// last folder changes, when the app becomes active and after a grant.
class FoldersPreferencesModel {
public:
    struct Services {
        std::function<VTSecurityScope::BookmarkRecord()> loadLastFolder;
        std::function<bool(const std::filesystem::path&)> canAccess;  // runs off the main thread
        platform::QueuePtr accessQueue;
        std::function<bool()> isSandboxed;
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&,
                                                           const std::optional<std::string>&)>
            requestAccess;
        std::function<void()> saveFavourites;
        std::function<std::filesystem::path()> applicationData;  // empty when unknown

        // The security scope, the standard user defaults and the favourites store of `manager`.
        static Services standard(FolderManager& manager);
    };

    FoldersPreferencesModel(platform::Published<std::vector<MappedFolder>>& favourites, Services services);
    // Over FolderManager.shared.
    static std::unique_ptr<FoldersPreferencesModel> makeShared();

    // Nothing when no usable last folder is stored ("none").
    const std::optional<FolderLocationRow>& lastFolder() const { return lastFolder_; }
    // Empty: "No favourites in the sidebar yet."
    const std::vector<FolderLocationRow>& favourites() const { return favourites_; }
    bool isSandboxed() const { return sandboxed_; }
    // The application-data folder's path, "—" when unknown.
    const std::string& applicationDataText() const { return applicationDataText_; }
    std::string dataNote() const;

    // Raised by every grant; only grows.
    std::int64_t revision() const { return revision_; }
    // Sent whenever anything shown changed.
    ChangeSignal& changed() { return changed_; }

    // Reads everything again and tests every location anew.
    void reload();
    // Asks the user for access to the row's location (modal, main thread). A cancel changes
    // nothing; a grant saves the favourites' bookmarks (favourite rows only), raises the
    // revision and reads everything again.
    void grantAccess(const FolderLocationRow& row);

private:
    FolderLocationRow makeRow(std::string title, std::filesystem::path url,
                              std::optional<std::string> bookmarkKey, std::optional<UUID> id) const;
    bool lastFolderChanged() const;
    void applyResult(const std::filesystem::path& url, bool accessible);

    platform::Published<std::vector<MappedFolder>>& favouriteList_;
    Services services_;
    FolderAccessChecker checker_;

    std::optional<FolderLocationRow> lastFolder_;
    std::vector<FolderLocationRow> favourites_;
    bool sandboxed_ = false;
    std::string applicationDataText_;
    std::int64_t revision_ = 0;
    ChangeSignal changed_;

    platform::Subscription favouritesSubscription_;
    std::vector<platform::ScopedObservation> observations_;
};

}  // namespace vt
