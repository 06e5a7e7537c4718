// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Fullscreen/FullscreenKeyTable.h"
#include "Browser/Items/ImageFile.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Observable/Published.h"
#include "Viewer/Fullscreen/LogEntry.h"
#include "Viewer/Fullscreen/ViewerBinding.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class FullscreenHostWindow;
class FullscreenLevelSource;
class SelectionManager;

namespace platform {
class NotificationCenter;
}

// The state and rules of the browser's full-screen image view: the photo on screen is the
// selection's image file, the keyboard walks the folder (wrapping at both ends), zooms the
// embedded viewer through camera commands, closes the view and opens the editor; the host
// window is lifted above everything while the view is shown, and the neighbours' smallest
// level is kept ready. Main thread only.
class FullscreenImageModel {
public:
    using URL = std::filesystem::path;

    static constexpr const char* kCameraCommandNotification = "PBFullscreenCameraCommand";
    static constexpr std::size_t kLogLimit = 50;

    struct Services {
        platform::NotificationCenter* center = nullptr;  // the default centre
        std::shared_ptr<FullscreenLevelSource> levels;   // the shared thumbnail cache
        // The cache stops favouring the photo that was on screen.
        std::function<void()> clearPriorityImage;
        // Opens the editor for the file and brings its window to the front.
        std::function<void(const URL&)> openEditor;
        // Where cache hints, level reads and pixel sizes are done: never the main thread,
        // which must not list folders or decode levels.
        platform::QueuePtr workQueue;
    };

    FullscreenImageModel(std::vector<ImageFile> allImages, ViewerBinding<bool> isPresented,
                         SelectionManager& selection);
    FullscreenImageModel(std::vector<ImageFile> allImages, ViewerBinding<bool> isPresented,
                         SelectionManager& selection, Services services);
    ~FullscreenImageModel();
    FullscreenImageModel(const FullscreenImageModel&) = delete;
    FullscreenImageModel& operator=(const FullscreenImageModel&) = delete;

    const std::vector<ImageFile>& allImages() const { return allImages_; }
    SelectionManager& selectionManager() { return selection_; }
    std::optional<ImageFile> selectedImageFile() const;
    // The first photo of the list with the selected file's id.
    std::optional<std::size_t> currentIndex() const;

    platform::Published<bool> isZoomed{false};
    platform::Published<double> zoomScale{1.0};
    platform::Published<std::string> currentResolution{std::string()};
    platform::Published<std::vector<LogEntry>> logMessages;
    platform::Published<std::optional<Date>> navigationStartTime;
    // The selected photo's pixel size, read off the main thread; none while unknown.
    platform::Published<std::optional<PixelSize>> pixelSize;

    FullscreenHostWindow* fullscreenHostWindow() const { return hostWindow_; }
    std::optional<int> savedWindowLevel() const { return savedWindowLevel_; }
    bool monitorsKeys() const { return monitoring_; }

    // The view came on screen; `keyWindow` is the application's key window, if any.
    void appear(FullscreenHostWindow* keyWindow);
    // The view left the screen: the window level comes back and keys pass on again.
    void disappear();

    // True when the event is consumed. `eventWindow` is the window the event belongs to.
    bool handleKeyEvent(const FullscreenKeyEvent& event, const FullscreenHostWindow* eventWindow);
    // Whether handleKeyEvent would consume the event, without acting (shortcut overrides).
    bool consumesKeyEvent(const FullscreenKeyEvent& event, const FullscreenHostWindow* eventWindow) const;
    void navigateNext();
    void navigatePrevious();
    void preloadAdjacentImages();
    void openInEditor();
    // "zoomModeOn", "zoomModeOff", "zoomIn" or "zoomOut" to the embedded viewer.
    void postCameraCommand(const std::string& command);
    // Appends "[time] text" as an info line, keeping the newest kLogLimit.
    void log(const std::string& text);

private:
    void navigate(bool forward);
    std::optional<std::size_t> indexOf(const URL& url) const;
    void selectionChanged(const std::optional<URL>& url);
    void refreshPixelSize();
    void close();

    std::vector<ImageFile> allImages_;
    ViewerBinding<bool> isPresented_;
    SelectionManager& selection_;
    Services services_;
    FullscreenHostWindow* hostWindow_ = nullptr;
    std::optional<int> savedWindowLevel_;
    bool monitoring_ = false;
    std::optional<URL> lastSelectedURL_;
    std::optional<URL> pendingStep_;  // the photo an arrow key's step will select next turn
    std::vector<platform::Subscription> subscriptions_;
    // Work handed to the next main-queue turn or to the work queue checks it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vt
