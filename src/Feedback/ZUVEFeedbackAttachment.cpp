// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/ZUVEFeedbackAttachment.h"

#include <algorithm>

namespace vt {

// Decides by exact comparison: 5242880 bytes still pass, one more fails, and image/PNG does not
// match image/png.
bool ZUVEFeedbackAttachment::isSendable() const {
    return data.size() <= attachmentByteLimit &&
           std::find(sendableAttachmentMimeTypes.begin(), sendableAttachmentMimeTypes.end(), mime) !=
               sendableAttachmentMimeTypes.end();
}

}  // namespace vt
