// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/Settings/FoldersPreferencesModel.h"

#include "Browser/Model/FolderManager.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Notifications/ApplicationNotifications.h"

namespace vt {

namespace fs = std::filesystem;

// Builds the rows for the last opened folder and the favourites, and keeps their access state
// current. reload() rebuilds the rows from the stored sources, gives each the checker's last known
// answer, sends the change signal and then starts fresh tests. Answers return through
// applyResult(), which updates the rows in place and signals only on a real difference. Changes to
// the favourites, the defaults or the app's active state lead back to reload(), as does a
// successful grantAccess(). The outside world is reached through the Services functions, so these
// can be replaced as a set.
FoldersPreferencesModel::Services FoldersPreferencesModel::Services::standard(FolderManager& manager) {
    Services s;
    s.loadLastFolder = [] { return VTSecurityScope::loadBookmarkRecord(FolderManager::lastDirectoryKey); };
    s.canAccess = [](const fs::path& url) { return VTSecurityScope::canAccess(url); };
    s.accessQueue = platform::DispatchQueue::global(platform::QoS::userInitiated);
    s.isSandboxed = [] { return VTSecurityScope::isSandboxed(); };
    s.requestAccess = [](const fs::path& url, const std::optional<std::string>& key) {
        return VTSecurityScope::requestAccess(url, key);
    };
    // Captures the manager by reference, so it must outlive every copy of these services.
    s.saveFavourites = [&manager] { manager.saveMappedFolders(); };
    s.applicationData = [] { return platform::Paths::appSupportFolder(); };
    return s;
}

std::unique_ptr<FoldersPreferencesModel> FoldersPreferencesModel::makeShared() {
    FolderManager& manager = FolderManager::shared();
    return std::make_unique<FoldersPreferencesModel>(manager.folders(), Services::standard(manager));
}

// The list is held by reference and must outlive the model. checker_ reads services_ in the
// initializer list, which works because services_ is declared before it.
FoldersPreferencesModel::FoldersPreferencesModel(platform::Published<std::vector<MappedFolder>>& favourites,
                                                 Services services)
    : favouriteList_(favourites), services_(std::move(services)),
      checker_(services_.canAccess, services_.accessQueue) {
    // Installed before the reload() at the end of the constructor, which starts the first tests.
    checker_.setOnResult([this](const fs::path& url, bool accessible) { applyResult(url, accessible); });
    favouritesSubscription_ = favouriteList_.subscribe([this](const auto&) { reload(); });

    // The stored last folder changes when the browser opens a folder; the defaults post on
    // the writer's thread, so the model hears of it on the main queue.
    auto& center = platform::NotificationCenter::defaultCenter();
    auto& defaults = platform::UserDefaults::standard();
    // The handler ignores what the notification carries and compares the stored path instead, so
    // writes to other settings do not restart the access tests.
    observations_.emplace_back(center, center.addObserver(platform::userDefaultsDidChangeNotification,
                                                          platform::DispatchQueue::main(),
                                                          [this](const platform::Notification&) {
                                                              if (lastFolderChanged()) reload();
                                                          },
                                                          &defaults));
    // A volume mounted or a folder restored while the app was in the background.
    observations_.emplace_back(center, center.addObserver(platform::applicationDidBecomeActiveNotification,
                                                          platform::DispatchQueue::main(),
                                                          [this](const platform::Notification&) { reload(); }));
    reload();
}

FolderLocationRow FoldersPreferencesModel::makeRow(std::string title, fs::path url,
                                                   std::optional<std::string> bookmarkKey,
                                                   std::optional<UUID> id) const {
    FolderLocationRow row{std::move(title), std::move(url), std::move(bookmarkKey), id,
                          FolderLocationRow::Access::checking};
    // An earlier answer for the same path is reused, so rebuilding the rows does not throw tested
    // ones back to `checking`.
    if (auto last = checker_.lastResult(row.url))
        row.access = *last ? FolderLocationRow::Access::accessible : FolderLocationRow::Access::inaccessible;
    return row;
}

void FoldersPreferencesModel::reload() {
    const VTSecurityScope::BookmarkRecord record = services_.loadLastFolder();
    lastFolder_.reset();
    // Without a stored path the reset above stands and there is no last-folder row.
    if (record.path) lastFolder_ = makeRow("Last folder opened", fs::path(*record.path),
                                           std::string(FolderManager::lastDirectoryKey), std::nullopt);

    favourites_.clear();
    for (const MappedFolder& folder : favouriteList_.get())
        favourites_.push_back(makeRow(platform::lastPathComponent(folder.url), folder.url, std::nullopt, folder.id));

    sandboxed_ = services_.isSandboxed();
    const fs::path data = services_.applicationData ? services_.applicationData() : fs::path();
    applicationDataText_ = data.empty() ? "\u2014" : data.string();
    // Sent before the tests start, so the rows appear at once with their earlier state and are
    // corrected as answers arrive.
    changed_.send();

    // The rows must exist by now, because applyResult() finds its targets by comparing paths.
    if (lastFolder_) checker_.check(lastFolder_->url);
    for (const auto& row : favourites_) checker_.check(row.url);
}

bool FoldersPreferencesModel::lastFolderChanged() const {
    const auto path = services_.loadLastFolder().path;
    // With either side missing, only a difference in presence counts: a stored path without a row
    // is a change, neither one is not.
    if (!path || !lastFolder_) return path.has_value() != lastFolder_.has_value();
    return fs::path(*path) != lastFolder_->url;
}

void FoldersPreferencesModel::applyResult(const fs::path& url, bool accessible) {
    const auto access = accessible ? FolderLocationRow::Access::accessible : FolderLocationRow::Access::inaccessible;
    bool any = false;
    auto apply = [&](FolderLocationRow& row) {
        // One answer can update several rows, such as a favourite that is also the last folder. An
        // answer for a path no longer listed matches nothing.
        if (row.url != url || row.access == access) return;
        row.access = access;
        any = true;
    };
    if (lastFolder_) apply(*lastFolder_);
    for (auto& row : favourites_) apply(row);
    if (any) changed_.send();
}

void FoldersPreferencesModel::grantAccess(const FolderLocationRow& row) {
    // Copied: the reload below replaces the rows, and `row` may be one of them.
    const FolderLocationRow asked = row;
    // An empty result means nothing was granted, so the revision and rows stay as they are.
    if (!services_.requestAccess(asked.url, asked.bookmarkKey)) return;
    if (!asked.bookmarkKey) services_.saveFavourites();
    // Raised before reload(), so whoever handles its change signal already reads the new number.
    ++revision_;
    reload();
}

std::string FoldersPreferencesModel::dataNote() const {
    // Uses the value read by the latest reload(), not a fresh query.
    if (sandboxed_)
        return "This copy runs confined to its own container, so it can only open folders you have granted it. "
               "Each one is remembered by its path together with the folder's identity on its disk: that is what "
               "lets it reopen the same folders at launch. A folder shown as locked is still there \u2014 only the "
               "permission is missing. Presets, LUTs, edit history and the sync database live in the container "
               "shown above.";
    return "Every folder above opens by its path: the list says where Vantrel goes at the next launch. A folder "
           "shown as missing cannot be opened now: its disk is not connected, or it was moved or deleted.";
}

}  // namespace vt
