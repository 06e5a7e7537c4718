// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vt::cloud {

// A file attached to a record. On save it names the local file to upload; a fetched asset
// names a readable local copy that stays on disk until the last copy of this value goes.
class Asset {
public:
    Asset() = default;
    explicit Asset(std::filesystem::path fileURL) : file_(std::move(fileURL)) {}

    const std::filesystem::path& fileURL() const { return file_; }
    // The content hash the back end knows the blob by (empty before it was saved).
    const std::string& contentHash() const { return hash_; }
    std::uint64_t size() const { return size_; }

    // Back end use: a fetched copy whose file is removed when its last holder goes.
    static Asset fetched(std::filesystem::path downloaded, std::string hash, std::uint64_t size);
    // Back end use: the caller's file, now stored as this blob.
    static Asset uploaded(std::filesystem::path file, std::string hash, std::uint64_t size);
    // Back end use: the stored identity of a blob, without a local file.
    static Asset stored(std::string hash, std::uint64_t size);

    // Two assets are equal when they hold the same content, or name the same file.
    bool operator==(const Asset& other) const {
        if (!hash_.empty() || !other.hash_.empty()) return hash_ == other.hash_;
        return file_ == other.file_;
    }

private:
    struct Download;
    std::filesystem::path file_;
    std::string hash_;
    std::uint64_t size_ = 0;
    std::shared_ptr<Download> download_;
};

}  // namespace vt::cloud
