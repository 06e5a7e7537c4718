// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vt::platform {

// The bytes of an image file, memory-mapped where that is safe (a regular file on a local
// file system) and the file is not small, read into memory otherwise. Immutable and shared.
class ImageBytes {
public:
    // Fails with the system's error for a missing or unreadable file, and EINVAL for an
    // empty one or a folder.
    static Result<std::shared_ptr<const ImageBytes>> mapFile(const std::filesystem::path& path);
    static std::shared_ptr<const ImageBytes> copyOf(std::string bytes);
    // Bytes owned elsewhere, used in place; `release` frees them when the last user is gone.
    static std::shared_ptr<const ImageBytes> adopt(const std::uint8_t* data, std::size_t size,
                                                   std::function<void()> release);

    ~ImageBytes();
    ImageBytes(const ImageBytes&) = delete;
    ImageBytes& operator=(const ImageBytes&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool isMapped() const { return mapped_; }

private:
    ImageBytes() = default;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::string owned_;
    std::function<void()> release_;
};

}  // namespace vt::platform
