// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vt::cloud::remote {

// The blobs this device uploaded lately, by content: a device's own saves come back in the next
// fetch of their zone, and a local copy of what it sent spares it downloading every one of them.
// Each file is held by a hard link of its own, so the blob stays at hand after its caller removes
// the file it uploaded from (a staging file, typically); where no link can be made, the caller's
// path is remembered instead. Whoever copies from a kept file still checks the copy against the
// hash: the caller may have written into its file since.
class KeptUploads {
public:
    // The links live under `folder`/<pid>/<a name of their own>; folders of ended processes
    // under `folder` are swept. At most `bytesAtMost` of linked blobs are kept, the oldest going
    // first.
    KeptUploads(std::filesystem::path folder, std::uint64_t bytesAtMost);
    ~KeptUploads();
    KeptUploads(const KeptUploads&) = delete;
    KeptUploads& operator=(const KeptUploads&) = delete;

    void keep(const std::string& contentHash, std::uint64_t size, const std::filesystem::path& file);
    // A file that held the blob when it was uploaded (it may hold something else by now).
    std::optional<std::filesystem::path> find(const std::string& contentHash) const;

private:
    struct Kept {
        std::filesystem::path file;
        std::uint64_t linkedBytes = 0;  // 0 when the caller's path is all there is
        std::uint64_t serial = 0;
    };
    void forget(std::map<std::string, Kept>::iterator kept);

    std::filesystem::path folder_;
    const std::uint64_t bytesAtMost_;
    mutable std::mutex mutex_;
    std::map<std::string, Kept> kept_;
    // Oldest first, by serial: a hash kept again has a newer place, and its older one is passed over.
    std::deque<std::pair<std::string, std::uint64_t>> order_;
    std::uint64_t linkedBytes_ = 0;
    std::uint64_t serial_ = 0;
};

}  // namespace vt::cloud::remote
