// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Share.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Observable/Published.h"
#include "Publish/SharedGallery/SharedGalleryService.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vt {

// What the shared-gallery window shows, and its two photo actions. Lives on the main queue;
// the service's answers hold it weakly, so a closed window's model is simply not updated.
class SharedGalleryViewModel : public std::enable_shared_from_this<SharedGalleryViewModel> {
public:
    struct State {
        enum class Kind { loading, loaded, failed };
        Kind kind = Kind::loading;
        std::string message;                 // loading, failed
        std::optional<SharedGallery> gallery;  // loaded

        static State loading(std::string message) { return {Kind::loading, std::move(message), std::nullopt}; }
        static State loaded(SharedGallery gallery) { return {Kind::loaded, {}, std::move(gallery)}; }
        static State failed(std::string message) { return {Kind::failed, std::move(message), std::nullopt}; }
    };

    static constexpr const char* openingMessage = "Opening the shared gallery…";
    static constexpr const char* loadingPhotosMessage = "Loading photos…";

    // Shows a modal alert; `dismissed` runs once the user pressed "OK".
    using AlertPresenter = std::function<void(const std::string& message, const std::string& informativeText,
                                              std::function<void()> dismissed)>;
    // Hands a file to the desktop's default application for its type.
    using FileOpener = std::function<Status(const std::filesystem::path& file)>;
    // Asks where to save a downloaded photo (the window's save panel).
    using SavePanelPresenter = std::function<void(const SharedPhoto& photo, const std::filesystem::path& downloaded)>;

    static std::shared_ptr<SharedGalleryViewModel> create(cloud::ShareMetadata metadata,
                                                          SharedGalleryService& service = SharedGalleryService::shared());

    platform::Published<State> state{State::loading(openingMessage)};
    // Record names of the photos whose download is running.
    platform::Published<std::set<std::string>> downloading;
    std::optional<std::string> ownerName;
    SharedGalleryService& service;
    std::optional<cloud::ShareMetadata> metadata;
    std::optional<cloud::ZoneID> zoneID;
    cloud::DatabaseScope scope = cloud::DatabaseScope::sharedScope;

    AlertPresenter showAlert;
    FileOpener openFile;  // Workspace::openFile unless replaced
    SavePanelPresenter presentSavePanel;

    // (Re)starts acceptance and reading.
    void load();
    // Downloads the photo unless its download is already running; `then` gets the copy.
    void download(const SharedPhoto& photo, std::function<void(const std::filesystem::path&)> then);
    // Double-click and "Open": the copy goes to the desktop's viewer when it is an image.
    void open(const SharedPhoto& photo);
    // "Save…": the copy goes to the save panel.
    void save(const SharedPhoto& photo);

    // Puts the downloaded copy at the place the user chose, replacing what is there; a
    // failure is only logged.
    static void saveCopy(const std::filesystem::path& downloaded, const std::filesystem::path& destination,
                         const std::string& filename);

    // "1 photo", else the number followed by " photos".
    static std::string countText(std::size_t photos);
    // The share's title, else "Shared by " + owner, else "Shared Gallery".
    static std::string windowTitle(const cloud::ShareMetadata& metadata);

    SharedGalleryViewModel(cloud::ShareMetadata metadata, SharedGalleryService& service);

private:
    void fail(const SharedGalleryFailure& failure);
    // The load whose answers still count; an older one that finishes later is ignored.
    std::uint64_t loadGeneration_ = 0;
};

}  // namespace vt
