// SPDX-License-Identifier: GPL-3.0-or-later
// The coordinator's life, its observers, camera commands, keys, log list and the preset hover
// preview surface.
#include "Cache/TexturePreloader/LevelTexture.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/System/PendingWrites.h"
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "Utils/Logging/Log.h"
#include "Viewer/Fullscreen/MetalFullscreenView.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace vt {

namespace {

using Coordinator = MetalFullscreenView::Coordinator;

// Ties the renderer to the viewer's bindings, notifications, keys and log list. makeCoordinator
// creates the object and then calls start, which makes the renderer, loads the first image,
// registers for hover previews and subscribes to notifications. Later changes from the view arrive
// through updateNSView, while camera commands change the renderer and send its zoom back through
// syncZoomBindings. Notification handlers and log updates hold the coordinator weakly, so they do
// nothing once it is gone.
const platform::QueuePtr& sharedSidecarWriteQueue() {
    // One queue for the whole process: viewers that bring no queue of their own share it, so their
    // sidecar writes keep one order.
    static platform::detail::NoDestructor<platform::QueuePtr> queue(
        platform::PendingWrites::serialQueue("com.plumbrook.fullscreen.sidecarwrites", platform::QoS::userInitiated));
    return *queue;
}

// Gives null for a missing key. The string belongs to the notification, so it must not be kept
// beyond the handler.
const std::string* stringInfo(const platform::Notification& note, const char* key) {
    const auto found = note.userInfo.find(key);
    return found == note.userInfo.end() ? nullptr : found->second.asString();
}

}  // namespace

std::shared_ptr<Coordinator> MetalFullscreenView::makeCoordinator(FullscreenViewerServices services) const {
    auto coordinator = std::make_shared<Coordinator>(*this, std::move(services));
    // Cannot move into the constructor: start uses weak_from_this, which is empty until a
    // shared_ptr owns the object.
    coordinator->start(imageURL);
    return coordinator;
}

void MetalFullscreenView::updateNSView(Coordinator& coordinator) const {
    // Differences up to 0.001 are ignored here and in syncZoomBindings alike, so the binding and
    // the renderer do not keep correcting one another.
    if (MetalFullscreenRenderer* renderer = coordinator.renderer()) renderer->applyZoomBinding(zoomScale.value());
    // The view may update for reasons other than a new image; the comparison avoids a reload then.
    if (coordinator.currentURL() != imageURL) coordinator.loadImage(imageURL);
}

Coordinator::Coordinator(const MetalFullscreenView& view, FullscreenViewerServices services)
    : services_(std::move(services)),
      isZoomed_(view.isZoomed),
      zoomScale_(view.zoomScale),
      currentResolution_(view.currentResolution),
      logMessages_(view.logMessages),
      navigationStartTime_(view.navigationStartTime) {
    // Defaults are settled once here, so the other methods use the services without testing for
    // null.
    if (!services_.notificationCenter) services_.notificationCenter = &platform::NotificationCenter::defaultCenter();
    if (!services_.levels) services_.levels = makeCacheLevelSource();
    if (!services_.ratingService) services_.ratingService = &XMPRatingService::shared();
    if (!services_.hoverPreviewCenter) services_.hoverPreviewCenter = PresetHoverPreviewCenter::shared();
    if (!services_.sidecarWriteQueue) services_.sidecarWriteQueue = sharedSidecarWriteQueue();
    // Needs no lock, as no other thread can know the object yet.
    current_->url = view.imageURL;
}

// Weak pointers to this object have already expired here, so the raw address serves to identify
// it.
Coordinator::~Coordinator() { services_.hoverPreviewCenter->unregister(this); }

void Coordinator::start(const URL& imageURL) {
    // The CPU is always there to draw with, so the renderer always exists.
    renderer_ = std::make_unique<MetalFullscreenRenderer>(services_.rotationWriter);
    loadImage(imageURL);
    services_.hoverPreviewCenter->setFullscreen(weak_from_this());
    installObservers();
}

void Coordinator::installObservers() {
    platform::NotificationCenter& center = *services_.notificationCenter;
    const std::weak_ptr<Coordinator> weakSelf = weak_from_this();
    const auto main = platform::DispatchQueue::main();

    cameraObserver_ = platform::ScopedObservation(
        center, center.addObserver("PBFullscreenCameraCommand", main, [weakSelf](const platform::Notification& note) {
            const auto self = weakSelf.lock();
            const std::string* command = stringInfo(note, "command");
            if (!self || !command) return;
            if (*command == "zoomModeOn" || *command == "zoomModeOff" || *command == "zoomIn" || *command == "zoomOut")
                self->handleCameraCommand(*command);
        }));

    rotationObserver_ = platform::ScopedObservation(
        center, center.addObserver("RotateImage", main, [weakSelf](const platform::Notification& note) {
            const auto self = weakSelf.lock();
            const std::string* direction = stringInfo(note, "direction");
            if (!self || !direction || !self->renderer_) return;
            // A viewer outside the key window ignores the command, so one notification does not
            // turn the images of several open viewers.
            if (!self->mtkView_ || !self->mtkView_->isInKeyWindow()) return;
            if (*direction == "clockwise") self->renderer_->rotateBy(+1);
            else if (*direction == "counterclockwise") self->renderer_->rotateBy(-1);
        }));

    rotationChangedObserver_ = platform::ScopedObservation(
        center, center.addObserver("ImageRotationChanged", main, [weakSelf](const platform::Notification& note) {
            const auto self = weakSelf.lock();
            const std::string* image = stringInfo(note, "imageURL");
            if (!self || !image || self->currentURL() != URL(*image)) return;
            // The levels were just turned on disk; show them again from the start.
            platform::onMainAfter(platform::Duration(kRotationReloadDelay),
                                  [self, url = URL(*image)] { self->loadImage(url); });
        }));
}

