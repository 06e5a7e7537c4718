// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Postgres/StoreUpgrade.h"

#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresScripts.h"
#include "Cloud/Postgres/PostgresStore.h"

#include <cerrno>

namespace vt::cloud::postgres {

namespace {

// Sets up or upgrades the stores of both environments over a single superuser connection and
// returns a line of report for each thing done. For each environment the run reads the schema's
// version, refuses one newer than the program, passes over one already current, and otherwise
// saves the old bounds and runs the scripts in one transaction. The server's login role comes
// last, since it is granted vantrel_server, which must exist by then. The first error ends the
// run, but an environment already committed stays upgraded, and the next run passes over it. The
// target is the same number PostgresStore::open demands.
constexpr int currentVersion = PostgresStore::schemaVersion;

// Reads the connection's last error, so call it before any other statement runs on that
// connection.
Error failed(const std::string& what, const PgConnection& db) { return Error{EIO, what + ": " + db.lastError()}; }

// The version of the environment's store: 0 when there is none in the database.
Result<int> versionOf(PgConnection& db, const std::string& schema) {
    // to_regclass yields NULL for a missing table where a plain SELECT would fail, so a missing
    // store reads as 0 and not as an error. A schema without the schema_version table counts as 0
    // too.
    auto st = db.prepare("SELECT to_regclass(quote_ident(?) || '.schema_version') IS NOT NULL");
    st.bind(1, schema);
    if (!st.step()) return failed("cannot look for the store " + schema, db);
    if (st.text(0) != "t") return 0;
    auto version = db.prepare("SELECT version FROM " + PgConnection::quoteIdentifier(schema) + ".schema_version");
    if (!version.step()) return failed("cannot read the version of " + schema, db);
    return static_cast<int>(version.integer(0));
}

// The bounds an older store kept in its table store_limits, as the "limits" of the server's
// configuration file; empty when it kept none (or has no such table).
std::string limitsOf(PgConnection& db, const std::string& schema) {
    auto st = db.prepare("SELECT to_regclass(quote_ident(?) || '.store_limits') IS NOT NULL");
    st.bind(1, schema);
    if (!st.step() || st.text(0) != "t") return {};
    // string_agg over no rows is NULL, which coalesce turns into the empty text tested below. Rows
    // a = 5 and b = 7 come out as "limits": {"a": 5, "b": 7}.
    auto rows = db.prepare("SELECT coalesce(string_agg(format('%s: %s', to_json(name), value), ', ' ORDER BY name), '') FROM " +
                           PgConnection::quoteIdentifier(schema) + ".store_limits");
    if (!rows.step() || rows.text(0).empty()) return {};
    return "\"limits\": {" + rows.text(0) + "}";
}

// Brings one environment's store from `from` to the current version, or makes it, in one
// transaction: a script that fails leaves the store as it was.
Status upgradeSchema(PgConnection& db, const std::string& schema, int from) {
    const std::string quoted = PgConnection::quoteIdentifier(schema);
    if (!db.begin()) return failed("cannot begin the upgrade of " + schema, db);
    std::vector<std::string> scripts;
    if (from == 0) {
        if (!db.exec("CREATE SCHEMA IF NOT EXISTS " + quoted)) return failed("cannot make the schema " + schema, db);
        scripts.push_back("postgresql-schema-1.sql");
    } else {
        // From version 9 to 11 this queues upgrade-10 and then upgrade-11; each script builds on
        // the one before, so the order matters.
        for (int version = from + 1; version <= currentVersion; ++version)
            scripts.push_back("postgresql-upgrade-" + std::to_string(version) + ".sql");
    }
    // SET LOCAL ends with the transaction, so one environment's path does not carry over to the
    // next, and it is set again before each script in case the last one changed it. A script must
    // not commit by itself, or a later failure could no longer undo it.
    for (const auto& name : scripts) {
        const std::string_view text = postgresScript(name);
        if (text.empty()) {
            (void)db.exec("ROLLBACK");
            return Error{ENOENT, "the program carries no " + name};
        }
        // Each script keeps its objects in the schema first on the search path.
        if (!db.exec("SET LOCAL search_path TO " + quoted) || !db.exec(text)) {
            // The message is taken before ROLLBACK, which uses the same connection and could
            // replace the last error.
            Error error = failed(name + " failed on " + schema, db);
            (void)db.exec("ROLLBACK");
            return error;
        }
    }
    if (!db.commit()) return failed("the upgrade of " + schema + " did not commit", db);
    return {};
}

}  // namespace

Result<std::vector<std::string>> StoreUpgrade::run(const Options& options) {
    if (PgConnection::carriesPassword(options.connection))
        return Error{EINVAL, "the database connection must not carry a password: keep it in ~/.pgpass or a service file"};
    auto opened = PgConnection::open(options.connection, options.role);
    if (!opened) return Error{ECONNREFUSED, "the database cannot be reached: " + opened.error().message};
    PgConnection& db = **opened;
    auto superuser = db.prepare("SELECT rolsuper FROM pg_roles WHERE rolname = session_user");
    // A query that fails counts as not being a superuser, so nothing is changed in doubt.
    if (!superuser.step() || superuser.text(0) != "t")
        return Error{EPERM, "the upgrade changes roles and rights: run it as a superuser of the database server"};

    std::vector<std::string> done;
    for (auto environment : {Environment::development, Environment::production}) {
        const std::string schema = PostgresStore::schemaName(environment);
        auto from = versionOf(db, schema);
        if (!from) return from.error();
        // Without this a store at 12 would match no script for 11 and still be reported as
        // upgraded from 12 to 11.
        if (*from > currentVersion)
            return Error{EINVAL, schema + " is at version " + std::to_string(*from) + ", newer than this program's " +
                                     std::to_string(currentVersion)};
        if (*from == currentVersion) {
            done.push_back(schema + ": at version " + std::to_string(currentVersion) + " already");
            continue;
        }
        // Read before the scripts run, as they may change or drop the table.
        const std::string limits = limitsOf(db, schema);
        if (auto upgraded = upgradeSchema(db, schema, *from); !upgraded) return upgraded.error();
        done.push_back(*from == 0 ? schema + ": set up at version " + std::to_string(currentVersion)
                                  : schema + ": from version " + std::to_string(*from) + " to " + std::to_string(currentVersion));
        auto users = db.prepare("SELECT coalesce(string_agg(name, ', ' ORDER BY name), '') FROM " + PgConnection::quoteIdentifier(schema) +
                                ".server_users");
        // The upgrade is already committed, so a failed query only leaves this line out of the
        // report.
        if (users.step() && !users.text(0).empty() && *from > 0)
            done.push_back(schema + ": its users are " + users.text(0) + " (each enrols his devices again with a code of vantrel-store device code)");
        if (!limits.empty())
            done.push_back(schema + ": its bounds belong in the server's configuration file (vantrel-store serve --config) now: " + limits);
    }
    if (!options.serverRole.empty()) {
        // The role's name goes into SQL only as a quoted identifier, and its test as a parameter.
        auto exists = db.prepare("SELECT count(*) FROM pg_roles WHERE rolname = ?");
        exists.bind(1, options.serverRole);
        if (!exists.step()) return failed("cannot look for the role " + options.serverRole, db);
        const std::string role = PgConnection::quoteIdentifier(options.serverRole);
        // Roles belong to the whole database server, so this is done once and not per schema. If
        // the GRANT below fails, the new role stays; the next run counts 1 and goes straight to
        // the GRANT, which may be repeated.
        if (exists.integer(0) == 0 && !db.exec("CREATE ROLE " + role + " LOGIN"))
            return failed("cannot make the role " + options.serverRole, db);
        if (!db.exec("GRANT vantrel_server TO " + role)) return failed("cannot give " + options.serverRole + " the server's rights", db);
        done.push_back("the store server logs in as " + options.serverRole);
    }
    return done;
}

}  // namespace vt::cloud::postgres
