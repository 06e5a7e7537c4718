// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/Resolution.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace vt {

// The first images of the newest folder whose level is wanted at once, and the pool threads
// that render them. A newer folder replaces the images an older one has not begun; at most
// `threadLimit` threads render, and of them only one takes images for the develop engine,
// whose renders run one at a time anyway. Otherwise every folder opened in a row would hold
// a pool thread per RAW image waiting for the develop lock until all of them had drained.
class ImmediateRenderList {
public:
    struct Render {
        std::filesystem::path image;
        Resolution level = Resolution::tiny;
        std::uint64_t round = 0;  // which replace() put it in
    };

    explicit ImmediateRenderList(std::size_t threadLimit) : threadLimit_(threadLimit) {}

    // Puts `images` in place of the waiting ones; answers how many rendering threads to start.
    std::size_t replace(const std::vector<std::filesystem::path>& images, Resolution level);
    // The next render for a rendering thread; none when nothing waits, and the thread ends.
    std::optional<Render> takeNext();
    // Before a render through the develop engine: true when the calling thread develops it,
    // until endDeveloping. False when another thread is developing: the render is left for
    // that thread (or dropped, when a newer folder replaced the list meanwhile), and the
    // calling thread ends.
    bool beginDeveloping(const Render& render);
    void endDeveloping();

private:
    std::mutex lock_;
    std::deque<Render> waiting_;
    std::deque<Render> waitingToDevelop_;  // set aside while another thread develops
    std::uint64_t round_ = 0;
    std::size_t threads_ = 0;
    bool developing_ = false;
    const std::size_t threadLimit_;
};

}  // namespace vt
