// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sidebar/FavoriteSharing.h"

#include "Browser/Sidebar/SharedMirrorRows.h"
#include "SharedFolders/Badges/FolderShareBadges.h"
#include "SharedFolders/Flows/FolderShareFlows.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include <memory>

namespace vt {

// Builds the single FavoriteSharing on the first call and returns it by reference, so a member
// replaced by one caller is replaced for all. Queries go to the participant service and the share
// badges, commands to the share flows. Each lambda looks up its service when it is called, so
// building the object does not touch those services.
FavoriteSharing& FavoriteSharing::shared() {
    // The local copies are known from the start; the sharing of the user's own folders is
    // installed by the sharing views.
    static FavoriteSharing sharing = [] {
        FavoriteSharing s;
        s.isInsideSharedMirror = [](const std::filesystem::path& url) {
            return SharedFolderParticipantService::shared().isInsideSharedMirror(url);
        };
        s.mirrorCountLabel = [](const std::filesystem::path& url) {
            return SharedMirrorRows::mirrorCountLabel(SharedFolderParticipantService::shared(), url);
        };
        s.folderShareDisabledReason = [](const std::filesystem::path& url) {
            return SharedMirrorRows::folderShareDisabledReason(SharedFolderParticipantService::shared(), url);
        };
        // The lambda returns by value, so the caller gets its own copy of the set, which later
        // badge changes do not alter.
        s.sharedPaths = [] { return FolderShareBadges::shared().sharedPaths.get(); };
        s.insideSharePaths = [] { return FolderShareBadges::shared().insideSharePaths.get(); };
        s.isShared = [](const std::filesystem::path& url) { return FolderShareBadges::shared().isShared(url); };
        // Joins the subscriptions to both badge collections into one handle. An update that
        // touches both can run changed twice, so the callback must tolerate repeats.
        s.observeBadges = [](std::function<void()> changed) {
            auto& badges = FolderShareBadges::shared();
            auto shared = std::make_shared<platform::Subscription>(
                badges.sharedPaths.subscribe([changed](const auto&) { changed(); }));
            auto inside = std::make_shared<platform::Subscription>(
                badges.insideSharePaths.subscribe([changed](const auto&) { changed(); }));
            // The closure shares ownership of both subscriptions, which keeps them alive after
            // this lambda returns; ending the joint one resets both.
            return platform::Subscription([shared, inside] {
                shared->reset();
                inside->reset();
            });
        };
        s.shareFolder = [](const std::filesystem::path& url) { FolderShareFlows::shared().shareFolderWithProgress(url); };
        s.showSharingOptions = [](const std::filesystem::path& url) { FolderShareFlows::shared().openSharingOptions(url); };
        s.showParticipants = [](const std::filesystem::path& url) { FolderShareFlows::shared().showParticipantsWindow(url); };
        s.confirmStopSharing = [](const std::filesystem::path& url) { FolderShareFlows::shared().confirmStopSharing(url); };
        return s;
    }();
    return sharing;
}

}  // namespace vt
