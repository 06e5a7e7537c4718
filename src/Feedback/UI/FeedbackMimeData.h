// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/AttachmentImage.h"
#include "Feedback/FeedbackPasteboard.h"

#include <optional>
#include <vector>

class QImage;
class QMimeData;

namespace vt {

class ZUVEFeedbackChatVM;

// A QImage at its size in points (pixels ÷ device pixel ratio) as 8-bit RGBA; nothing for a
// null image or one over attachmentMaxPixels.
std::optional<AttachmentImage> attachmentImageFromQImage(const QImage& image);

// The clipboard's contents as the chat model reads them.
FeedbackPasteboard feedbackPasteboardFrom(const QMimeData& data);

// A drop's contents as items: the artwork alone when there is any; else one item per listed
// address (local files as files) when a local file is among them; else the image; else one
// item per web address (listed, or the plain text when it is one).
std::vector<FeedbackDroppedItem> feedbackDroppedItemsFrom(const QMimeData& data);

// The composer's paste: the system clipboard handed to the model's pasteImages.
bool pasteClipboardImages(ZUVEFeedbackChatVM& model);
// Whether a drag offers a kind the palette takes: artwork, file or web addresses, images.
bool offersFeedbackDropContent(const QMimeData* data);
// A drop on the palette or the chat button: true when any item was of a kind taken.
bool acceptFeedbackDrop(const QMimeData& data, ZUVEFeedbackChatVM& model);

}  // namespace vt
