// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Asset.h"
#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vt::cloud::embedded {

// Content-addressed blobs: assets/<first two hex digits>/<sha256>. Blob names are hashes the
// store computed, never names a peer chose.
class AssetStore {
public:
    struct Blob {
        std::string hash;
        std::uint64_t size = 0;
    };
    // A file whose bytes were checked against their hash as they arrived.
    struct CheckedFile {
        std::filesystem::path file;
        std::string hash;
        std::uint64_t size = 0;
    };

    explicit AssetStore(std::filesystem::path root) : root_(std::move(root)) {}

    // Streams the file into a temporary name while hashing it, then renames it into place.
    Result<Blob> put(const std::filesystem::path& source) const;
    // Takes a checked file, already made durable, as the blob by a rename (on the same file
    // system); when the blob is there already the file goes. The file stays where it was when
    // this fails.
    Result<void> adopt(const CheckedFile& checked) const;
    bool contains(const std::string& hash) const;
    // A private, readable copy of the blob in this process's download folder: a hard link
    // where the file system allows one, so a later sweep of the blob cannot take it away.
    Result<Asset> fetch(const std::string& hash, std::uint64_t size) const;
    void remove(const std::string& hash) const;

    static bool isValidHash(const std::string& hash);
    // $XDG_CACHE_HOME/Plumbrook/CloudDownloads/<pid>. The first call in a process sweeps the
    // folders of processes that have ended, and this process's folder goes at its normal exit.
    static std::filesystem::path downloadFolder();
    // Removes the <pid> folders under `parent` whose process no longer runs; other names stay.
    static void sweepEndedDownloadFolders(const std::filesystem::path& parent);

private:
    std::filesystem::path pathOf(const std::string& hash) const;
    std::filesystem::path root_;
};

}  // namespace vt::cloud::embedded
