// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Postgres/WithheldSignals.h"

#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"

namespace vt::cloud::postgres {

// The schema is named in full: a listening connection keeps the server's default search path.
WithheldSignals::WithheldSignals(Environment environment)
    : query_("SELECT withheld, snapshot FROM " + PgConnection::quoteIdentifier(PostgresBackend::schemaName(environment)) +
             ".vt_withheld_since(?)") {}

std::optional<bool> WithheldSignals::look(PgConnection& db) {
    auto st = db.prepare(query_);
    if (seen_.empty()) st.bindNull(1);
    else st.bind(1, seen_);
    if (!st.step() || st.isNull(1)) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    const bool first = seen_.empty();
    const bool missed = !first && (st.text(0) == "t" || now - seenAt_ > longestPause);
    seen_ = st.text(1);
    seenAt_ = now;
    return missed;
}

void WithheldSignals::forget() { seen_.clear(); }

}  // namespace vt::cloud::postgres
