// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Launch/PresetsMenuWiring.h"

#include "Browser/Commands/FolderCommandScope.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/Window/ActionTargets.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "Presets/PresetsMenu/PresetsMenuController.h"
#include "Utils/Launch/LaunchInstalls.h"

namespace vt::launch {

namespace fs = std::filesystem;

// Connects the Presets menu to the browser, so that the menu asks for targets, folder and
// favourites through functions it is given. The services are filled first, then the menu is
// subscribed to folder changes, and at the end it is refreshed once with all of this in place.
void connectPresetsMenu() {
    auto& controller = PresetsMenuController::shared();
    auto& services = controller.services;
    services.actionTargets = [] { return actionTargetURLs(); };
    services.commandScopeIsValid = [](const std::string& action, const std::vector<fs::path>& targets) {
        // The scope is built anew from the action and its targets for each question, so no scope
        // object has to be kept between calls.
        return FolderCommandScope(action, targets).isStillValid();
    };
    services.currentFolder = [] { return FolderManager::shared().currentDirectory().get(); };
    services.isFavorite = [](const fs::path& folder) { return FolderManager::shared().isMappedFolder(folder); };
    services.addCurrentDirectoryToFavorites = [] { FolderManager::shared().addCurrentDirectoryToFavorites(); };
    services.removeMappedFolder = [](const fs::path& folder) { FolderManager::shared().removeMappedFolderAtURL(folder); };
    // This one belongs to the preview center and not to the menu's services, so the test below
    // names it separately.
    PresetHoverPreviewCenter::shared()->selectedImage = [] {
        return SelectionManager::shared().selectedImageURL().get();
    };
    LaunchInstalls::note("presets menu's browser services", [] {
        const auto& installed = PresetsMenuController::shared().services;
        return installed.actionTargets && installed.commandScopeIsValid && installed.currentFolder &&
               installed.isFavorite && installed.addCurrentDirectoryToFavorites && installed.removeMappedFolder &&
               PresetHoverPreviewCenter::shared()->selectedImage;
    });

    // Kept for the life of the process, like the menu.
    static platform::detail::NoDestructor<std::vector<platform::Subscription>> subscriptions;
    auto& folders = FolderManager::shared();
    // Favourites and the open folder lead to the same refresh, and the new value is not passed on.
    subscriptions->push_back(folders.folders().subscribe([](const auto&) { PresetsMenuController::shared().foldersChanged(); }));
    subscriptions->push_back(
        folders.currentDirectory().subscribe([](const auto&) { PresetsMenuController::shared().foldersChanged(); }));
    // Brings the menu in line with the present folders without relying on a subscription to report
    // them. The services must be set by now.
    controller.foldersChanged();
}

}  // namespace vt::launch
