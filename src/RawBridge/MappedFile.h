// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// A whole file mapped read-only into memory for the length of one bridge call.
class MappedFile {
public:
    // Nothing for a missing, unreadable or non-regular file. An empty file maps to no
    // bytes (data() is null, size() is 0).
    static std::optional<MappedFile> open(const std::string& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void release();

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace vt
