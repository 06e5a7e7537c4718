// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/AttachmentImage.h"
#include "Feedback/FeedbackPasteboard.h"
#include "Feedback/ZUVEFeedbackAttachment.h"
#include "Platform/Observable/Published.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// The feedback palette's chat model. This part holds the attachments of the message being
// written and the notice that explains what happened to the last files handed over; the
// history and sending build on it. Main thread only.
class ZUVEFeedbackChatVM {
public:
    ZUVEFeedbackChatVM();
    ~ZUVEFeedbackChatVM();
    ZUVEFeedbackChatVM(const ZUVEFeedbackChatVM&) = delete;
    ZUVEFeedbackChatVM& operator=(const ZUVEFeedbackChatVM&) = delete;

    static ZUVEFeedbackChatVM& shared();

    // Never more than maxAttachmentsPerMessage through these operations.
    platform::Published<std::vector<ZUVEFeedbackAttachment>>& pending() { return pending_; }
    // Replaced as a whole by every add operation; none when it has nothing to say.
    platform::Published<std::optional<std::string>>& attachNotice() { return attachNotice_; }

    // Artwork, else images from the clipboard; true when `pending` grew.
    bool pasteImages(const FeedbackPasteboard& pasteboard);
    // Takes each item by its first kind (artwork, file, image, http(s) address) and adds it
    // from the main queue; true when any item was of a kind taken.
    bool acceptDroppedItems(std::vector<FeedbackDroppedItem> items);
    void addFiles(const std::vector<std::filesystem::path>& files);
    // Index outside the list: nothing.
    void removeAttachment(std::ptrdiff_t index);
    // True when `pending` grew.
    bool addPastedImages(const std::vector<AttachmentImage>& images);
    bool addArtwork(std::string_view svg, const std::string& name);
    // Fetches the address and adds what arrives as a file.
    void downloadDroppedURL(const std::string& address);
    // Writes the bytes to a file in a private temporary folder, adds it, and removes the
    // folder again.
    void addDownloadedFile(const std::string& name, const std::optional<std::string>& mime, std::string_view bytes);

    // Whether this model still exists, for work that finishes later (open panels, loads).
    std::weak_ptr<const bool> lifetime() const { return alive_; }

private:
    void setNotices(const std::vector<std::string>& notices);

    platform::Published<std::vector<ZUVEFeedbackAttachment>> pending_;
    platform::Published<std::optional<std::string>> attachNotice_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace vt
