// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppDelegate.h"

#include "App/Opening/ShareInvitation.h"
#include "Cloud/Client/Container.h"
#include "Platform/Dispatch/MainQueue.h"

#include <algorithm>
#include <system_error>

namespace vt {

// Turns locations handed over by the desktop into navigation. A share invitation goes to the
// sharing route; any other entry is resolved to a folder, which is added to the favourites if
// missing and then shown. openFile wraps its path and goes through openURLs, which acts on the
// first entry alone.
bool AppDelegate::openFile(const std::string& path) {
    openURLs({URL(path)});
    return true;
}

void AppDelegate::openURLs(const std::vector<URL>& urls) {
    if (urls.empty()) return;
    const std::string first = urls.front().string();
    if (cloud::Container::isShareInvitationURL(first)) {
        if (onActivateApplication) onActivateApplication();
        if (acceptShareInvitation) acceptShareInvitation(first);
        else fetchShareInvitation(first, [this](const cloud::ShareMetadata& metadata) { acceptShare(metadata); });
        return;
    }
    openLocation(urls.front());
}

void AppDelegate::openLocation(const URL& url) {
    if (onCloseExtraVisibleWindows) onCloseExtraVisibleWindows();
    if (onActivateApplication) onActivateApplication();
    if (onBringFirstVisibleWindowForward) onBringFirstVisibleWindowForward();

    std::error_code error;
    // The windows are already brought forward by now, even for a path that does not exist. The
    // error_code overload makes a failed lookup read as false instead of throwing.
    if (!std::filesystem::exists(url, error)) return;
    const bool isDirectory = std::filesystem::is_directory(url, error);
    // For /photos/a.jpg the folder is /photos and the file is revealed afterwards; for the
    // directory /photos the folder is the URL itself and the image stays empty, which skips the
    // reveal below.
    const URL folder = isDirectory ? url : url.parent_path();

    const OpenLocationServices services = openServices;
    const std::vector<URL> favourites = services.mappedFolderURLs ? services.mappedFolderURLs() : std::vector<URL>{};
    if (std::find(favourites.begin(), favourites.end(), folder) == favourites.end() && services.addMappedFolder)
        services.addMappedFolder(folder);

    platform::onMain([services, folder, image = isDirectory ? URL() : url] {
        if (services.clearCatalogFilter) services.clearCatalogFilter();
        if (services.navigateTo) services.navigateTo(folder);
        if (!image.empty() && services.revealImage) services.revealImage(image);
    });
}

}  // namespace vt
