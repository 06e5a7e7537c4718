// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Environment.h"

#include <chrono>
#include <optional>
#include <string>

namespace vt::cloud::postgres {

class PgConnection;

// A store withholds its change signals while the server's notification queue is crowded (so
// that nobody can stop the writes by holding the queue back) and leaves a note of each instead.
// A listener looks for such notes on its own connection: each look tells whether a signal
// was withheld since the one before, so a change still reaches it within one period of looks.
class WithheldSignals {
public:
    explicit WithheldSignals(Environment environment);

    // How often a listener looks while its channel is quiet.
    static constexpr std::chrono::seconds lookPeriod{5};
    // The store keeps a note for an hour: after a longer pause, one may have gone unseen.
    static constexpr std::chrono::minutes longestPause{30};

    // Whether a signal may have been missed since the last look on this connection (the first
    // look only marks where the next one starts); nothing when the connection failed.
    std::optional<bool> look(PgConnection& db);
    // A new connection starts afresh.
    void forget();

private:
    std::string query_;
    std::string seen_;
    std::chrono::steady_clock::time_point seenAt_{};
};

}  // namespace vt::cloud::postgres
