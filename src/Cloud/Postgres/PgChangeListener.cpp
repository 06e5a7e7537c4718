// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Postgres/PgChangeListener.h"

#include "Cloud/Postgres/PgConnection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vt::cloud::postgres {

// Runs one background thread that holds a listening connection and turns what arrives there into
// handler calls. Setting a handler starts the thread; its loop connects, waits on the socket and
// on a wake descriptor, drains notifications, and starts over with a pause when the link fails.
// Listener and thread share one state object, whose mutex guards the handlers and the availability
// flag. Handlers are copied under that mutex and called after it is released. Destruction signals
// the wake descriptor, which ends whichever wait the thread is in.
PgChangeListener::PgChangeListener(std::string connection, std::string user, Environment environment, std::string channel)
    : state_(std::make_shared<State>()) {
    state_->connection = std::move(connection);
    state_->user = std::move(user);
    state_->channel = std::move(channel);
    state_->withheld = WithheldSignals(environment);
    // Nothing reads this counter back, so one write leaves it readable for good and a stop request
    // cannot be lost between two polls.
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

PgChangeListener::~PgChangeListener() {
    if (!thread_.joinable()) return;
    std::uint64_t one = 1;
    (void)!::write(state_->wake, &one, sizeof one);
    // Destroyed from one of its own handlers: the thread ends by itself once the handler
    // returns, holding the state until then.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

// Closed with the last owner, since a detached thread may still poll this descriptor after the
// listener is gone.
PgChangeListener::State::~State() {
    if (wake >= 0) ::close(wake);
}

// The lock is dropped before start(), which takes the same mutex and would otherwise deadlock.
void PgChangeListener::setChangeHandler(ChangeHandler handler) {
    {
        std::lock_guard lock(state_->mutex);
        state_->onChange = std::move(handler);
    }
    start();
}

void PgChangeListener::setAvailabilityHandler(std::function<void(bool)> handler) {
    {
        std::lock_guard lock(state_->mutex);
        state_->onAvailability = std::move(handler);
    }
    start();
}

void PgChangeListener::start() {
    std::lock_guard lock(state_->mutex);
    if (thread_.joinable()) return;
    // The first LISTEN is in place before this returns, so every change committed after it
    // is signalled.
    std::unique_ptr<PgConnection> first = state_->connect();
    thread_ = std::thread([state = state_, first = std::shared_ptr<PgConnection>(std::move(first))]() mutable {
        state->run(std::move(first));
    });
}

// Any failing step gives null and drops the connection, so run() waits only on one whose LISTEN
// succeeded.
std::unique_ptr<PgConnection> PgChangeListener::State::connect() {
    auto opened = PgConnection::open(connection, user);
    if (!opened || !(*opened)->exec("LISTEN " + PgConnection::quoteIdentifier(channel))) return nullptr;
    withheld.forget();
    if (!withheld.look(**opened)) return nullptr;
    return std::move(*opened);
}

// The handler runs unlocked, so it may itself set a handler, which needs the mutex.
void PgChangeListener::State::changed(const std::optional<std::string>& who) {
    ChangeHandler handler;
    {
        std::lock_guard lock(mutex);
        handler = onChange;
    }
    if (handler) handler(who);
}

void PgChangeListener::State::setAvailable(bool available) {
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(mutex);
        // Reports transitions only. The flag starts out true, so a first connection that succeeds
        // is not reported, while one that fails is.
        if (this->available == available) return;
        this->available = available;
        handler = onAvailability;
    }
    if (handler) handler(available);
}

bool PgChangeListener::State::pause(int milliseconds) {
    pollfd woken{wake, POLLIN, 0};
    int n;
    do n = ::poll(&woken, 1, milliseconds);
    while (n < 0 && errno == EINTR);
    // Zero means the full time passed. A readable wake descriptor gives 1, and a poll error also
    // ends the wait as a stop.
    return n == 0;
}

void PgChangeListener::State::run(std::shared_ptr<PgConnection> first) {
    int pauseMs = firstPauseMilliseconds;
    // Without a first connection, changes may already have gone unheard, so the first success must
    // report one that may be anyone's.
    bool missedSome = !first;
    for (;;) {
        // The move leaves `first` empty, so later rounds make a new connection.
        std::shared_ptr<PgConnection> listening = std::move(first);
        if (!listening) listening = connect();
        if (!listening) {
            setAvailable(false);
            missedSome = true;
            if (!pause(pauseMs)) return;
            // Failed attempts wait 100, 200, 400, 800, 1600, 3200 and then 5000 ms each; a success
            // resets this to 100.
            pauseMs = std::min(pauseMs * 2, longestPauseMilliseconds);
            continue;
        }
        auto& db = *listening;
        pauseMs = firstPauseMilliseconds;
        setAvailable(true);
        if (missedSome) changed(std::nullopt);
        constexpr int lookMs = std::chrono::milliseconds(WithheldSignals::lookPeriod).count();
        for (;;) {
            pollfd fds[2] = {{PQsocket(db.raw()), POLLIN, 0}, {wake, POLLIN, 0}};
            int n = ::poll(fds, 2, lookMs);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) return;
            if (n == 0) {
                const auto missed = withheld.look(db);
                if (!missed || db.broken()) break;
                if (*missed) changed(std::nullopt);
            } else if (!PQconsumeInput(db.raw()) || db.broken()) {
                break;
            }
            // One read can bring several notifications, so the queue is emptied before polling
            // again. This also runs after a quiet look, which may have read some in from the same
            // connection.
            while (PGnotify* note = PQnotifies(db.raw())) {
                // Copied first because the text is freed together with the notification.
                const std::string who = note->extra ? note->extra : "";
                PQfreemem(note);
                changed(who);
            }
        }
        setAvailable(false);
        missedSome = true;
        if (!pause(pauseMs)) return;
    }
}

}  // namespace vt::cloud::postgres
