// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/ChannelChanges.h"

#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"

#include <libpq-fe.h>

namespace vt::gallery {

using cloud::postgres::PgConnection;
using cloud::postgres::PostgresBackend;

// Listens on a database channel and notes the signals in a book from which stamps are read. Under
// one lock, stamp gets a working connection, follows the publisher, takes in what has arrived and
// only then reads the book. A failure on the way gives no stamp. Losing the connection also makes
// the book lose track, since signals sent meanwhile cannot be recovered, and a pause holds off the
// next attempt.
ChannelChanges::ChannelChanges(std::string connection, std::string role, cloud::Environment environment)
    : connection_(std::move(connection)), role_(std::move(role)), environment_(environment), withheld_(environment) {}

ChannelChanges::~ChannelChanges() = default;

void ChannelChanges::drop() {
    db_.reset();
    book_.lostTrack();
    retryAt_ = std::chrono::steady_clock::now() + retryPause;
}

bool ChannelChanges::connected() {
    if (db_ && !db_->broken()) return true;
    if (db_) drop();
    if (std::chrono::steady_clock::now() < retryAt_) return false;
    if (PgConnection::carriesPassword(connection_)) return false;
    auto opened = PgConnection::open(connection_, role_);
    if (!opened) {
        retryAt_ = std::chrono::steady_clock::now() + retryPause;
        return false;
    }
    db_ = std::move(*opened);
    // Signals given while there was no connection are lost: nothing kept from before counts.
    book_.lostTrack();
    // The schema name is one of two fixed words.
    if (!db_->exec("LISTEN " + PgConnection::quoteIdentifier(PostgresBackend::schemaName(environment_) + "_changes"))) {
        drop();
        return false;
    }
    withheld_.forget();
    if (!withheld_.look(*db_)) {
        drop();
        return false;
    }
    return true;
}

bool ChannelChanges::takeInSignals() {
    // Notifications come before the look's answer.
    const auto missed = withheld_.look(*db_);
    if (!missed || db_->broken()) return false;
    while (PGnotify* note = PQnotifies(db_->raw())) {
        // Signals for publishers nobody has asked about are skipped, so the book does not grow
        // with them.
        if (note->extra && followed_.count(note->extra)) book_.changed(note->extra);
        // libpq allocates each notification and leaves freeing it to the caller.
        PQfreemem(note);
    }
    if (*missed) book_.lostTrack();
    return true;
}

std::optional<std::uint64_t> ChannelChanges::stamp(const std::string& publisher) {
    if (publisher.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!connected()) return std::nullopt;
    // Followed before the signals are taken in, so that one already waiting for this publisher is
    // kept.
    followed_.insert(publisher);
    if (!takeInSignals()) {
        drop();
        return std::nullopt;
    }
    return book_.stamp(publisher);
}

}  // namespace vt::gallery
