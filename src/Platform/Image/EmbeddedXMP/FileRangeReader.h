// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vt::platform {

// Reads byte ranges of one file with positioned reads, so that a container's boxes can be
// walked without loading the image data. Every range is checked against the file's size.
class FileRangeReader {
public:
    static std::optional<FileRangeReader> open(const std::filesystem::path& path);
    ~FileRangeReader();
    FileRangeReader(FileRangeReader&& other) noexcept;
    FileRangeReader& operator=(FileRangeReader&& other) = delete;
    FileRangeReader(const FileRangeReader&) = delete;
    FileRangeReader& operator=(const FileRangeReader&) = delete;

    std::uint64_t size() const { return size_; }
    // Exactly `length` bytes at `offset`; nothing when the range passes the end of the file or
    // the read fails.
    std::optional<std::string> read(std::uint64_t offset, std::uint64_t length) const;

private:
    FileRangeReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace vt::platform
