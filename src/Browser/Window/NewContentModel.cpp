// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/NewContentModel.h"

#include "Browser/Filters/FilterState.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Neighbours/NeighbourPrefetch.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/Window/ExternalEditorHandOff.h"
#include "Browser/Window/WindowTrace.h"
#include "Cache/MultiResolutionCache.h"
#include "Decoder/VectorDocumentRenderer.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"

#include <algorithm>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Turns changes in one window's state, and the user's gestures, into calls on the folder model,
// the selection model and a set of replaceable services. Construction fills in the services left
// empty, takes the current selection as the baseline and then subscribes. From there a change of
// the full-screen flag or of the selected URL reaches a handler that hands cache generation to the
// utility queue. Double-clicks, Space and drops write to the models or set that flag, so their
// effects come back through the same subscriptions.
NewContentModel::Services withDefaults(NewContentModel::Services services) {
    if (!services.center) services.center = &platform::NotificationCenter::defaultCenter();
    if (!services.generateCachesAroundImage) {
        // The shared cache is looked up when the closure runs, not when the model is built; with
        // the default queue that happens on a utility worker.
        services.generateCachesAroundImage = [](const ImageFile& image, const std::vector<ImageFile>& allImages) {
            requestNeighbourPrefetch(MultiResolutionCache::shared(), allImages, image);
        };
    }
    if (!services.onUtilityQueue) {
        services.onUtilityQueue = [](std::function<void()> work) {
            platform::DispatchQueue::global(platform::QoS::utility)->async(std::move(work));
        };
    }
    if (!services.rejectIfVectorDocument) services.rejectIfVectorDocument = &VectorDocumentRenderer::rejectIfVectorDocument;
    if (!services.openInExternalEditor) services.openInExternalEditor = &ExternalEditorHandOff::open;
    return services;
}

}  // namespace

NewContentModel::NewContentModel() : NewContentModel(FolderManager::shared(), SelectionManager::shared()) {}

NewContentModel::NewContentModel(FolderManager& folders, SelectionManager& selection)
    : NewContentModel(folders, selection, Services{}) {}

NewContentModel::NewContentModel(FolderManager& folders, SelectionManager& selection, Services services)
    : folders_(folders), selection_(selection), services_(withDefaults(std::move(services))) {
    // Taken before the triggers go in, so a selection that already exists when the window opens
    // does not count as a change.
    lastSelectedImageURL_ = selection_.selectedImageURL().get();
    installTriggers();
}

NewContentModel::~NewContentModel() = default;

void NewContentModel::installTriggers() {
    platform::NotificationCenter& center = *services_.center;
    // Editor windows post on the main thread; the count follows the windows open.
    observations_.emplace_back(center, center.addObserver("RawEditorOpened", nullptr, [this](const platform::Notification&) {
                                   openEditors_.set(openEditors_.get() + 1);
                               }));
    observations_.emplace_back(center, center.addObserver("RawEditorClosed", nullptr, [this](const platform::Notification&) {
                                   // Stops at zero, so a close with no counted open leaves 0. At
                                   // -1 the next open would only bring the count to 0, and the
                                   // shade would stay away with an editor open.
                                   openEditors_.set(std::max(0, openEditors_.get() - 1));
                               }));

    subscriptions_.push_back(showFullscreen_.subscribe([this](bool shown) {
        // Setting the flag to the value it already has stops here, so it neither primes the caches
        // again nor posts a second focus notification. The new value is stored before the handler
        // runs, so the handler may set the flag itself without being entered twice for one value.
        if (shown == lastShowFullscreen_) return;
        lastShowFullscreen_ = shown;
        handleFullscreenChange(shown);
    }));
    subscriptions_.push_back(selection_.selectedImageURL().subscribe([this](const std::optional<URL>& url) {
        if (url == lastSelectedImageURL_) return;
        lastSelectedImageURL_ = url;
        handleSelectedImageChange(url);
    }));
}

double NewContentModel::thumbnailSize() const {
    const std::optional<Value> stored = platform::UserDefaults::standard().object(kThumbnailSizeKey);
    // The key's presence is tested first, so only a missing key gives 280; a stored size is
    // returned without a range check.
    if (!stored) return kDefaultThumbnailSize;
    return platform::UserDefaults::standard().doubleValue(kThumbnailSizeKey);
}

void NewContentModel::setThumbnailSize(double size) {
    // Stored before it is published, so a subscriber that answers by calling thumbnailSize() reads
    // the new size.
    platform::UserDefaults::standard().set(kThumbnailSizeKey, Value(size));
    thumbnailSizeChanges_.set(size);
}

