// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/SHA256.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vt::storeserver {

// One blob's bytes on their way into its staging file, hashed as they arrive: its content is
// checked against its name without reading the file back.
class IncomingBlob {
public:
    // Appends to what the file holds (hashed first) when `resume`, else starts it empty.
    static Result<std::unique_ptr<IncomingBlob>> open(const std::filesystem::path& part, bool resume);

    std::uint64_t offset() const { return offset_; }
    Result<void> append(std::string_view bytes);
    // Once every byte is written: whether they hash to `contentHash` (lowercase hex).
    bool matches(const std::string& contentHash);
    // The open file, handed over (to be flushed to disk); the blob takes no more bytes after.
    int releaseFile() { return fd_.release(); }

    explicit IncomingBlob(int fd) : fd_(fd) {}

private:
    platform::FileDescriptor fd_;
    platform::SHA256 hash_;
    std::uint64_t offset_ = 0;
};

}  // namespace vt::storeserver
