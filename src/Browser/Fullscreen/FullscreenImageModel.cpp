// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Fullscreen/FullscreenImageModel.h"

#include "Browser/Fullscreen/FullscreenHostWindow.h"
#include "Browser/Selection/SelectionManager.h"
#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Viewer/Fullscreen/FullscreenLevelSource.h"
#include "Viewer/Fullscreen/MetalFullscreenView.h"

#include <algorithm>

namespace vt {

namespace {

// Runs the full-screen image view: it raises the host window, steps through the images and keeps
// zoom state, pixel size and preloading in line with the selection. appear subscribes to the
// selected URL, and disappear undoes this and restores the window level. Key events reach
// navigate, which only asks the selection manager for another image on a later main-queue turn;
// the subscription then runs selectionChanged. Blocks that come back to the main queue check
// alive_ before they touch the model, since it may be gone by then.
FullscreenImageModel::Services withDefaults(FullscreenImageModel::Services services) {
    // Only services left empty are filled in. openEditor gets no default, which is why
    // openInEditor tests it before calling.
    if (!services.center) services.center = &platform::NotificationCenter::defaultCenter();
    if (!services.levels) services.levels = makeCacheLevelSource();
    if (!services.clearPriorityImage) {
        services.clearPriorityImage = [] { MultiResolutionCache::shared().setPriorityImage(std::nullopt); };
    }
    if (!services.workQueue) services.workQueue = platform::DispatchQueue::global(platform::QoS::userInitiated);
    return services;
}

bool isX3F(const std::filesystem::path& url) { return platform::lowercaseExtension(url) == "x3f"; }

std::string fileName(const std::filesystem::path& url) { return url.filename().string(); }

// The character takes several bytes in UTF-8, so the string constructor that repeats a single char
// cannot build this line.
const std::string kSeparator = [] {
    std::string line;
    for (int i = 0; i < 40; ++i) line += "═";
    return line;
}();

}  // namespace

FullscreenImageModel::FullscreenImageModel(std::vector<ImageFile> allImages, ViewerBinding<bool> isPresented,
                                           SelectionManager& selection)
    : FullscreenImageModel(std::move(allImages), std::move(isPresented), selection, Services{}) {}

FullscreenImageModel::FullscreenImageModel(std::vector<ImageFile> allImages, ViewerBinding<bool> isPresented,
                                           SelectionManager& selection, Services services)
    : allImages_(std::move(allImages)),
      isPresented_(std::move(isPresented)),
      selection_(selection),
      services_(withDefaults(std::move(services))) {}

// The flag is cleared first, so blocks still queued on the main queue return without using the
// model. disappear then restores a window that was never lowered, which means the window must
// still exist here.
FullscreenImageModel::~FullscreenImageModel() {
    *alive_ = false;
    disappear();
}

std::optional<ImageFile> FullscreenImageModel::selectedImageFile() const { return selection_.selectedImageFile(); }

// Empty when nothing is selected or the selected image is not in allImages_; navigation and
// preloading then do nothing.
std::optional<std::size_t> FullscreenImageModel::currentIndex() const {
    const std::optional<ImageFile> selected = selectedImageFile();
    if (!selected) return std::nullopt;
    const auto found = std::find_if(allImages_.begin(), allImages_.end(),
                                    [&](const ImageFile& image) { return image.id() == selected->id(); });
    if (found == allImages_.end()) return std::nullopt;
    return std::size_t(found - allImages_.begin());
}

std::optional<std::size_t> FullscreenImageModel::indexOf(const URL& url) const {
    const auto found = std::find_if(allImages_.begin(), allImages_.end(),
                                    [&](const ImageFile& image) { return image.url() == url; });
    if (found == allImages_.end()) return std::nullopt;
    return std::size_t(found - allImages_.begin());
}

// Without a key window the selection is still followed, but key events are declined because
// hostWindow_ stays null.
void FullscreenImageModel::appear(FullscreenHostWindow* keyWindow) {
    if (keyWindow) {
        // A window already lifted (a view that never restored it) comes back to normal.
        const int level = keyWindow->level();
        // A level of 3 is saved as 3, while 1000 is saved as 0.
        savedWindowLevel_ = level == FullscreenHostWindow::kScreenSaverLevel ? FullscreenHostWindow::kNormalLevel : level;
        keyWindow->setLevel(FullscreenHostWindow::kScreenSaverLevel);
        hostWindow_ = keyWindow;
    }
    monitoring_ = true;
    // Recorded before subscribing, so a callback that delivers the same URL returns early and does
    // not reset the zoom.
    lastSelectedURL_ = selection_.selectedImageURL().get();
    // Drops the subscription of an earlier appear, so one change is not handled twice.
    subscriptions_.clear();
    subscriptions_.push_back(selection_.selectedImageURL().subscribe([this](const std::optional<URL>& url) {
        if (url == lastSelectedURL_) return;
        lastSelectedURL_ = url;
        selectionChanged(url);
    }));
    // The image already selected causes no selectionChanged, so its size and neighbours are
    // handled here.
    refreshPixelSize();
    preloadAdjacentImages();
}

// May be called repeatedly, as openInEditor and the destructor both do: once monitoring_ and
// hostWindow_ are cleared, further calls return at once. Both are tested because appear can run
// without a window.
void FullscreenImageModel::disappear() {
    if (!monitoring_ && !hostWindow_) return;
    if (services_.clearPriorityImage) services_.clearPriorityImage();
    if (hostWindow_) {
        hostWindow_->setLevel(savedWindowLevel_.value_or(FullscreenHostWindow::kNormalLevel));
        hostWindow_ = nullptr;
    }
    monitoring_ = false;
    subscriptions_.clear();
}

// Answers what handleKeyEvent would return, without acting. The window test and the passOn rule
// must stay the same in both.
bool FullscreenImageModel::consumesKeyEvent(const FullscreenKeyEvent& event,
                                            const FullscreenHostWindow* eventWindow) const {
    if (!monitoring_ || !hostWindow_ || eventWindow != hostWindow_) return false;
    return fullscreenKeyAction(event) != FullscreenKeyAction::passOn;
}

bool FullscreenImageModel::handleKeyEvent(const FullscreenKeyEvent& event, const FullscreenHostWindow* eventWindow) {
    if (!monitoring_ || !hostWindow_ || eventWindow != hostWindow_) return false;
    switch (fullscreenKeyAction(event)) {
    case FullscreenKeyAction::passOn: return false;
    case FullscreenKeyAction::swallow: return true;
    case FullscreenKeyAction::previous:
        // Stamped at the key press, before the later turn on which the selection changes.
        navigationStartTime.set(platform::Clock::current().now());
        log(kSeparator);
        log("⌨️ LEFT ARROW → Previous image");
        navigatePrevious();
        return true;
    case FullscreenKeyAction::next:
        navigationStartTime.set(platform::Clock::current().now());
        log(kSeparator);
        log("⌨️ RIGHT ARROW → Next image");
        navigateNext();
        return true;
    case FullscreenKeyAction::close:
        // On the next turn, so that the key handler returns before the view is removed.
        platform::onMain([this, alive = std::weak_ptr<bool>(alive_)] {
            if (auto a = alive.lock(); a && *a) close();
        });
        return true;
    case FullscreenKeyAction::zoomIn: postCameraCommand("zoomIn"); return true;
    case FullscreenKeyAction::zoomOut: postCameraCommand("zoomOut"); return true;
    case FullscreenKeyAction::zoomModeOn: postCameraCommand("zoomModeOn"); return true;
    case FullscreenKeyAction::zoomModeOff: postCameraCommand("zoomModeOff"); return true;
    case FullscreenKeyAction::openEditor:
        // Deferred like close, because openInEditor calls disappear, which clears the window and
        // subscriptions.
        platform::onMain([this, alive = std::weak_ptr<bool>(alive_)] {
            if (auto a = alive.lock(); a && *a) openInEditor();
        });
        return true;
    }
    return false;
}

void FullscreenImageModel::navigateNext() { navigate(true); }
void FullscreenImageModel::navigatePrevious() { navigate(false); }

void FullscreenImageModel::navigate(bool forward) {
    log(forward ? "➡️ navigateNext() called" : "⬅️ navigatePrevious() called");
    // The selection changes on the next turn: a key pressed before then steps on from the
    // photo the earlier step will show, so quick presses are not lost.
    std::optional<std::size_t> index = pendingStep_ ? indexOf(*pendingStep_) : std::nullopt;
    // Used when no step is pending or the pending URL is not in the list.
    if (!index) index = currentIndex();
    if (!index) return;
    const std::size_t n = allImages_.size();
    if (n == 0) return;
    // Wraps at both ends: with 5 images, next from 4 gives 5 % 5 = 0, and previous from 0 gives 4
    // % 5 = 4. Adding n before subtracting 1 keeps the unsigned index from going below zero.
    const std::size_t target = forward ? (*index + 1) % n : (*index + n - 1) % n;
    const URL url = allImages_[target].url();
    pendingStep_ = url;
    log("📝 Will select: " + fileName(url));
    platform::onMain([this, alive = std::weak_ptr<bool>(alive_), url] {
        const auto a = alive.lock();
        if (!a || !*a) return;
        // Only the newest step clears the mark. After two quick presses from image 2, the block
        // for image 3 finds image 4 pending and leaves it.
        if (pendingStep_ == url) pendingStep_.reset();
        log("🔄 Calling selectImage()");
        selection_.selectImage(url);
        log("✅ selectImage() returned");
    });
}

// Runs for a new URL whether navigate or other code selected it. The URL serves only the log; the
// steps below read the selection themselves.
void FullscreenImageModel::selectionChanged(const std::optional<URL>& url) {
    log("🔔 onChange triggered - URL: " + (url ? fileName(*url) : std::string("nil")));
    isZoomed.set(false);
    zoomScale.set(1.0);
    log("⚙️ Reset zoom state");
    refreshPixelSize();
    preloadAdjacentImages();
    log("✅ onChange complete");
}

void FullscreenImageModel::refreshPixelSize() {
    const std::optional<ImageFile> selected = selectedImageFile();
    // Set at once, even to empty, so the previous image's size does not remain while the new one
    // is read.
    pixelSize.set(selected ? selected->cachedSize : std::nullopt);
    if (!selected || selected->cachedSize) return;
    // Reading the size opens the file: done off the main thread.
    services_.workQueue->async([this, alive = std::weak_ptr<bool>(alive_), image = *selected] {
        std::optional<PixelSize> size = image.pixelSize();
        if (!size) return;
        platform::onMain([this, alive, url = image.url(), size] {
            const auto a = alive.lock();
            if (!a || !*a) return;
            // The selection may have moved on during the read; a size for an image no longer
            // selected is dropped.
            if (selection_.selectedImageURL().get() == url) pixelSize.set(size);
        });
    });
}

// Unlike navigate, this does not wrap: with 5 images, index 0 preloads only 1 and index 4 only 3.
void FullscreenImageModel::preloadAdjacentImages() {
    const std::optional<std::size_t> index = currentIndex();
    if (!index) return;
    std::vector<URL> neighbours;
    if (*index >= 1) neighbours.push_back(allImages_[*index - 1].url());
    if (*index + 1 < allImages_.size()) neighbours.push_back(allImages_[*index + 1].url());
    for (const URL& url : neighbours) {
        if (isX3F(url)) continue;
        // Sidecar monitoring lists the folder and a cached level is decoded at once: neither
        // belongs on the main thread.
        services_.workQueue->async([levels = services_.levels, url] {
            levels->startSidecarMonitoring(url);
            levels->markVisible(url);
            // The picture is ignored here; the call serves only to request the tiny level ahead of
            // a step.
            levels->requestLevelImage(url, Resolution::tiny, [](std::optional<platform::Picture>) {});
        });
    }
}

// With nothing selected the view stays open. The image is copied first, so its URL is still at
// hand after the view has been taken down.
void FullscreenImageModel::openInEditor() {
    const std::optional<ImageFile> selected = selectedImageFile();
    if (!selected) return;
    isPresented_.assign(false);
    // Lower the window before the editor opens, or the editor would open behind it.
    disappear();
    if (services_.openEditor) services_.openEditor(selected->url());
}

// Only changes the binding; the window level is restored by disappear, at the latest from the
// destructor.
void FullscreenImageModel::close() { isPresented_.assign(false); }

// The model does not move the camera itself: the command travels as text under "command", so its
// spelling must match what observers expect.
void FullscreenImageModel::postCameraCommand(const std::string& command) {
    services_.center->post(kCameraCommandNotification, nullptr, ValueMap{{"command", Value(command)}});
}

// Works on a copy and assigns it once, so observers get a list that is already trimmed.
void FullscreenImageModel::log(const std::string& text) {
    std::vector<LogEntry> entries = logMessages.get();
    entries.push_back(LogEntry{UUID::random(),
                               "[" + MetalFullscreenView::Coordinator::logTimestamp(platform::Clock::current().now()) +
                                   "] " + text,
                               LogType::info});
    // Drops the oldest entries: at one over the limit, the range to erase holds just the first.
    if (entries.size() > kLogLimit) entries.erase(entries.begin(), entries.end() - std::ptrdiff_t(kLogLimit));
    logMessages.set(std::move(entries));
}

}  // namespace vt
