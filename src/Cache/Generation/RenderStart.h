// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Invalidation/InvalidationGenerations.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// The invalidation count at which the work on this thread began, for the renders it calls:
// a render of the processing loop started when the loop took its item, not when the
// renderer (which tests may wrap) was entered.
class RenderStart {
public:
    RenderStart(const void* cache, std::string image, std::uint64_t count);
    ~RenderStart();
    RenderStart(const RenderStart&) = delete;
    RenderStart& operator=(const RenderStart&) = delete;

    // The count set on this thread for the cache and image, if any.
    static std::optional<std::uint64_t> of(const void* cache, const std::string& image);

private:
    const RenderStart* outer;
    const void* cache;
    std::string image;
    std::uint64_t count;
};

// Runs a render of the image (a callable returning a Result whose error is a GenerationError)
// and runs it again while the image was invalidated during it, at most `maxRedos` times: its
// pixels were read from content that may be gone, and they were not filed.
template <class Render>
auto renderFromCurrentContent(const void* cache, const std::string& image, const InvalidationGenerations& counts,
                              int maxRedos, Render&& render) {
    for (int redo = 0;; ++redo) {
        RenderStart start(cache, image, counts.current(image));
        auto result = render();
        if (result || !result.error().isSuperseded() || redo == maxRedos) return result;
    }
}

}  // namespace vt
