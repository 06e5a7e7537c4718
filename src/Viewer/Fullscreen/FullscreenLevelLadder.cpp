// SPDX-License-Identifier: GPL-3.0-or-later
// The level ladder: 512, 1024 and 2048 px levels of the shown image put on screen one after
// the other, each from the RAM tier when it is there, else from the cache's HEIC files.
#include "Cache/TexturePreloader/LevelTexture.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"
#include "Viewer/Fullscreen/MetalFullscreenView.h"

namespace vt {

namespace {

using Coordinator = MetalFullscreenView::Coordinator;

// Starts the terminal colour sequences in the log lines; "[0m" after it resets the colour.
const std::string kEscape = "\x1b";

std::string px(Resolution level) { return std::to_string(pixelSize(level)); }

}  // namespace

// Starts the ladder for a newly shown image. The shared record is set first because every later
// step compares its own URL with it, which is how steps still pending for the previous image end
// themselves.
void Coordinator::loadImage(const URL& url) {
    {
        const std::lock_guard guard(current_->lock);
        current_->url = url;
    }
    if (renderer_) {
        renderer_->zoom = 1;
        renderer_->pan = {0, 0};
        // Another photo's picture must not stay on screen under this one's name: a rating or
        // a rotation chosen now acts on `url`.
        if (renderer_->currentImageURL != url) {
            // currentImageURL still names the previous photo here, as it is updated only further
            // down. Loading the same URL again keeps its texture on screen until a level replaces
            // it.
            renderer_->texture.reset();
            renderer_->hoverOverrideTexture.reset();
        }
    }
    const std::weak_ptr<Coordinator> weakSelf = weak_from_this();
    platform::onMain([weakSelf, url] {
        const auto self = weakSelf.lock();
        // The user may have moved on before this queued block runs, so the URL is checked again.
        if (!self || !self->current_->is(url)) return;
        if (self->mtkView_) self->syncZoomBindings();
        self->currentResolution_.assign("Loading...");
    });
    services_.levels->setPriorityImage(url);
    if (renderer_) renderer_->currentImageURL = url;
    loadLevel(url, {Resolution::small, Resolution::medium, Resolution::large}, 0);
}

// Runs one step of the ladder. Each outcome, shown or failed, leads to loadNextLevel, which comes
// back here with index + 1; with three levels, index 3 ends the chain. A changed image ends it
// early.
void Coordinator::loadLevel(const URL& url, const Ladder& ladder, std::size_t index) {
    if (index >= ladder.size()) return;
    if (!current_->is(url)) return;
    const Resolution level = ladder[index];
    const bool first = index == 0;
    const std::weak_ptr<Coordinator> weakSelf = weak_from_this();

    // Only these levels can be in the RAM tier, so of the ladder loadImage builds, just the first
    // step can be answered here.
    if (level == Resolution::tiny || level == Resolution::small) {
        if (TextureRef texture = services_.levels->ramTexture(url, level)) {
            VT_BLOG(kEscape + "[32m⚡ RAM → " + px(level) + "px loaded from memory" + kEscape + "[0m");
            platform::onMain([weakSelf, texture = std::move(texture), level, first, url, ladder, index] {
                if (const auto self = weakSelf.lock())
                    self->showLevelTexture(texture, level, first, url, ladder, index, Source::ram);
            });
            return;
        }
    }

    VT_BLOG(kEscape + "[38;5;208m💾 DISK → Loading " + px(level) + "px from HEIF cache..." + kEscape + "[0m");
    // For this extension the cache is never asked: a level not found in RAM counts as failed, and
    // the ladder still runs through its remaining steps.
    if (platform::lowercaseExtension(url) == "x3f") {
        if (current_->is(url)) failStep(weakSelf, url, ladder, index);
        return;
    }
    services_.levels->startSidecarMonitoring(url);
    services_.levels->markVisible(url);
    // The answer may come on the cache's thread: it holds the coordinator only weakly and
    // checks the shown image through the shared, locked record.
    services_.levels->requestLevelImage(
        url, level,
        [weakSelf, current = std::shared_ptr<const CurrentImage>(current_), url, ladder, index,
         first](std::optional<platform::Picture> image) {
            uploadLevelImage(weakSelf, current, std::move(image), url, ladder, index, first);
        });
}

// May run on the cache's thread, so it works from its arguments alone and leaves everything that
// touches the coordinator to blocks posted to the main queue.
void Coordinator::uploadLevelImage(const std::weak_ptr<Coordinator>& weakSelf,
                                   const std::shared_ptr<const CurrentImage>& current,
                                   std::optional<platform::Picture> image, const URL& url, const Ladder& ladder,
                                   std::size_t index, bool first) {
    // Checked before the texture is built, so no upload work is spent on an image already left.
    if (weakSelf.expired() || !current->is(url)) return;
    if (!image || image->isNull()) {
        failStep(weakSelf, url, ladder, index);
        return;
    }
    const Resolution level = ladder[index];
    VT_BLOG(kEscape + "[38;5;208m💾 DISK → " + px(level) + "px loaded (" + std::to_string(image->width()) + "×" +
            std::to_string(image->height()) + ")" + kEscape + "[0m");
    TextureRef texture = makeLevelTexture(*image);
    if (!texture) {
        logFor(weakSelf, "⚠️ Texture creation failed", LogType::error);
        // A level that cannot be uploaded does not end the ladder; the next one is tried without
        // the delay that follows a shown level.
        platform::onMain([weakSelf, url, ladder, index] {
            if (const auto self = weakSelf.lock()) self->loadNextLevel(url, ladder, index);
        });
        return;
    }
    platform::onMain([weakSelf, texture = std::move(texture), level, first, url, ladder, index] {
        if (const auto self = weakSelf.lock())
            self->showLevelTexture(texture, level, first, url, ladder, index, Source::disk);
    });
}

// Logs the failed level and moves on to the next. The renderer's texture is not touched, so a
// smaller level already on screen stays there.
void Coordinator::failStep(const std::weak_ptr<Coordinator>& weakSelf, const URL& url, const Ladder& ladder,
                           std::size_t index) {
    logFor(weakSelf, "⚠️ Failed to load " + px(ladder[index]) + "px", LogType::error);
    platform::onMain([weakSelf, url, ladder, index] {
        if (const auto self = weakSelf.lock()) self->loadNextLevel(url, ladder, index);
    });
}

// Both sources end here, on the main queue. Puts the level on screen, updates the label and
// schedules the next step.
void Coordinator::showLevelTexture(TextureRef texture, Resolution level, bool first, const URL& url,
                                   const Ladder& ladder, std::size_t index, Source source) {
    // A level of an image the viewer has moved away from never reaches the screen.
    if (!current_->is(url)) return;
    if (renderer_) renderer_->texture = std::move(texture);
    // For example "512px (RAM)" for a small level found in memory.
    currentResolution_.assign(px(level) + (source == Source::ram ? "px (RAM)" : "px (DISK)"));
    // Only the first step clears the navigation start time, and only when one is set, so no
    // needless assignment is made.
    if (first && navigationStartTime_.value()) navigationStartTime_.assign(std::nullopt);
    const std::weak_ptr<Coordinator> weakSelf = weak_from_this();
    // The next level waits kNextLevelDelay. If the image changes meanwhile, the URL check in
    // loadLevel drops the step; if the coordinator is gone, the weak pointer does.
    platform::onMainAfter(platform::Duration(kNextLevelDelay), [weakSelf, url, ladder, index] {
        if (const auto self = weakSelf.lock()) self->loadNextLevel(url, ladder, index);
    });
}

// Needs no bounds or URL check of its own, since loadLevel makes both first.
void Coordinator::loadNextLevel(const URL& url, const Ladder& ladder, std::size_t index) {
    loadLevel(url, ladder, index + 1);
}

}  // namespace vt
