// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Postgres/PgChangeListener.h"

#include "Cloud/Postgres/PgConnection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vt::cloud::postgres {

PgChangeListener::PgChangeListener(std::string connection, std::string user, std::string channel)
    : connection_(std::move(connection)), user_(std::move(user)), channel_(std::move(channel)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PgChangeListener::~PgChangeListener() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0) ::close(wake_);
}

void PgChangeListener::setChangeHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        onChange_ = std::move(handler);
    }
    start();
}

void PgChangeListener::setAvailabilityHandler(std::function<void(bool)> handler) {
    {
        std::lock_guard lock(mutex_);
        onAvailability_ = std::move(handler);
    }
    start();
}

void PgChangeListener::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    // The first LISTEN is in place before this returns, so every change committed after it
    // is signalled.
    std::unique_ptr<PgConnection> first;
    if (auto opened = PgConnection::open(connection_, user_); opened && (*opened)->exec("LISTEN " + PgConnection::quoteIdentifier(channel_)))
        first = std::move(*opened);
    thread_ = std::thread([this, first = std::shared_ptr<PgConnection>(std::move(first))]() mutable { run(std::move(first)); });
}

void PgChangeListener::changed() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onChange_;
    }
    if (handler) handler();
}

void PgChangeListener::setAvailable(bool available) {
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(mutex_);
        if (available_ == available) return;
        available_ = available;
        handler = onAvailability_;
    }
    if (handler) handler(available);
}

bool PgChangeListener::pause(int milliseconds) {
    pollfd wake{wake_, POLLIN, 0};
    int n;
    do n = ::poll(&wake, 1, milliseconds);
    while (n < 0 && errno == EINTR);
    return n == 0;
}

void PgChangeListener::run(std::shared_ptr<PgConnection> first) {
    int pauseMs = firstPauseMilliseconds;
    bool missedSome = !first;
    for (;;) {
        std::shared_ptr<PgConnection> connection = std::move(first);
        if (!connection) {
            auto opened = PgConnection::open(connection_, user_);
            if (opened && (*opened)->exec("LISTEN " + PgConnection::quoteIdentifier(channel_))) connection = std::move(*opened);
        }
        if (!connection) {
            setAvailable(false);
            missedSome = true;
            if (!pause(pauseMs)) return;
            pauseMs = std::min(pauseMs * 2, longestPauseMilliseconds);
            continue;
        }
        auto& db = *connection;
        pauseMs = firstPauseMilliseconds;
        setAvailable(true);
        if (missedSome) changed();
        for (;;) {
            pollfd fds[2] = {{PQsocket(db.raw()), POLLIN, 0}, {wake_, POLLIN, 0}};
            int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) return;
            if (!PQconsumeInput(db.raw()) || db.broken()) break;
            bool any = false;
            while (PGnotify* note = PQnotifies(db.raw())) {
                any = true;
                PQfreemem(note);
            }
            if (any) changed();
        }
        setAvailable(false);
        missedSome = true;
        if (!pause(pauseMs)) return;
    }
}

}  // namespace vt::cloud::postgres
