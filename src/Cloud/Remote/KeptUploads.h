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
// Best, a blob is held by the copy the upload made of the caller's file as it hashed it and sent
// from: a file of this device's own that holds exactly what the server checked, so it is handed
// out again without reading it. Otherwise it is held by a hard link of its own to the caller's
// file, so the blob stays at hand after its caller removes that file (a staging file,
// typically); where no link can be made, the caller's path is remembered. Whoever copies from
// such a file checks the copy against the hash: the caller may have written into it since.
class KeptUploads {
public:
    // The files live under `folder`/<pid>/<a name of their own>; folders of ended processes
    // under `folder` are swept. At most `bytesAtMost` of copies and linked blobs are kept, the
    // oldest going first.
    KeptUploads(std::filesystem::path folder, std::uint64_t bytesAtMost);
    ~KeptUploads();
    KeptUploads(const KeptUploads&) = delete;
    KeptUploads& operator=(const KeptUploads&) = delete;

    // Where an upload makes its copies of blobs up to `copyBytesAtMost()`, for `keep` to take
    // over; nothing when the folder cannot be made.
    std::optional<std::filesystem::path> copyFolder();
    std::uint64_t copyBytesAtMost() const { return bytesAtMost_; }

    // The blob as uploaded from `file`; `exactCopy` is the upload's copy of it, which this takes
    // over (and removes when it lets the blob go).
    void keep(const std::string& contentHash, std::uint64_t size, const std::filesystem::path& file,
              const std::filesystem::path& exactCopy = {});

    struct Found {
        std::filesystem::path file;
        std::uint64_t size = 0;
        // The upload's own copy: it holds the blob. Otherwise the file held it when it was
        // uploaded and may hold something else by now.
        bool exact = false;
    };
    std::optional<Found> find(const std::string& contentHash) const;

private:
    struct Kept {
        std::filesystem::path file;
        std::uint64_t size = 0;
        std::uint64_t serial = 0;
        bool owned = false;  // a copy or link of this device's own, not the caller's path
        bool exact = false;
    };
    void forget(std::map<std::string, Kept>::iterator kept);

    std::filesystem::path folder_;
    const std::uint64_t bytesAtMost_;
    mutable std::mutex mutex_;
    std::map<std::string, Kept> kept_;
    // Oldest first, by serial: a hash kept again has a newer place, and its older one is passed over.
    std::deque<std::pair<std::string, std::uint64_t>> order_;
    std::uint64_t heldBytes_ = 0;
    std::uint64_t serial_ = 0;
};

}  // namespace vt::cloud::remote
