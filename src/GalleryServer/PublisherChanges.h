// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt::gallery {

// What the server hears of changes to the public zone. There only a record's creator changes
// or deletes it, a gallery shows only its creator's photos, and every commit signals its
// writer: what a page was built from stays as it was while its publisher's signal is quiet.
class PublisherChanges {
public:
    virtual ~PublisherChanges() = default;
    // A number that moves on from its last value once `publisher`'s changes were signalled,
    // or signals may have been missed. Taken before the store is read, it dates what is read:
    // every signal already given has been taken in. Nothing when this publisher's signals
    // cannot be heard; then nothing read of theirs may be kept.
    virtual std::optional<std::uint64_t> stamp(const std::string& publisher) = 0;
};

// The numbers behind stamp(): one count for every signal heard or track lost, and the count
// at each publisher's last signal. Not thread-safe: its owner locks.
class ChangeBook {
public:
    void changed(const std::string& publisher) { changedAt_[publisher] = ++count_; }
    // Signals may have been missed: every publisher's stamp moves.
    void lostTrack() { lostAt_ = ++count_; }
    std::uint64_t stamp(const std::string& publisher) const {
        const auto it = changedAt_.find(publisher);
        return std::max(lostAt_, it == changedAt_.end() ? 0 : it->second);
    }

private:
    std::uint64_t count_ = 0;
    std::uint64_t lostAt_ = 0;
    std::unordered_map<std::string, std::uint64_t> changedAt_;
};

}  // namespace vt::gallery
