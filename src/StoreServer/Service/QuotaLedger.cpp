// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/QuotaLedger.h"

namespace vt::storeserver {

struct QuotaLedger::Room::Entry {
    // Held while the storage is asked, so that one user's streams ask once between them and
    // another user's never wait for it.
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> lookedUp;
    double stored = 0;   // the storage's figure then
    double added = 0;    // blobs completed since
    double writing = 0;  // rooms held now
};

QuotaLedger::Room::Room(Room&& other) noexcept : entry_(std::move(other.entry_)), bytes_(other.bytes_) {}

QuotaLedger::Room::~Room() {
    if (!entry_) return;
    std::lock_guard lock(entry_->mutex);
    entry_->writing -= bytes_;
}

void QuotaLedger::Room::keep() {
    if (!entry_) return;
    std::lock_guard lock(entry_->mutex);
    entry_->writing -= bytes_;
    entry_->added += bytes_;
    entry_.reset();
}

std::optional<QuotaLedger::Room> QuotaLedger::reserve(const std::string& account, double bytes, const LookUp& lookUp) {
    std::shared_ptr<Room::Entry> entry;
    {
        std::lock_guard lock(mutex_);
        auto& known = entries_[account];
        if (!known) known = std::make_shared<Room::Entry>();
        entry = known;
    }
    std::lock_guard lock(entry->mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!entry->lookedUp || now - *entry->lookedUp >= freshFor_) {
        // What completed before now is in the storage's figure (blobs being written count
        // there in part and here in whole: a little over, never under).
        entry->stored = lookUp();
        entry->added = 0;
        entry->lookedUp = now;
    }
    if (entry->stored + entry->added + entry->writing + bytes > quota_) return std::nullopt;
    entry->writing += bytes;
    return Room(entry, bytes);
}

}  // namespace vt::storeserver
