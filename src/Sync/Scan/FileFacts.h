// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct stat;

namespace vt {

// What library sync knows of a file without reading it: its byte size and the modification
// date of its content (nanoseconds kept). The scanner and the realignment of noted files
// judge a file with these same helpers.
struct FileFacts {
    std::int64_t byteSize = 0;
    Date modifiedAt{};
    bool operator==(const FileFacts&) const = default;
};

// Two modification dates count as equal when they lie less than 0.001 s apart.
bool sameModificationDate(Date a, Date b);

// Size and content modification date of a regular file (links followed); nothing when the
// file is missing, unreadable or not a regular file.
std::optional<FileFacts> fileSizeAndModificationDate(const std::filesystem::path& url);

// The same from a status already read (of the file itself, links followed or not): nothing
// unless it is a regular file.
std::optional<FileFacts> fileFactsOfStatus(const struct stat& info);

// The content fingerprint over at most the first 128 KiB; `byteSize` is the size the caller
// read with fileSizeAndModificationDate, not the number of bytes read. Nothing when the file
// cannot be opened or read.
std::optional<std::string> fingerprintOfFile(const std::filesystem::path& url, std::int64_t byteSize);

// A descriptor open for reading, or the system's error.
Result<int> fileHandleForReading(const std::filesystem::path& url);
// Closes the descriptor; a failure to close is ignored.
void closeFileHandle(int handle);

}  // namespace vt
