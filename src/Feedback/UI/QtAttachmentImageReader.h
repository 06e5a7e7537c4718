// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/AttachmentImage.h"

#include <optional>
#include <string_view>

namespace vt {

// Qt's reader, lent to the attachments for what our own decoders do not read: BMP variants
// (run-length compressed, among others) and Windows icons. Other formats are refused, so
// that attachments read the same on every machine whatever Qt plug-ins are installed.
std::optional<AttachmentImage> readAttachmentImageWithQt(std::string_view bytes);

}  // namespace vt
