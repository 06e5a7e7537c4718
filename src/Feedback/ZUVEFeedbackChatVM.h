// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/AttachmentImage.h"
#include "Feedback/FeedbackPasteboard.h"
#include "Feedback/ZUVEFeedbackAttachment.h"
#include "Feedback/ZUVEFeedbackEntry.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

namespace platform {
class UserDefaults;
}
class ZUVEFeedbackQueue;

inline constexpr const char* feedbackChatHistoryKey = "ZUVEFeedbackChatHistory";
inline constexpr const char* attachmentOnlyText = "(attachment only)";
inline constexpr std::size_t storedChatHistoryLimit = 50;

// The feedback palette's chat model: the attachments of the message being written and the
// notice that explains what happened to the last files handed over, the draft, and the
// history of sent messages, which follows each report through the outbox's notifications.
// The history (newest 50) is kept in the user defaults; the text and attachments of every
// message not yet delivered are kept in memory for this run, so that a failed message can
// be sent again. Main thread only.
class ZUVEFeedbackChatVM {
public:
    struct Services {
        ZUVEFeedbackQueue* queue = nullptr;          // null: the shared outbox
        platform::UserDefaults* defaults = nullptr;  // null: the standard defaults
    };
    // A message handed over and not yet delivered.
    struct KeptMessage {
        std::string text;
        std::vector<ZUVEFeedbackAttachment> attachments;
    };

    ZUVEFeedbackChatVM();
    explicit ZUVEFeedbackChatVM(Services services);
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

    platform::Published<std::vector<ZUVEFeedbackEntry>>& history() { return history_; }
    // The composer's text, written by the composer too.
    platform::Published<std::string>& draft() { return draft_; }
    const std::map<double, KeptMessage>& outbox() const { return outbox_; }
    const std::set<double>& inFlight() const { return inFlight_; }
    double lastTs() const { return lastTs_; }

    // Sends the draft with the pending attachments; an empty draft (after trimming) with
    // no attachments does nothing.
    void send();
    // The three buttons of a failed message; each needs the kept message and does nothing
    // while the report is with the outbox.
    void retry(double ts);
    void sendTextOnly(double ts);
    void restoreToComposer(double ts);
    bool hasRetryAttachments(double ts) const;

    // One "ZUVEFeedbackQueueDidUpdate" notification's user info.
    void applyDeliveryUpdate(const ValueMap& userInfo);

    // Whether this model still exists, for work that finishes later (open panels, loads).
    std::weak_ptr<const bool> lifetime() const { return alive_; }

private:
    void setNotices(const std::vector<std::string>& notices);
    void deliver(double ts);
    void saveHistory();
    // Changes the first entry with this ts and tells the history's observers; false when
    // there is none.
    bool updateEntry(double ts, const std::function<void(ZUVEFeedbackEntry&)>& change);
    platform::UserDefaults& defaults() const;
    ZUVEFeedbackQueue& queue() const;

    Services services_;
    platform::Published<std::vector<ZUVEFeedbackEntry>> history_;
    platform::Published<std::string> draft_;
    std::set<double> inFlight_;
    double lastTs_ = 0;
    std::map<double, KeptMessage> outbox_;
    platform::ScopedObservation deliveryObservation_;

    platform::Published<std::vector<ZUVEFeedbackAttachment>> pending_;
    platform::Published<std::optional<std::string>> attachNotice_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace vt
