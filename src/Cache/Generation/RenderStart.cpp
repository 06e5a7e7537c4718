// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/RenderStart.h"

namespace vt {

namespace {
// Keeps a stack of render scopes for each thread, linked through `outer`. A lookup walks from the
// newest scope outwards, so a nested scope hides the count of an outer one for the same cache and
// image.
thread_local const RenderStart* innermost = nullptr;
}

RenderStart::RenderStart(const void* cache, std::string image, std::uint64_t count)
    : outer(innermost), cache(cache), image(std::move(image)), count(count) {
    innermost = this;
}

// Scopes must end in the reverse order of their start, on the thread that made them.
RenderStart::~RenderStart() { innermost = outer; }

std::optional<std::uint64_t> RenderStart::of(const void* cache, const std::string& image) {
    for (const RenderStart* scope = innermost; scope; scope = scope->outer)
        if (scope->cache == cache && scope->image == image) return scope->count;
    return std::nullopt;
}

}  // namespace vt
