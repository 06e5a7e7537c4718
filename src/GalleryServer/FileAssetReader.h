// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GalleryServer/GalleryStore.h"

namespace vt::gallery {

// An asset in a file open for reading, which the reader owns (and closes).
class FileAssetReader final : public AssetReader {
public:
    explicit FileAssetReader(int fd) : fd_(fd) {}
    ~FileAssetReader() override;
    FileAssetReader(const FileAssetReader&) = delete;
    FileAssetReader& operator=(const FileAssetReader&) = delete;

    Result<std::string> read(std::uint64_t offset, std::size_t length) override;
    int file() const override { return fd_; }

private:
    int fd_;
};

}  // namespace vt::gallery
