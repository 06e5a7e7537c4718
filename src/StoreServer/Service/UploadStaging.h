// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Environment.h"
#include "StoreServer/Service/UserBounds.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vt::storeserver {

// Uploads on their way into the storage: staging/<environment>/<user key>/<hash>.part while
// they arrive (a resumed upload appends to it), <hash> once the whole content matched its hash.
// A record saved afterwards names the blob; the server hands the storage that file. Each user
// has a folder of his own, so nobody's save can name another user's upload. Hashes are checked
// before they become file names.
class UploadStaging {
public:
    explicit UploadStaging(std::filesystem::path root) : root_(std::move(root)) {}

    struct Files {
        std::filesystem::path part;
        std::filesystem::path complete;
    };
    // The files of one upload, claimed until the hold goes: a second upload of the same blob by
    // the same user waits for the first. Nothing when another upload of it runs, or for a
    // hash that is no hash.
    std::optional<std::pair<Files, BoundHold>> claim(const std::string& user, cloud::Environment environment,
                                                     const std::string& contentHash);
    // The complete upload of this content by this user, when there is one of that size.
    std::optional<std::filesystem::path> staged(const std::string& user, cloud::Environment environment,
                                                const std::string& contentHash, std::uint64_t size) const;
    // The bytes of the user's uploads, complete or not (they count against his storage).
    std::uint64_t bytesStaged(const std::string& user, cloud::Environment environment) const;
    // The storage holds the blob now.
    void release(const std::string& user, cloud::Environment environment, const std::string& contentHash);
    // Uploads nobody touched for this long go.
    void sweep(std::chrono::seconds unusedFor);

private:
    std::filesystem::path folderOf(const std::string& user, cloud::Environment environment) const;

    std::filesystem::path root_;
    std::mutex mutex_;
    std::set<std::string> claimed_;
};

}  // namespace vt::storeserver
