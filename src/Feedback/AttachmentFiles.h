// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/AttachmentImage.h"
#include "Feedback/ZUVEAttachError.h"
#include "Feedback/ZUVEFeedbackAttachment.h"
#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Files turned into attachments. Each reads the whole file; nothing here touches the chat
// model, so a notice can name the file and its reason.

using AttachResult = Result<ZUVEFeedbackAttachment, ZUVEAttachError>;
using AttachListResult = Result<std::vector<ZUVEFeedbackAttachment>, ZUVEAttachError>;

// An image file (sendable or convertible extension) as convertImageFile does it; any other
// file as a document: a rasterised preview of it when it opens as a picture, then the file
// itself zipped. A document whose zip is refused is sent as its preview alone, with the
// reason in the preview's note.
AttachListResult makeFileAttachments(const std::filesystem::path& file);

// A sendable file as it is when within the limit, else re-encoded; a convertible one as PNG
// or JPEG.
AttachResult convertImageFile(const std::filesystem::path& file);

// The document in a one-entry ZIP archive named name + ".zip", labelled "image/png" so that
// the service takes it; refused when the archive is over attachmentByteLimit.
AttachResult zippedOriginalAttachment(const std::string& name, std::string_view bytes,
                                      const std::optional<AttachmentImage>& preview);

// size(n) of the notices: the byte count in file style.
std::string attachmentSizeText(std::uint64_t bytes);

// A preview for the composer's strip (shares the pixels).
std::shared_ptr<const platform::Picture> attachmentPreview(const std::optional<AttachmentImage>& image);

}  // namespace vt
