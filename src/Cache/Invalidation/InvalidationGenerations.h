// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt {

// How many times each image (by the name of its cache folder) was invalidated. A render
// reads the count when it starts and files its levels only while the count is unchanged, so
// that pixels read before an invalidation never outlive it; the invalidation's deletion, which
// runs later, spares the files of renders that started after it.
//
// Filing and deleting run under one lock, so a deletion never sees half of a render's files.
class InvalidationGenerations {
public:
    // The image's count now (0 for an image never invalidated).
    std::uint64_t current(const std::string& image) const;

    // An invalidation: raises the count. Its deletion is owed until deleteStale runs.
    void raise(const std::string& image);

    // Runs `file` (which puts the render's files in place and names them) when the image's
    // count is still `startedAt`; false, without running it, when the image was invalidated
    // since the render started.
    bool fileIfCurrent(const std::string& image, std::uint64_t startedAt,
                       const std::function<std::vector<std::string>()>& file);

    // An invalidation's deletion: runs `remove` with the names of the files that renders
    // started after the invalidation have filed meanwhile, which it must keep.
    void deleteStale(const std::string& image, const std::function<void(const std::set<std::string>& keep)>& remove);

private:
    struct Image {
        std::uint64_t count = 0;
        int deletionsOwed = 0;
        // Filed since the last invalidation, while a deletion is owed.
        std::set<std::string> filedSince;
    };
    mutable std::mutex lock;
    std::unordered_map<std::string, Image> images;
};

}  // namespace vt
