// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vt::storeserver {

// What each user's blobs take of his storage quota, as his uploads count it: the storage's own
// figure (his stored blobs and his staged uploads, a look-up that grows with his store) taken
// at most once per `freshFor`, plus what this server's uploads of his completed since, plus
// what they are writing now. Every stream of a user counts against the same figure, so uploads
// at once cannot each fit alone and together pass the quota.
class QuotaLedger {
public:
    QuotaLedger(double quota, std::chrono::steady_clock::duration freshFor) : quota_(quota), freshFor_(freshFor) {}

    // A blob's room, held while it is written: kept once the blob is complete, given back if
    // it goes without that.
    class Room {
    public:
        Room(Room&& other) noexcept;
        Room& operator=(Room&&) = delete;
        ~Room();
        void keep();

    private:
        friend class QuotaLedger;
        struct Entry;
        Room(std::shared_ptr<Entry> entry, double bytes) : entry_(std::move(entry)), bytes_(bytes) {}
        std::shared_ptr<Entry> entry_;
        double bytes_ = 0;
    };

    // The storage's figure for the user now.
    using LookUp = std::function<double()>;
    // Room for `bytes` more of `account`'s blobs; nothing when they would pass the quota.
    std::optional<Room> reserve(const std::string& account, double bytes, const LookUp& lookUp);

private:
    const double quota_;
    const std::chrono::steady_clock::duration freshFor_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Room::Entry>> entries_;
};

}  // namespace vt::storeserver
