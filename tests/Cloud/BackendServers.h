// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"
#include "PostgresTestCluster.h"
#include "Cloud/Values/Environment.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vt::cloud::test {

// One throw-away "server" per test; each back end kind provides one. A server hands out a
// client back end per user and environment, all seeing the same data.
class EmbeddedServer {
public:
    static constexpr const char* name = "embedded";

    // A user the directory knows as "<user>@example.com" (and by `phone` when given).
    std::shared_ptr<CloudBackend> open(const std::string& user, Environment environment = Environment::development,
                                       const std::string& phone = {}) {
        auto backend = embedded::EmbeddedBackend::open(
            {dir_.path() / folderName(environment), user, nullptr}, {user + "@example.com", user + " Tester", phone});
        EXPECT_TRUE(backend) << (backend ? "" : backend.error().text());
        return backend ? std::shared_ptr<CloudBackend>(*backend) : nullptr;
    }
    const std::filesystem::path& root() const { return dir_.path(); }
    // How the test helper process opens a client of this server.
    std::vector<std::string> helperArguments(const std::string& user, Environment environment = Environment::development) const {
        return {name, (dir_.path() / folderName(environment)).string(), user};
    }

private:
    vt::test::TempDir dir_;
};

// A database of its own in the program's one test cluster; each user is a role of its own.
// A machine without the PostgreSQL server fails these tests with the reason.
class PostgresServer {
public:
    static constexpr const char* name = "postgresql";

    PostgresServer() : database_(PostgresTestCluster::shared().newDatabase()) {
        if (database_.empty()) ADD_FAILURE() << "no PostgreSQL test cluster: " << PostgresTestCluster::shared().failure();
    }
    ~PostgresServer() { PostgresTestCluster::shared().dropDatabase(database_); }

    std::shared_ptr<CloudBackend> open(const std::string& user, Environment environment = Environment::development,
                                       const std::string& phone = {}) {
        if (database_.empty()) return nullptr;
        EXPECT_TRUE(PostgresTestCluster::shared().ensureRole(user)) << "cannot create the role " << user;
        EXPECT_EQ(PostgresTestCluster::shared().verifyAddresses(database_, user, user + "@example.com", phone), "");
        auto backend = postgres::PostgresBackend::open({connection(), user, environment, nullptr},
                                                       {user + "@example.com", user + " Tester", phone});
        EXPECT_TRUE(backend) << (backend ? "" : backend.error().text());
        return backend ? std::shared_ptr<CloudBackend>(*backend) : nullptr;
    }
    const std::filesystem::path& root() const { return dir_.path(); }
    std::string connection() const { return PostgresTestCluster::shared().connectionString(database_); }
    const std::string& database() const { return database_; }
    std::vector<std::string> helperArguments(const std::string& user, Environment = Environment::development) const {
        (void)PostgresTestCluster::shared().ensureRole(user);
        (void)PostgresTestCluster::shared().verifyAddresses(database_, user, user + "@example.com");
        return {name, connection(), user};
    }

private:
    vt::test::TempDir dir_;
    std::string database_;
};

// Ends, as the store would, the session of `role` that waits for a lock (one that a test holds
// to stop it mid-way); false when none waits. `admin` is a superuser's session.
inline bool endSessionWaitingForALock(postgres::PgConnection& admin, const std::string& role) {
    std::string waiting;
    // Bounded only so that a broken build ends.
    for (int i = 0; i < 100000 && waiting.empty(); ++i) {
        auto st = admin.prepare("SELECT coalesce(min(pid)::text, '') FROM pg_stat_activity WHERE usename = ? AND wait_event_type = 'Lock'");
        st.bind(1, role);
        if (st.step()) waiting = st.text(0);
    }
    if (waiting.empty()) return false;
    auto ended = admin.prepare("SELECT pg_terminate_backend(" + waiting + ")");
    return ended.step() && ended.text(0) == "t";
}

// Every back end the program can use. A new back end is one more entry here.
using BackendServers = ::testing::Types<EmbeddedServer, PostgresServer>;

// The database scope most of the back-end tests use.
inline constexpr auto privateDB = DatabaseScope::privateScope;

}  // namespace vt::cloud::test
