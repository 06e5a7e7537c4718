// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/RenderedPages.h"

namespace vt::gallery {

// Serves rendered pages from a map, while a list of keys orders them by last use. Each entry holds
// its own position in that list, so a hit moves to the front without a search. One mutex guards
// the map, the list and the byte count together.
std::optional<RenderedPages::Page> RenderedPages::find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(key);
    if (it == pages_.end()) return std::nullopt;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.page;
}

// The caller holds the mutex. The size and the list position are read before the map entry that
// holds them goes.
void RenderedPages::erase(std::unordered_map<std::string, Entry>::iterator it) {
    bytes_ -= it->second.page.html->size();
    uses_.erase(it->second.use);
    pages_.erase(it);
}

void RenderedPages::keep(const std::string& key, Page page) {
    if (!page.html) return;
    std::lock_guard lock(mutex_);
    if (auto it = pages_.find(key); it != pages_.end()) erase(it);
    // A page larger than the whole budget is not kept, yet the older page under its key is already
    // gone.
    if (page.html->size() > budget_) return;
    bytes_ += page.html->size();
    uses_.push_front(key);
    pages_.emplace(key, Entry{std::move(page), uses_.begin()});
    while (bytes_ > budget_) erase(pages_.find(uses_.back()));
}

void RenderedPages::forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto it = pages_.find(key); it != pages_.end()) erase(it);
}

}  // namespace vt::gallery
