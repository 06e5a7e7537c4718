// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/ImageFile.h"
#include "Browser/Window/GridPaneContent.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vt {

class FolderManager;
class SelectionManager;

// The state of one browser window and the rules behind its content view: editor shading,
// the grid pane's choice of content and its callbacks, files dropped on the centre column
// and cache priming for the selected image. Only the thumbnail size outlives the window.
// Main thread only.
class NewContentModel {
public:
    using URL = std::filesystem::path;

    static constexpr const char* kThumbnailSizeKey = "thumbnailSize";
    static constexpr double kDefaultThumbnailSize = 280;

    // What the model calls outside the two models; each has a default.
    struct Services {
        platform::NotificationCenter* center = nullptr;  // the default centre
        // Every level of the image and its neighbours, high priority for the image (any
        // thread; called on a utility queue).
        std::function<void(const ImageFile&, const std::vector<ImageFile>&)> generateCachesAroundImage;
        // Runs work on the utility queue; tests run it at once.
        std::function<void(std::function<void()>)> onUtilityQueue;
        // True when the file is a vector document: it has been refused with an alert.
        std::function<bool(const URL&)> rejectIfVectorDocument;
        std::function<void(const URL&)> openInExternalEditor;
    };

    NewContentModel();  // the shared folder and selection models
    NewContentModel(FolderManager& folders, SelectionManager& selection);
    NewContentModel(FolderManager& folders, SelectionManager& selection, Services services);
    ~NewContentModel();
    NewContentModel(const NewContentModel&) = delete;
    NewContentModel& operator=(const NewContentModel&) = delete;

    FolderManager& folderManager() { return folders_; }
    SelectionManager& selectionManager() { return selection_; }

    // The window's state.
    platform::Published<double>& scrollOffset() { return scrollOffset_; }
    platform::Published<bool>& showCacheLog() { return showCacheLog_; }
    platform::Published<int>& openEditors() { return openEditors_; }
    platform::Published<bool>& showFullscreen() { return showFullscreen_; }
    platform::Published<bool>& isInitialLaunch() { return isInitialLaunch_; }
    platform::Published<bool>& disableAutoScroll() { return disableAutoScroll_; }
    // The grid's cell size, kept in the user defaults (280 when absent).
    double thumbnailSize() const;
    void setThumbnailSize(double size);
    // Told every size set through setThumbnailSize (the toolbar's slider, the grid's keys).
    platform::Published<double>& thumbnailSizeChanges() { return thumbnailSizeChanges_; }

    // The editor shade covers the window while any editor window is open.
    bool showsEditorShade() const { return openEditors_.get() >= 1; }
    // The full-screen layer is shown while it is asked for and an image is selected.
    bool showsFullscreenLayer() const;

    // ---- Grid pane

    GridPaneContent gridPaneContent() const;
    // "Clear Filters" of the no-match state.
    void clearFilters();
    // A double-click on an image the grid does not open itself: selects it on the next
    // main-queue turn and opens the full-screen view, or with Option hands the file to the
    // external editor.
    void handleImageDoubleClick(const ImageFile& image, bool optionDown);
    void openFolder(const URL& folder);
    // Space: the full-screen view for the selected image, unless it is a vector document.
    void spacePressed();
    void goToParent();
    // One of the folder model's navigation actions (parent, back, forward); the grid's
    // Command-Up and the toolbar's buttons go through here.
    using NavigationAction = void (FolderManager::*)();
    void navigate(NavigationAction action);

    // ---- Drops on the centre column

    // A folder opens (catalogue filter cleared first); a file's folder opens and the file is
    // revealed. A path that does not exist changes nothing.
    void handleDroppedURL(const URL& url);

    // ---- Cache priming

    void handleFullscreenChange(bool shown);
    void handleSelectedImageChange(const std::optional<URL>& url);
    void primeCachesForImage(const ImageFile& image);

private:
    void installTriggers();

    FolderManager& folders_;
    SelectionManager& selection_;
    Services services_;

    platform::Published<double> scrollOffset_{0};
    platform::Published<bool> showCacheLog_{true};
    platform::Published<int> openEditors_{0};
    platform::Published<bool> showFullscreen_{false};
    platform::Published<bool> isInitialLaunch_{true};
    platform::Published<bool> disableAutoScroll_{false};
    platform::Published<double> thumbnailSizeChanges_{0};

    // The last values seen by the change triggers: they fire on changes only.
    bool lastShowFullscreen_ = false;
    std::optional<URL> lastSelectedImageURL_;
    std::vector<platform::Subscription> subscriptions_;
    std::vector<platform::ScopedObservation> observations_;
};

}  // namespace vt
