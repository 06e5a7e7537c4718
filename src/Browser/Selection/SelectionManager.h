// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/ImageFile.h"
#include "Browser/Model/ChangeSignal.h"
#include "Browser/Selection/SelectionImageSource.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Observable/Published.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vt {

namespace platform {
class UserDefaults;
}

// The browser's selection: the selected image, the selected folder tile and the images of a
// multi-selection. The selected image's and folder's paths are kept in the user defaults and
// restored at creation; the multi-selection is not kept. Main thread only.
class SelectionManager : public std::enable_shared_from_this<SelectionManager> {
    struct PrivateKey {
        explicit PrivateKey() = default;
    };

public:
    using URL = std::filesystem::path;

    static constexpr const char* userDefaultsKey = "com.plumbrook.selectedImage";
    static constexpr const char* folderDefaultsKey = "com.plumbrook.selectedFolder";
    static constexpr double revealTimeoutSeconds = 6.0;
    static constexpr double revealRetrySeconds = 0.1;

    // The one selection, on the standard user defaults.
    static SelectionManager& shared();
    // A selection of its own on `defaults` (which must outlive it); restores what is stored.
    static std::shared_ptr<SelectionManager> make(platform::UserDefaults& defaults);
    SelectionManager(PrivateKey, platform::UserDefaults& defaults);

    // Writing these directly changes nothing in the defaults.
    platform::Published<std::optional<URL>>& selectedImageURL() { return selectedImageURL_; }
    platform::Published<std::optional<URL>>& selectedFolderURL() { return selectedFolderURL_; }
    platform::Published<std::vector<URL>>& multiSelectedImageURLs() { return multiSelectedImageURLs_; }
    // Sent with every change of the three properties, and once more by clearSelection.
    ChangeSignal& objectWillChange() { return objectWillChange_; }

    std::shared_ptr<SelectionImageSource> imageSource() const { return imageSource_.lock(); }
    void setImageSource(std::weak_ptr<SelectionImageSource> source) { imageSource_ = std::move(source); }
    std::int64_t revealGeneration() const { return revealGeneration_; }

    // Selects an image (none deselects it). A selected folder is deselected; a multi-selection
    // that does not hold the image is emptied.
    void selectImage(const std::optional<URL>& url);
    // Selects the image as soon as the image source lists it, if that happens within 6 s.
    // A newer reveal replaces this one.
    void revealImage(const URL& url);
    // Selects a folder tile (none deselects it); a selected image is deselected.
    void selectFolder(const std::optional<URL>& url);
    // The selected image as the image source lists it.
    std::optional<ImageFile> selectedImageFile() const;
    // Deselects image and folder and forgets both; the multi-selection stays.
    void clearSelection();
    // Whether the selected image is still listed; clears the selection when a source is
    // present and does not list it.
    bool validateSelection();

    void saveSelectedImage(const std::optional<URL>& url);
    void saveSelectedFolder(const std::optional<URL>& url);
    void restoreSelection();

private:
    void save(const char* key, const std::optional<URL>& url);
    void attemptReveal(std::int64_t generation, const URL& url, std::chrono::steady_clock::time_point deadline);

    platform::UserDefaults& defaults_;
    platform::Published<std::optional<URL>> selectedImageURL_;
    platform::Published<std::optional<URL>> selectedFolderURL_;
    platform::Published<std::vector<URL>> multiSelectedImageURLs_;
    std::weak_ptr<SelectionImageSource> imageSource_;
    std::int64_t revealGeneration_ = 0;
    ChangeSignal objectWillChange_;
    std::vector<platform::Subscription> forwarding_;
};

}  // namespace vt