bool NewContentModel::showsFullscreenLayer() const {
    return showFullscreen_.get() && selection_.selectedImageFile().has_value();
}

GridPaneContent NewContentModel::gridPaneContent() const {
    // The unfiltered and the filtered lists are passed separately: a filled first list with an
    // empty second one means that the filters hide everything, which differs from an empty folder.
    return chooseGridPaneContent(folders_.currentDirectory().get().has_value(),
                                 folders_.currentDirectoryIsAvailable().get(), folders_.currentItems().get().empty(),
                                 folders_.filteredItems().get().empty());
}

void NewContentModel::clearFilters() { folders_.filterState().clearAll(); }

void NewContentModel::handleImageDoubleClick(const ImageFile& image, bool optionDown) {
    // The selection model outlives every window, so the deferred selection may outlive this one.
    platform::onMain([selection = &selection_, url = image.url()] { selection->selectImage(url); });
    // The selection is queued on both paths, so an Option double-click selects the image too. The
    // full-screen flag does not wait for it; when the new URL arrives, its own trigger primes the
    // caches around that image.
    if (optionDown) {
        services_.openInExternalEditor(image.url());
        return;
    }
    showFullscreen_.set(true);
}

void NewContentModel::openFolder(const URL& folder) { folders_.navigateTo(folder, std::nullopt); }

void NewContentModel::spacePressed() {
    const std::optional<ImageFile> selected = selection_.selectedImageFile();
    if (!selected) return;
    // Asked before the flag is set, so a refused document never brings up the full-screen layer.
    if (services_.rejectIfVectorDocument(selected->url())) return;
    showFullscreen_.set(true);
}

void NewContentModel::goToParent() { navigate(&FolderManager::goToParentFolder); }

void NewContentModel::navigate(NavigationAction action) { (folders_.*action)(); }

void NewContentModel::handleDroppedURL(const URL& url) {
    window_trace::line("📂 handleDroppedURL called: " + platform::lastPathComponent(url) + ", addToSidebar: false");
    window_trace::line("📍 Full path: " + url.string());
    const fs::path resolved = platform::standardizedPath(url);
    window_trace::line("🔗 Resolved URL: " + resolved.string());

    std::error_code error;
    // One status result answers both questions below, so existence and kind come from the same
    // look at the disk. Failures come back in the status and the error code, not as an exception.
    const fs::file_status status = fs::status(resolved, error);
    if (!fs::exists(status)) {
        window_trace::line("❌ File doesn't exist at path: " + resolved.string());
        return;
    }
    const bool isDirectory = fs::is_directory(status);
    window_trace::line(std::string("📊 File exists. IsDirectory: ") + (isDirectory ? "true" : "false"));
    if (isDirectory) {
        window_trace::line("✅ It's a folder, navigating to: " + resolved.string());
        // Cleared only once the path is known to exist, so a failed drop leaves the catalogue
        // filter as it was.
        folders_.clearCatalogFilter();
        folders_.navigateTo(resolved, std::nullopt);
        return;
    }
    // For a resolved path of /Photos/Trip/a.jpg the parent is /Photos/Trip: that folder is opened
    // first, then the full path is handed over to be revealed.
    const fs::path parent = resolved.parent_path();
    window_trace::line("📁 It's a file. Parent folder: " + parent.string());
    window_trace::line("✅ It's a file, navigating to parent folder: " + parent.string());
    folders_.clearCatalogFilter();
    folders_.navigateTo(parent, std::nullopt);
    // The selection model bumps its reveal generation, so a later drop supersedes this one.
    selection_.revealImage(resolved);
}

void NewContentModel::handleFullscreenChange(bool shown) {
    if (!shown) {
        window_trace::line("🔑 Fullscreen closed, posting notification to restore grid focus");
        services_.center->post("RestoreGridFocus");
        return;
    }
    if (const std::optional<ImageFile> selected = selection_.selectedImageFile()) primeCachesForImage(*selected);
}

void NewContentModel::handleSelectedImageChange(const std::optional<URL>& url) {
    // A cleared selection primes nothing, and neither does a URL for which the selection model has
    // no image file.
    if (!url) return;
    if (const std::optional<ImageFile> selected = selection_.selectedImageFile()) primeCachesForImage(*selected);
}

void NewContentModel::primeCachesForImage(const ImageFile& image) {
    // The generator, the image and the image list are copied into the closure here on the main
    // thread. The worker therefore never reads the folder model, may finish after this window is
    // gone, and works on the list as it stood at this call.
    services_.onUtilityQueue([generate = services_.generateCachesAroundImage, image,
                              allImages = folders_.allImages().get()] { generate(image, allImages); });
}

}  // namespace vt
