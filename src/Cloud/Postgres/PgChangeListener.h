// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Postgres/WithheldSignals.h"
#include "Cloud/Values/Environment.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vt::cloud::postgres {

class PgConnection;

// LISTENs on an environment's change channel over a connection of its own. A thread waits on
// the connection's socket with poll, consumes input and reports each notification with its
// text (the user whose store changed); while the channel is quiet it looks for signals the
// store withheld every WithheldSignals::lookPeriod and reports one as a change that may be
// anyone's. When the link breaks it reports the server unavailable, connects again with growing
// pauses, reports it available, and reports a change that may be anyone's (what was missed
// meanwhile is fetched then).
class PgChangeListener {
public:
    PgChangeListener(std::string connection, std::string user, Environment environment, std::string channel);
    ~PgChangeListener();
    PgChangeListener(const PgChangeListener&) = delete;
    PgChangeListener& operator=(const PgChangeListener&) = delete;

    // The user whose store changed, or nothing when it may be anyone's.
    using ChangeHandler = std::function<void(const std::optional<std::string>& who)>;
    // Both are called on the listener's thread; the first call starts it.
    void setChangeHandler(ChangeHandler handler);
    void setAvailabilityHandler(std::function<void(bool available)> handler);

    static constexpr int firstPauseMilliseconds = 100;
    static constexpr int longestPauseMilliseconds = 5000;

private:
    // What the listener's thread works on. The thread holds it too: a handler may drop the
    // last reference to the listener, whose destructor then runs on that very thread.
    struct State {
        std::string connection;
        std::string user;
        std::string channel;
        WithheldSignals withheld{Environment::development};
        int wake = -1;
        std::mutex mutex;
        ChangeHandler onChange;
        std::function<void(bool)> onAvailability;
        bool available = true;

        ~State();
        // A connection that listens, with the place its looks for withheld signals start from.
        std::unique_ptr<PgConnection> connect();
        void run(std::shared_ptr<PgConnection> first);
        // False when asked to stop during the pause.
        bool pause(int milliseconds);
        void changed(const std::optional<std::string>& who);
        void setAvailable(bool available);
    };

    void start();

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace vt::cloud::postgres
