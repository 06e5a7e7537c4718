// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

namespace platform {
class Picture;
}

inline constexpr std::size_t maxAttachmentsPerMessage = 6;
inline constexpr std::size_t attachmentByteLimit = 5242880;  // 0x500000
// A document is read whole to rasterise its preview and zip it; past this size it could not
// zip below the attachment limit anyway, and is turned away before it is read.
inline constexpr std::uint64_t documentReadLimit = 64ull * 1024 * 1024;

// The MIME types a palette report may carry.
inline constexpr std::array<std::string_view, 5> sendableAttachmentMimeTypes = {
    "image/png", "image/jpeg", "image/gif", "image/webp", "image/svg+xml"};

// One file of a palette message, in a form the feedback service accepts.
struct ZUVEFeedbackAttachment {
    UUID id = UUID::random();
    std::string name;  // shown in the composer and sent with the report
    std::string mime;
    Bytes data;        // at most attachmentByteLimit bytes
    std::shared_ptr<const platform::Picture> preview;  // for the composer's strip; none is fine
    bool isArchive = false;  // `data` is a ZIP archive of a document file
    std::optional<std::string> note;  // what was done to the file

    // One of the sendable types and within the byte limit.
    bool isSendable() const;
};

}  // namespace vt
