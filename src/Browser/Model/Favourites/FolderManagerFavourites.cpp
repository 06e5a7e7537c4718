// SPDX-License-Identifier: GPL-3.0-or-later
// The favourites list: its entries, their availability and the operations on the list.
#include "Browser/Model/FolderManager.h"

#include "Platform/Files/FileUtil.h"
#include "Utils/Security/VTSecurityScope.h"

#include <algorithm>
#include <system_error>

namespace vt {

FolderManager::MappedFolderKind FolderManager::mappedFolderKind(const URL& url) {
    std::error_code error;
    const auto status = std::filesystem::status(url, error);
    if (std::filesystem::exists(status)) return {!std::filesystem::is_directory(status), true};
    // A missing item on the start-up disk still counts as available; on a volume it is
    // available only while the volume is mounted.
    const auto root = volumeRootPath(url);
    return {false, !root || isVolumeRoot(*root)};
}

namespace {

MappedFolder makeMappedFolder(const std::filesystem::path& url) {
    const auto kind = FolderManager::mappedFolderKind(url);
    return MappedFolder{UUID::random(), url, kind.isPhoto, kind.isAvailable};
}

}  // namespace

void FolderManager::addMappedFolder(const URL& url) { insertMappedFolderAt(url, std::nullopt); }

void FolderManager::insertMappedFolder(const URL& url, std::ptrdiff_t index) { insertMappedFolderAt(url, index); }

void FolderManager::insertMappedFolderAt(const URL& url, std::optional<std::ptrdiff_t> index) {
    std::vector<MappedFolder> list = folders_.get();
    if (std::any_of(list.begin(), list.end(), [&](const MappedFolder& f) { return f.url == url; })) return;
    VTSecurityScope::shared().beginAccess(url);
    const auto size = static_cast<std::ptrdiff_t>(list.size());
    const std::ptrdiff_t position = index ? std::clamp<std::ptrdiff_t>(*index, 0, size) : size;
    list.insert(list.begin() + position, makeMappedFolder(url));
    folders_.set(std::move(list));
    saveMappedFolders();
    rebuildCatalogIfNeeded(true);
    if (services_.refreshFavoritePreview) services_.refreshFavoritePreview(url, true);
    if (!currentDirectory_.get()) navigateTo(url);
}

void FolderManager::removeMappedFolder(const MappedFolder& folder) {
    VTSecurityScope::shared().endAccess(folder.url);
    std::vector<MappedFolder> list = folders_.get();
    std::erase_if(list, [&](const MappedFolder& f) { return f.id == folder.id; });
    folders_.set(std::move(list));
    saveMappedFolders();
    rebuildCatalogIfNeeded(true);
    if (services_.removeFavoritePreview) services_.removeFavoritePreview(folder.url);
}

bool FolderManager::removeMappedFolderAtURL(const URL& url) {
    const auto path = platform::standardizedPath(url);
    const auto& list = folders_.get();
    const auto found = std::find_if(list.begin(), list.end(), [&](const MappedFolder& f) {
        return platform::standardizedPath(f.url) == path;
    });
    if (found == list.end()) return false;
    const MappedFolder folder = *found;
    removeMappedFolder(folder);
    return true;
}

bool FolderManager::addCurrentDirectoryToFavorites() {
    const auto current = currentDirectory_.get();
    if (!current || isMappedFolder(*current)) return false;
    addMappedFolder(platform::standardizedPath(*current));
    return true;
}

bool FolderManager::isMappedFolder(const URL& url) const {
    const auto path = platform::standardizedPath(url);
    return std::any_of(folders_.get().begin(), folders_.get().end(),
                       [&](const MappedFolder& folder) { return platform::standardizedPath(folder.url) == path; });
}

std::vector<FolderManager::URL> FolderManager::mappedFolderURLs() const {
    std::vector<URL> urls;
    for (const MappedFolder& folder : folders_.get()) urls.push_back(folder.url);
    return urls;
}

void FolderManager::refreshFavoriteAvailability() {
    // Written back one favourite at a time: observers hear of every favourite visited.
    for (std::size_t i = 0; i < folders_.get().size(); ++i) {
        std::vector<MappedFolder> list = folders_.get();
        const auto kind = mappedFolderKind(list[i].url);
        list[i].isPhoto = kind.isPhoto;
        list[i].isAvailable = kind.isAvailable;
        folders_.set(std::move(list));
    }
}

}  // namespace vt
