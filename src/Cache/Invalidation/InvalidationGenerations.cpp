// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Invalidation/InvalidationGenerations.h"

namespace vt {

std::uint64_t InvalidationGenerations::current(const std::string& image) const {
    std::lock_guard guard(lock);
    const auto found = images.find(image);
    return found == images.end() ? 0 : found->second.count;
}

void InvalidationGenerations::raise(const std::string& image) {
    std::lock_guard guard(lock);
    Image& entry = images[image];
    ++entry.count;
    ++entry.deletionsOwed;
    // What was filed before this invalidation is exactly what its deletion is for.
    entry.filedSince.clear();
}

bool InvalidationGenerations::fileIfCurrent(const std::string& image, std::uint64_t startedAt,
                                            const std::function<std::vector<std::string>()>& file) {
    std::lock_guard guard(lock);
    const auto found = images.find(image);
    const std::uint64_t count = found == images.end() ? 0 : found->second.count;
    if (count != startedAt) return false;
    std::vector<std::string> names = file();
    if (found != images.end() && found->second.deletionsOwed > 0)
        found->second.filedSince.insert(names.begin(), names.end());
    return true;
}

void InvalidationGenerations::deleteStale(const std::string& image,
                                          const std::function<void(const std::set<std::string>& keep)>& remove) {
    std::lock_guard guard(lock);
    Image& entry = images[image];
    remove(entry.filedSince);
    // The count stays for good: a render that started before this invalidation may still be
    // running and must find it changed.
    if (entry.deletionsOwed > 0 && --entry.deletionsOwed == 0) entry.filedSince.clear();
}

}  // namespace vt
