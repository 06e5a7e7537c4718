// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"

#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Presets/PresetsMenu/PresetFile.h"
#include "Utils/Logging/Log.h"

#include <chrono>

namespace vt {

// Turns menu highlights into preview pictures on the surface that shows the selected photo. A
// highlight waits out a debounce on the main queue, then startRender picks a surface and queues
// render on the serial queue, and the picture goes back to the main queue to be shown. The
// generation counter ties these stages together: each render carries the value it started with as
// a token and gives up once the counter has moved on. Surfaces and the centre are held weakly
// across the queues, so pending work does not keep them alive.
std::shared_ptr<PresetHoverPreviewCenter> PresetHoverPreviewCenter::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<PresetHoverPreviewCenter>> center(make());
    return *center;
}

std::shared_ptr<PresetHoverPreviewCenter> PresetHoverPreviewCenter::make() {
    // The constructor is private, so std::make_shared cannot reach it. A shared_ptr must own the
    // object, or weak_from_this would give the delayed and queued work an empty reference.
    return std::shared_ptr<PresetHoverPreviewCenter>(new PresetHoverPreviewCenter());
}

// The serial queue runs one render at a time; jobs that went stale while waiting behind a slow one
// end at their first token check.
PresetHoverPreviewCenter::PresetHoverPreviewCenter()
    : renderer(&MultiResolutionCache::renderHoverPreview),
      renderQueue_(platform::DispatchQueue::serial("plumbrook.preset-hover-preview", platform::QoS::userInitiated)) {}

void PresetHoverPreviewCenter::setFullscreen(std::weak_ptr<PresetHoverPreviewSurface> surface) {
    fullscreen_ = std::move(surface);
}

void PresetHoverPreviewCenter::setGrid(std::weak_ptr<PresetHoverPreviewSurface> surface) { grid_ = std::move(surface); }

void PresetHoverPreviewCenter::unregister(const PresetHoverPreviewSurface* surface) {
    // A surface unregisters from its destructor, when its weak references have already
    // expired, so compare the stored control block's object by address, not by lock().
    const auto refersTo = [surface](const std::weak_ptr<PresetHoverPreviewSurface>& ref) {
        if (ref.expired()) return true;
        return ref.lock().get() == surface;
    };
    if (refersTo(fullscreen_)) fullscreen_.reset();
    if (refersTo(grid_)) grid_.reset();
}

// Locked because the render queue reads the counter while the main queue bumps it.
std::uint64_t PresetHoverPreviewCenter::generation() const {
    const std::lock_guard guard(lock_);
    return generation_;
}

std::uint64_t PresetHoverPreviewCenter::bumpGeneration() {
    const std::lock_guard guard(lock_);
    return ++generation_;
}

void PresetHoverPreviewCenter::setHighlightedPreset(const std::optional<URL>& preset) {
    // A repeated highlight of the same preset neither restarts the delay nor drops a render
    // already under way.
    if (preset == highlighted_) return;
    highlighted_ = preset;
    // The delayed block cannot be taken back, so it is flagged instead; it shares ownership of the
    // flag and can still read it after the reset below.
    if (debounceWork_) debounceWork_->cancelled = true;
    debounceWork_.reset();
    if (!preset) {
        clearSurfaces();
        return;
    }
    // Drops a render still running for the preset highlighted before, without waiting for the new
    // delay to end.
    bumpGeneration();
    auto work = std::make_shared<DebounceWork>();
    debounceWork_ = work;
    std::weak_ptr<PresetHoverPreviewCenter> weakSelf = weak_from_this();
    platform::onMainAfter(platform::Duration(kDebounceSeconds), [weakSelf, work, url = *preset] {
        if (work->cancelled) return;
        if (const auto self = weakSelf.lock()) self->startRender(url);
    });
}

// Unlike setHighlightedPreset with nothing, this has no early return, so the surfaces are cleared
// even when no preset was highlighted.
void PresetHoverPreviewCenter::clearHighlightedPreset() {
    highlighted_.reset();
    if (debounceWork_) debounceWork_->cancelled = true;
    debounceWork_.reset();
    clearSurfaces();
}

