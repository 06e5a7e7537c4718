// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/CacheRequests.h"
#include "Cache/Keys/Resolution.h"
#include "Platform/Foundation/Rect.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Presets/PresetsMenu/PresetHoverPreviewSurface.h"
#include "Viewer/Fullscreen/FullscreenContextMenu.h"
#include "Viewer/Fullscreen/FullscreenInputView.h"
#include "Viewer/Fullscreen/FullscreenViewerServices.h"
#include "Viewer/Fullscreen/LogEntry.h"
#include "Viewer/Fullscreen/MetalFullscreenRenderer.h"
#include "Viewer/Fullscreen/ViewerBinding.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The full-screen culling viewer as its parent embeds it: the image to show and five bindings
// through which the viewer reports its zoom, the level on screen and its log lines, and
// through which the parent says when a navigation began. The parent makes one coordinator
// with makeCoordinator, a view for it (the Qt layer's makeNSView), and hands every new state
// to updateNSView.
struct MetalFullscreenView {
    using URL = std::filesystem::path;

    URL imageURL;
    // The image's pixel size as the parent knows it; the viewer does not use it.
    std::optional<platform::Size> imagePixelSize;
    ViewerBinding<bool> isZoomed;
    ViewerBinding<double> zoomScale;
    // "Loading...", or the level's size followed by "px (RAM)" or "px (DISK)".
    ViewerBinding<std::string> currentResolution;
    // Newest last, at most Coordinator::kLogLimit.
    ViewerBinding<std::vector<LogEntry>> logMessages;
    ViewerBinding<std::optional<Date>> navigationStartTime;

    class Coordinator;

    // Main thread.
    std::shared_ptr<Coordinator> makeCoordinator(FullscreenViewerServices services = {}) const;
    // Brings the zoom into line with the zoomScale binding, then shows imageURL when the
    // coordinator shows another image. Main thread.
    void updateNSView(Coordinator& coordinator) const;
};

// The viewer's controller: owns the renderer, loads the shown image's cached levels one after
// another, answers the camera commands, turns the image, builds the context menu and writes
// ratings and colour labels, keeps the log list, and is the full-screen surface of the preset
// hover preview. Main thread unless a method says otherwise.
class MetalFullscreenView::Coordinator : public PresetHoverPreviewSurface,
                                         public std::enable_shared_from_this<Coordinator> {
public:
    using URL = std::filesystem::path;
    using Ladder = std::vector<Resolution>;

    static constexpr std::size_t kLogLimit = 50;
    static constexpr double kNextLevelDelay = 0.05;       // seconds after a level reached the screen
    static constexpr double kRotationReloadDelay = 0.1;   // seconds after "ImageRotationChanged"
    static constexpr int kHoverPreviewSize = 1024;

    // Use MetalFullscreenView::makeCoordinator.
    Coordinator(const MetalFullscreenView& view, FullscreenViewerServices services);
    ~Coordinator() override;
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    MetalFullscreenRenderer* renderer() { return renderer_.get(); }
    // The image whose levels are loaded and shown. Any thread.
    std::optional<URL> currentURL() const;
    // The input view, set by makeNSView and cleared when the view goes away.
    void setInputView(FullscreenInputView* view) { mtkView_ = view; }
    FullscreenInputView* inputView() const { return mtkView_; }

    // Shows another image: resets zoom and pan and starts the level ladder.
    void loadImage(const URL& url);
    // Records a line that contains "TOTAL NAVIGATION TIME", "⚠️" or "❌" (others are dropped):
    // to the buffered log at once and, on the main queue, to the log list. Any thread.
    void log(const std::string& message, LogType type);
    // Copies the renderer's zoom into the zoomScale and isZoomed bindings.
    void syncZoomBindings();
    // "zoomModeOn", "zoomModeOff", "zoomIn" or "zoomOut".
    void handleCameraCommand(const std::string& command);
    // Only the bracket keys with Command act: "]" turns clockwise, "[" counter-clockwise.
    enum class Key { rightBracket, leftBracket, other };
    void handleKeyDown(Key key, bool commandHeld);

    // The rating and colour-label menu for the image on screen; nothing when none is shown.
    std::optional<FullscreenContextMenu> makeContextMenu();
    // A rating item (its tag) and a colour item (its title) were chosen.
    void setRating(std::int64_t tag);
    void setColorLabel(const std::string& title);

    // The rating last read or written for cachedRatingURL.
    std::int64_t cachedRating = 0;
    std::optional<URL> cachedRatingURL;

    // PresetHoverPreviewSurface.
    std::optional<int> hoverPreviewSize(const URL& image) override;
    void prepareHoverPreview(const URL& image) override;
    void showHoverPreview(const platform::Picture& rendered, const URL& image) override;
    void clearHoverPreview() override;

    // The "[time] " prefix of a log line: hour, minute, second and milliseconds, with AM/PM.
    static std::string logTimestamp(Date time);

private:
    friend struct MetalFullscreenView;
    enum class Source { ram, disk };
    // The shown image's URL, also read on the cache's threads.
    struct CurrentImage {
        mutable std::mutex lock;
        std::optional<URL> url;
        bool is(const URL& other) const;
    };

    void start(const URL& imageURL);
    void installObservers();

    void loadLevel(const URL& url, const Ladder& ladder, std::size_t index);
    static void uploadLevelImage(const std::weak_ptr<Coordinator>& weakSelf,
                                 const std::shared_ptr<const CurrentImage>& current,
                                 std::optional<platform::Picture> image, const URL& url, const Ladder& ladder,
                                 std::size_t index, bool first);
    static void failStep(const std::weak_ptr<Coordinator>& weakSelf, const URL& url, const Ladder& ladder,
                         std::size_t index);
    static void logFor(const std::weak_ptr<Coordinator>& weakSelf, const std::string& message, LogType type);
    void showLevelTexture(TextureRef texture, Resolution level, bool first, const URL& url, const Ladder& ladder,
                          std::size_t index, Source source);
    void loadNextLevel(const URL& url, const Ladder& ladder, std::size_t index);

    static void writeRating(const std::weak_ptr<Coordinator>& weakSelf, XMPRatingService& service,
                            std::int64_t rating, const URL& image);
    static void writeColorLabel(XMPRatingService& service, const std::optional<std::string>& text, const URL& image);

    FullscreenViewerServices services_;
    std::unique_ptr<MetalFullscreenRenderer> renderer_;
    const std::shared_ptr<CurrentImage> current_ = std::make_shared<CurrentImage>();
    platform::ScopedObservation rotationObserver_;
    platform::ScopedObservation cameraObserver_;
    platform::ScopedObservation rotationChangedObserver_;
    FullscreenInputView* mtkView_ = nullptr;

    ViewerBinding<bool> isZoomed_;
    ViewerBinding<double> zoomScale_;
    ViewerBinding<std::string> currentResolution_;
    ViewerBinding<std::vector<LogEntry>> logMessages_;
    ViewerBinding<std::optional<Date>> navigationStartTime_;
};

}  // namespace vt