// Compares under the lock without copying the URL; an unset URL matches nothing.
bool Coordinator::CurrentImage::is(const URL& other) const {
    const std::lock_guard guard(lock);
    return url && *url == other;
}

// Returns a copy made under the lock, so the result stays valid when the current image changes.
std::optional<Coordinator::URL> Coordinator::currentURL() const {
    const std::lock_guard guard(current_->lock);
    return current_->url;
}

void Coordinator::syncZoomBindings() {
    if (!renderer_) return;
    const double z = renderer_->zoom;
    if (std::fabs(zoomScale_.value() - z) > 0.001) zoomScale_.assign(z);
    // Zoom 1 is the fitted size: 1.0005 still counts as fitted, 1.002 as zoomed. Both bindings are
    // assigned just on a real change, which spares needless view updates.
    const bool zoomed = !(std::fabs(z - 1) < 0.001);
    if (zoomed != isZoomed_.value()) isZoomed_.assign(zoomed);
}

void Coordinator::handleCameraCommand(const std::string& command) {
    if (!renderer_ || !mtkView_) return;
    if (command == "zoomModeOn") {
        mtkView_->applyZoomMode(true);
    } else if (command == "zoomModeOff") {
        mtkView_->applyZoomMode(false);
    } else if (command == "zoomIn" || command == "zoomOut") {
        const platform::Size view = mtkView_->viewSize();
        const platform::Size v = fullscreenViewSize(view.width, view.height);
        // Anchoring at the view centre makes zoomBy scale the pan by the zoom ratio: doubling the
        // zoom turns a pan of 40 into 80, before clamping.
        renderer_->zoomBy(command == "zoomIn" ? 2.0 : 0.5, {v.width * 0.5, v.height * 0.5}, v);
        syncZoomBindings();
    }
}

void Coordinator::handleKeyDown(Key key, bool commandHeld) {
    if (!commandHeld || !renderer_) return;
    if (key == Key::rightBracket) renderer_->rotateBy(+1);
    else if (key == Key::leftBracket) renderer_->rotateBy(-1);
}

std::string Coordinator::logTimestamp(Date time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    // Writes into a local buffer, unlike localtime, so threads can log at the same time.
    localtime_r(&seconds, &local);
    const auto sinceEpoch = time.time_since_epoch();
    const long long millis =
        (std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch) % std::chrono::seconds(1)).count();
    int hour = local.tm_hour % 12;
    // On a 12-hour clock both 0 and 12 show as 12: 00:05 becomes 12:05 AM, 13:05 becomes 1:05 PM.
    if (hour == 0) hour = 12;
    char text[48];
    // Before the epoch the remainder is negative, so 1000 is added: -250 becomes 750.
    std::snprintf(text, sizeof text, "%d:%02d:%02d.%03lld %s", hour, local.tm_min, local.tm_sec,
                  millis < 0 ? millis + 1000 : millis, local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

void Coordinator::log(const std::string& message, LogType type) { logFor(weak_from_this(), message, type); }

void Coordinator::logFor(const std::weak_ptr<Coordinator>& weakSelf, const std::string& message, LogType type) {
    // The text decides, not the type: other messages reach neither the log nor the list.
    const bool recorded = message.find("TOTAL NAVIGATION TIME") != std::string::npos ||
                          message.find("⚠️") != std::string::npos || message.find("❌") != std::string::npos;
    if (!recorded) return;
    std::string line = "[";
    // The time is taken before the hop to the main queue, so it tells when the message was logged,
    // not when the list changed.
    line.append(logTimestamp(platform::Clock::current().now())).append("] ").append(message);
    VT_BLOG(line);
    platform::onMain([weakSelf, line = std::move(line), type] {
        const auto self = weakSelf.lock();
        if (!self) return;
        std::vector<LogEntry> entries = self->logMessages_.value();
        entries.push_back(LogEntry{UUID::random(), line, type});
        // Drops the oldest lines so that the newest kLogLimit remain.
        if (entries.size() > kLogLimit) entries.erase(entries.begin(), entries.end() - std::ptrdiff_t(kLogLimit));
        self->logMessages_.assign(std::move(entries));
    });
}

std::optional<int> Coordinator::hoverPreviewSize(const URL& image) {
    // An image other than the shown one gets no size, and showHoverPreview refuses it too.
    if (currentURL() == image) return kHoverPreviewSize;
    return std::nullopt;
}

void Coordinator::prepareHoverPreview(const URL&) {}

void Coordinator::showHoverPreview(const platform::Picture& rendered, const URL& image) {
    // The shown image may have changed while the preview was being rendered, so it is compared
    // again.
    if (!renderer_ || currentURL() != image) return;
    // If no texture can be made, the override already in place stays.
    if (TextureRef texture = makeLevelTexture(rendered)) renderer_->hoverOverrideTexture = std::move(texture);
}

void Coordinator::clearHoverPreview() {
    if (renderer_) renderer_->hoverOverrideTexture.reset();
}

}  // namespace vt
