// SPDX-License-Identifier: GPL-3.0-or-later
// The message half of the chat model: sending, following the outbox, the history.
#include "Feedback/FeedbackReportPayload.h"
#include "Feedback/ZUVEFeedbackChatVM.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/ByteCountFormatter.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Text/WhitespaceTrimming.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace vt {

// Restores the saved history, then carries messages from the composer to the outbox and brings
// their outcomes back. One number, ts, ties it together: it identifies the history entry, keys the
// kept message in outbox_, marks a report in inFlight_ and is the id given to the queue. send
// records the message under a new ts and calls deliver; applyDeliveryUpdate later finds the entry
// by that id. A kept message is dropped only on delivery, which is what lets retry, sendTextOnly
// and restoreToComposer work after a failure. Kept messages are not saved, so entries restored
// from an earlier run have none.
ZUVEFeedbackChatVM::ZUVEFeedbackChatVM(Services services) : services_(services) {
    if (auto stored = defaults().data(feedbackChatHistoryKey)) {
        const std::string_view text(reinterpret_cast<const char*>(stored->data()), stored->size());
        if (auto parsed = platform::parseJSON(text); parsed && parsed->asArray()) {
            std::vector<ZUVEFeedbackEntry> entries;
            bool whole = true;
            for (const Value& item : *parsed->asArray()) {
                auto entry = ZUVEFeedbackEntry::fromValue(item);
                if (!entry) {
                    whole = false;
                    break;
                }
                entries.push_back(std::move(*entry));
            }
            // Undecodable as a whole: an empty history, the stored value left for the next save.
            if (whole) history_.set(std::move(entries));
        }
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    deliveryObservation_ = platform::ScopedObservation(
        center, center.addObserver(feedbackQueueDidUpdateNotification, platform::DispatchQueue::main(),
                                   [weak = lifetime(), this](const platform::Notification& notification) {
                                       // An update may already be waiting on the main queue when
                                       // the model is destroyed, so this is not touched until the
                                       // weak reference has been checked.
                                       if (weak.expired()) return;
                                       applyDeliveryUpdate(notification.userInfo);
                                   }));
}

platform::UserDefaults& ZUVEFeedbackChatVM::defaults() const {
    return services_.defaults ? *services_.defaults : platform::UserDefaults::standard();
}

// A null service is resolved on each call, so the shared outbox is not asked for until it is
// needed.
ZUVEFeedbackQueue& ZUVEFeedbackChatVM::queue() const {
    return services_.queue ? *services_.queue : ZUVEFeedbackQueue::shared();
}

// The search runs on the read-only list, so a miss does not wake the observers. The position is
// carried over as an index because modify hands out the mutable vector. The exact comparison of
// doubles relies on ts being passed around unchanged.
bool ZUVEFeedbackChatVM::updateEntry(double ts, const std::function<void(ZUVEFeedbackEntry&)>& change) {
    const auto& entries = history_.get();
    const auto found =
        std::find_if(entries.begin(), entries.end(), [ts](const ZUVEFeedbackEntry& e) { return e.ts == ts; });
    if (found == entries.end()) return false;
    const auto index = static_cast<std::size_t>(found - entries.begin());
    history_.modify([&](std::vector<ZUVEFeedbackEntry>& all) { change(all[index]); });
    return true;
}

// The entry and the kept message must both exist before deliver runs: it looks the message up in
// outbox_ and, if the payload is refused, marks the entry as failed.
void ZUVEFeedbackChatVM::send() {
    std::string text = platform::trimmingWhitespaceAndNewlines(draft_.get());
    if (text.empty()) {
        if (pending_.get().empty()) return;
        text = attachmentOnlyText;
    }
    attachNotice_.set(std::nullopt);
    std::vector<ZUVEFeedbackAttachment> attachments = pending_.get();

    const double now =
        std::chrono::duration<double>(platform::Clock::current().now().time_since_epoch()).count() * 1000.0;
    // Keeps each new ts above the last one issued here, even if two sends share a clock reading or
    // the clock steps back: with lastTs_ and now both 1000, ts becomes 1000.001. At present-day
    // values, near 1.7e12 ms, doubles lie about 0.00024 apart, so the step is not rounded away.
    const double ts = std::max(now, lastTs_ + 0.001);
    lastTs_ = ts;

    ZUVEFeedbackEntry entry;
    entry.text = text;
    entry.imageCount = static_cast<std::int64_t>(attachments.size());
    entry.ts = ts;
    history_.modify([&](std::vector<ZUVEFeedbackEntry>& entries) { entries.push_back(std::move(entry)); });
    saveHistory();

    outbox_[ts] = KeptMessage{std::move(text), std::move(attachments)};
    draft_.set(std::string());
    pending_.set({});
    deliver(ts);
}

// A payload that cannot be built fails the entry on the spot, without reaching the outbox. The
// message stays in outbox_, so it can still be sent without its attachments.
void ZUVEFeedbackChatVM::deliver(double ts) {
    const auto kept = outbox_.find(ts);
    if (kept == outbox_.end()) return;
    auto payload = buildPaletteReportPayload(kept->second.text, kept->second.attachments);
    if (!payload) {
        updateEntry(ts, [](ZUVEFeedbackEntry& entry) {
            entry.ok = false;
            entry.queued = false;
            entry.err = "attachment rejected: unsupported type or over " +
                        platform::fileStyleByteCount(static_cast<std::int64_t>(attachmentByteLimit));
        });
        saveHistory();
        return;
    }
    if (inFlight_.count(ts)) return;
    // Marked before submit, so an outcome posted by that call finds the mark to clear.
    inFlight_.insert(ts);
    VT_LOG("📨 Feedback (palette) submitted (id " + std::to_string(static_cast<std::int64_t>(ts)) + ", " +
           std::to_string(kept->second.attachments.size()) + " attachment(s))");
    queue().submit(std::move(*payload), ts);
}

void ZUVEFeedbackChatVM::applyDeliveryUpdate(const ValueMap& userInfo) {
    const auto idValue = userInfo.find("id");
    const auto stateValue = userInfo.find("state");
    if (idValue == userInfo.end() || stateValue == userInfo.end()) return;
    // An id held as a string is ignored, even if its text looks like a number.
    const std::optional<double> id =
        idValue->second.type() == Value::Type::string ? std::nullopt : idValue->second.asDouble();
    const std::string* state = stateValue->second.asString();
    if (!id || !state) return;
    std::optional<std::string> reason;
    if (auto r = userInfo.find("reason"); r != userInfo.end())
        if (const std::string* text = r->second.asString()) reason = *text;

    // "queued" keeps the mark, because the outbox still holds the report and will try again; a
    // retry now would submit it twice.
    if (*state == "delivered" || *state == "failed") inFlight_.erase(*id);
    const bool matched = updateEntry(*id, [&](ZUVEFeedbackEntry& entry) {
        if (*state == "delivered") {
            entry.ok = true;
            entry.queued = false;
            entry.err.reset();
        } else if (*state == "queued") {
            entry.ok.reset();
            entry.queued = true;
            entry.err = reason;
        } else if (*state == "failed") {
            entry.ok = false;
            entry.queued = false;
            entry.err = reason;
        }
    });
    // No entry has this id, so there is nothing to update or save.
    if (!matched) return;
    if (*state == "delivered") outbox_.erase(*id);
    saveHistory();
}

// Reuses the same ts, so the existing entry changes instead of a second one appearing. With all
// three fields unset its status reads "…" until the next update.
void ZUVEFeedbackChatVM::retry(double ts) {
    if (!outbox_.count(ts) || inFlight_.count(ts)) return;
    updateEntry(ts, [](ZUVEFeedbackEntry& entry) {
        entry.ok.reset();
        entry.err.reset();
        entry.queued.reset();
    });
    saveHistory();
    deliver(ts);
}

void ZUVEFeedbackChatVM::sendTextOnly(double ts) {
    const auto kept = outbox_.find(ts);
    if (kept == outbox_.end() || kept->second.attachments.empty() || inFlight_.count(ts)) return;
    // Clears the kept copy itself, so a later retry also goes out without attachments.
    kept->second.attachments.clear();
    updateEntry(ts, [](ZUVEFeedbackEntry& entry) {
        entry.ok.reset();
        entry.err.reset();
        entry.queued.reset();
        entry.imageCount = 0;
    });
    saveHistory();
    deliver(ts);
}

void ZUVEFeedbackChatVM::restoreToComposer(double ts) {
    const auto kept = outbox_.find(ts);
    if (kept == outbox_.end()) return;
    const std::string text = kept->second.text == attachmentOnlyText ? std::string() : kept->second.text;
    draft_.set(draft_.get().empty() ? text : draft_.get() + "\n" + text);
    std::vector<ZUVEFeedbackAttachment> attachments = pending_.get();
    // Fills only the free slots: with 4 attachments pending and 3 kept, the first 2 are added and
    // the third is left out.
    for (const ZUVEFeedbackAttachment& attachment : kept->second.attachments)
        if (attachments.size() < maxAttachmentsPerMessage) attachments.push_back(attachment);
    if (attachments.size() != pending_.get().size()) pending_.set(std::move(attachments));
}

bool ZUVEFeedbackChatVM::hasRetryAttachments(double ts) const {
    const auto kept = outbox_.find(ts);
    return kept != outbox_.end() && !kept->second.attachments.empty();
}

// Only the stored copy is trimmed, the list in memory keeps its length. With 53 entries, from is 3
// and the oldest three are skipped; the comparison first avoids unsigned wrap-around for short
// lists.
void ZUVEFeedbackChatVM::saveHistory() {
    const auto& entries = history_.get();
    const std::size_t from = entries.size() > storedChatHistoryLimit ? entries.size() - storedChatHistoryLimit : 0;
    ValueArray array;
    for (std::size_t i = from; i < entries.size(); ++i) array.push_back(entries[i].toValue());
    const std::string json = platform::toJSON(Value(std::move(array)), {.pretty = false, .sortedKeys = false});
    defaults().set(feedbackChatHistoryKey, Value(Bytes(json.begin(), json.end())));
}

}  // namespace vt
