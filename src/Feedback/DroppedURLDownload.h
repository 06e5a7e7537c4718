// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vt {

// A dropped web address is fetched only up to this size.
inline constexpr std::size_t droppedDownloadByteLimit = 64 * 1024 * 1024;

// What a finished download hands on: a file name, the answer's MIME type and its bytes.
using DroppedDownloadHandler =
    std::function<void(std::string name, std::optional<std::string> mime, std::string bytes)>;

// Fetches an http or https address off the main thread and, when the server answered 2xx
// with a body of at most droppedDownloadByteLimit bytes, calls `handler` on the main queue.
// The name is the address's last path component, or "dropped-image." plus the extension
// of the answer's type when that is empty or has no ".". Everything else (failures, error
// pages, empty or oversized answers) is dropped silently.
void downloadDroppedURL(const std::string& address, DroppedDownloadHandler handler);

// The last path component of an address's path, percent escapes decoded; empty when none.
std::string lastPathComponentOfAddress(const std::string& address);

}  // namespace vt
