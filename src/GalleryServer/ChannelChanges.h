// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Postgres/WithheldSignals.h"
#include "Cloud/Values/Environment.h"
#include "GalleryServer/PublisherChanges.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace vt::cloud::postgres {
class PgConnection;
}

namespace vt::gallery {

// The PostgreSQL store's change channel, one per namespace (<schema>_changes), on which a commit
// is signalled to its writer: the text of each signal is the record name of the user whose
// store changed. One connection of its own LISTENs on it and keeps the signals of each publisher
// whose page was asked for. Each stamp() makes one round trip on it: the server sends what it
// has to send on a channel before it answers, so every signal of a commit that ended before the
// request is taken in. The round trip looks for signals the store withheld too, and one withheld
// counts as lost track.
class ChannelChanges final : public PublisherChanges {
public:
    ChannelChanges(std::string connection, std::string role, cloud::Environment environment);
    ~ChannelChanges() override;
    ChannelChanges(const ChannelChanges&) = delete;
    ChannelChanges& operator=(const ChannelChanges&) = delete;

    std::optional<std::uint64_t> stamp(const std::string& publisher) override;

    // How long a connection that failed is not tried again.
    static constexpr std::chrono::seconds retryPause{1};

private:
    bool connected();
    // Ends the connection; whatever was signalled meanwhile is missed.
    void drop();
    bool takeInSignals();

    std::string connection_;
    std::string role_;
    cloud::Environment environment_;
    std::mutex mutex_;
    std::unique_ptr<cloud::postgres::PgConnection> db_;
    cloud::postgres::WithheldSignals withheld_;
    std::chrono::steady_clock::time_point retryAt_{};
    // The publishers whose pages were asked for.
    std::unordered_set<std::string> followed_;
    ChangeBook book_;
};

}  // namespace vt::gallery
