// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/Resolution.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Image/Picture.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vt {

class FullscreenLevelSource;

// What receives the ladder's levels: each replaces the previous one, shown one point per
// pixel at the origin.
class ProgressiveImageTarget {
public:
    virtual ~ProgressiveImageTarget() = default;
    virtual void showLevelImage(const platform::Picture& image) = 0;
};

// The coordinator of the zoomable progressive image view: reports double clicks to the
// owner and fills an image view with cached levels one after the other, smallest first, so
// that something shows at once and sharper levels follow. Main thread.
class ProgressiveImageLadder : public std::enable_shared_from_this<ProgressiveImageLadder> {
public:
    using URL = std::filesystem::path;
    using Levels = std::vector<Resolution>;

    // Pause after a level was shown, before the next one is asked for.
    static constexpr double kNextLevelDelay = 0.1;

    // `levels` null: the shared thumbnail cache. `workQueue` null: a global queue; the
    // cache is never asked on the main thread, since it lists folders and decodes levels.
    static std::shared_ptr<ProgressiveImageLadder> make(std::function<void()> onDoubleClick,
                                                        std::shared_ptr<FullscreenLevelSource> levels = nullptr,
                                                        platform::QueuePtr workQueue = nullptr);

    // The double-click recognizer's action: tells the owner, changes no zoom.
    void handleDoubleClick();

    // One step of the ladder: asks for levels[index] and, once it is shown (or could not be
    // had), goes on to the next. An "x3f" file is never asked for. A target that is gone
    // ends the ladder: a destroyed view never receives a level.
    void loadLevel(const URL& url, Levels levels, std::size_t index, std::weak_ptr<ProgressiveImageTarget> imageView);

    // The image the owning view shows; the ladder neither reads nor writes it.
    std::optional<URL> currentURL;

private:
    ProgressiveImageLadder(std::function<void()> onDoubleClick, std::shared_ptr<FullscreenLevelSource> levels,
                           platform::QueuePtr workQueue);
    void levelArrived(const URL& url, Levels levels, std::size_t index,
                      const std::weak_ptr<ProgressiveImageTarget>& imageView, std::optional<platform::Picture> image);

    std::function<void()> onDoubleClick_;
    std::shared_ptr<FullscreenLevelSource> levels_;
    platform::QueuePtr workQueue_;
};

}  // namespace vt