void PresetHoverPreviewCenter::clearSurfaces() {
    // Bumped before the surfaces are cleared, so a picture already on its way to the main queue
    // fails its token check and cannot bring the preview back.
    bumpGeneration();
    if (const auto surface = fullscreen_.lock()) surface->clearHoverPreview();
    if (const auto surface = grid_.lock()) surface->clearHoverPreview();
}

// Runs when the debounce ends. The selected image is asked for now, not at highlight time, so the
// preview follows the current selection.
void PresetHoverPreviewCenter::startRender(const URL& preset) {
    debounceWork_.reset();
    const std::optional<URL> image = selectedImage ? selectedImage() : std::nullopt;
    if (!image) return;
    std::shared_ptr<PresetHoverPreviewSurface> surface;
    std::optional<int> size;
    // The full-screen surface is asked first; the grid gets its turn only when the former is gone
    // or does not show the image.
    if (const auto full = fullscreen_.lock()) {
        size = full->hoverPreviewSize(*image);
        if (size) surface = full;
    }
    if (!surface) {
        if (const auto grid = grid_.lock()) {
            size = grid->hoverPreviewSize(*image);
            if (size) surface = grid;
        }
    }
    if (!surface) return;
    // Example: a highlight bumps the counter to 5 and this makes it 6, so the render carries token
    // 6; the next highlight makes it 7 and that render is dropped.
    const std::uint64_t token = bumpGeneration();
    std::weak_ptr<PresetHoverPreviewCenter> weakSelf = weak_from_this();
    std::weak_ptr<PresetHoverPreviewSurface> weakSurface = surface;
    renderQueue_->async([weakSelf, weakSurface, token, image = *image, preset, size = *size] {
        render(weakSelf, weakSurface, token, image, preset, size);
    });
}

// Static, with weak references, so that a queued job does not hold the centre or the surface.
// Strong references live only inside the short blocks, not during the file read or the render
// itself.
void PresetHoverPreviewCenter::render(const std::weak_ptr<PresetHoverPreviewCenter>& weakCenter,
                                      const std::weak_ptr<PresetHoverPreviewSurface>& weakSurface,
                                      std::uint64_t token, const URL& image, const URL& preset, int size) {
    Renderer renderer;
    {
        const auto center = weakCenter.lock();
        const auto surface = weakSurface.lock();
        if (!center || !surface || center->generation() != token) return;
        surface->prepareHoverPreview(image);
        // Copied so that the render can run after the strong reference to the centre is released.
        renderer = center->renderer;
    }
    const auto stored = RawDevelopPresets::readPresetFile(preset);
    if (!stored) {
        VT_BLOG("⚠️ preset unreadable: " + preset.filename().string());
        return;
    }
    {
        // Checked again after the file read, so that a stale job ends before the costly render.
        const auto center = weakCenter.lock();
        if (!center || center->generation() != token) return;
    }
    if (!renderer) return;
    const auto started = platform::Clock::current().uptime();
    std::optional<platform::Picture> rendered = renderer(image, stored->payload, size);
    if (!rendered || rendered->isNull()) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             platform::Clock::current().uptime() - started)
                             .count();
    platform::onMain([weakCenter, weakSurface, token, image, preset, size, elapsed,
                      picture = std::move(*rendered)] {
        // The last check is made on the main queue, where highlights and clears also happen, so
        // the generation cannot change between this check and the show.
        const auto center = weakCenter.lock();
        const auto surface = weakSurface.lock();
        if (!center || !surface || center->generation() != token) return;
        VT_BLOG("👁 preset hover “" + preset.stem().string() + "” on " + image.filename().string() + " @" +
                std::to_string(size) + "px in " + std::to_string(elapsed) + " ms");
        surface->showHoverPreview(picture, image);
    });
}

}  // namespace vt
