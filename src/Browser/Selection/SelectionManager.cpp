// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Selection/SelectionManager.h"

#include "Browser/Items/PathText.h"
#include "Browser/Model/FolderManagerSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

namespace vt {

// The folder manager's console lines, in the same shape.
using folder_manager_detail::nameOrNil;
using folder_manager_detail::printLine;

// Keeps the selected image, folder and multi-selection as observable properties and mirrors the
// first two into the user defaults. The select methods keep image and folder exclusive by clearing
// and forgetting one when the other is chosen, while restoring sets the properties directly from
// stored paths. Lookups and validation go through a weakly held image source, so they must cope
// with its absence. A reveal polls that source on the main queue until the image is listed, time
// runs out or a newer reveal takes over.
SelectionManager& SelectionManager::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<SelectionManager>> instance(
        make(platform::UserDefaults::standard()));
    return **instance;
}

std::shared_ptr<SelectionManager> SelectionManager::make(platform::UserDefaults& defaults) {
    return std::make_shared<SelectionManager>(PrivateKey(), defaults);
}

// The key type is private, so only the class can name it, yet the constructor stays public as
// make_shared requires. The subscriptions sit in the last member, which is destroyed first, before
// the properties and the signal their callbacks use.
SelectionManager::SelectionManager(PrivateKey, platform::UserDefaults& defaults) : defaults_(defaults) {
    forwarding_.push_back(selectedImageURL_.subscribe([this](const auto&) { objectWillChange_.send(); }));
    forwarding_.push_back(selectedFolderURL_.subscribe([this](const auto&) { objectWillChange_.send(); }));
    forwarding_.push_back(multiSelectedImageURLs_.subscribe([this](const auto&) { objectWillChange_.send(); }));
    restoreSelection();
}

void SelectionManager::selectImage(const std::optional<URL>& url) {
    const auto& multi = multiSelectedImageURLs_.get();
    // With A and B multi-selected, selecting B keeps the set, while selecting C or nothing empties
    // it.
    if (!multi.empty() && (!url || std::find(multi.begin(), multi.end(), *url) == multi.end()))
        multiSelectedImageURLs_.set({});
    // Done before the equality check below, so choosing the already selected image still drops a
    // selected folder.
    if (url && selectedFolderURL_.get()) {
        selectedFolderURL_.set(std::nullopt);
        saveSelectedFolder(std::nullopt);
    }
    if (selectedImageURL_.get() == url) return;
    selectedImageURL_.set(url);
    saveSelectedImage(url);
}

void SelectionManager::selectFolder(const std::optional<URL>& url) {
    printLine("🎯 SelectionManager.selectFolder: " + nameOrNil(url));
    // Passing nothing only deselects the folder and leaves a selected image alone.
    if (url) {
        selectedImageURL_.set(std::nullopt);
        saveSelectedImage(std::nullopt);
    }
    if (selectedFolderURL_.get() == url) return;
    selectedFolderURL_.set(url);
    saveSelectedFolder(url);
}

void SelectionManager::revealImage(const URL& url) {
    // Advancing the number makes a pending attempt of an earlier reveal stop when it next runs.
    ++revealGeneration_;
    // Uptime is used rather than the time of day, so setting the system clock does not shift the
    // deadline.
    const auto deadline = platform::Clock::current().uptime() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              platform::Duration(revealTimeoutSeconds));
    attemptReveal(revealGeneration_, url, deadline);
}

void SelectionManager::attemptReveal(std::int64_t generation, const URL& url,
                                     std::chrono::steady_clock::time_point deadline) {
    if (generation != revealGeneration_) return;
    // The source is fetched again at each attempt, so one installed after the reveal began is
    // still found.
    if (const auto source = imageSource()) {
        for (const auto& image : source->allImages()) {
            if (image.url() == url) {
                selectImage(image.url());
                return;
            }
        }
    }
    // Tested after the lookup, so even an attempt that runs late looks at the list once more. At
    // 0.1 s intervals, 6 s allow about 60 retries.
    if (platform::Clock::current().uptime() >= deadline) return;
    // Each pending attempt keeps the manager alive until it stops.
    platform::onMainAfter(platform::Duration(revealRetrySeconds),
                          [self = shared_from_this(), generation, url, deadline] {
                              self->attemptReveal(generation, url, deadline);
                          });
}

std::optional<ImageFile> SelectionManager::selectedImageFile() const {
    const auto& selected = selectedImageURL_.get();
    // The local shared pointer keeps the source, and thus the list it returns by reference, alive
    // during the search.
    const auto source = imageSource();
    if (!selected || !source) return std::nullopt;
    for (const auto& image : source->allImages())
        if (image.url() == *selected) return image;
    return std::nullopt;
}

void SelectionManager::clearSelection() {
    printLine("🎯 SelectionManager.clearSelection");
    selectedImageURL_.set(std::nullopt);
    selectedFolderURL_.set(std::nullopt);
    defaults_.remove(userDefaultsKey);
    defaults_.remove(folderDefaultsKey);
    objectWillChange_.send();
}

bool SelectionManager::validateSelection() {
    const auto& selected = selectedImageURL_.get();
    if (!selected) return false;
    const auto source = imageSource();
    // Without a source there is no evidence that the image is gone, so the answer is false but the
    // selection stays. A source with an empty list does clear it.
    if (!source) return false;
    for (const auto& image : source->allImages())
        if (image.url() == *selected) return true;
    printLine("⚠️ SelectionManager: Selected image no longer exists, clearing selection");
    clearSelection();
    return false;
}

void SelectionManager::saveSelectedImage(const std::optional<URL>& url) { save(userDefaultsKey, url); }
void SelectionManager::saveSelectedFolder(const std::optional<URL>& url) { save(folderDefaultsKey, url); }

// No selection is stored as an absent key, which restoring reads as nothing to restore.
void SelectionManager::save(const char* key, const std::optional<URL>& url) {
    if (url)
        defaults_.set(key, urlPath(*url));
    else
        defaults_.remove(key);
}

void SelectionManager::restoreSelection() {
    // Passing an error code selects the overloads that do not throw; a path that cannot be checked
    // is treated like a missing one and its key is removed.
    std::error_code error;
    if (const auto path = defaults_.string(userDefaultsKey)) {
        const URL url(*path);
        if (std::filesystem::exists(url, error)) {
            selectedImageURL_.set(url);
            printLine("📂 SelectionManager: Restored selected image: " + lastPathComponent(url));
        } else {
            defaults_.remove(userDefaultsKey);
        }
    }
    if (const auto path = defaults_.string(folderDefaultsKey)) {
        const URL url(*path);
        // The folder must still be a directory, whereas for the image mere existence is enough.
        if (std::filesystem::is_directory(url, error)) {
            selectedFolderURL_.set(url);
            printLine("📂 SelectionManager: Restored selected folder: " + lastPathComponent(url));
        } else {
            defaults_.remove(folderDefaultsKey);
        }
    }
}

}  // namespace vt
