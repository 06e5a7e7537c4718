// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Postgres/PostgresBackend.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vt::cloud::test {

// A throw-away PostgreSQL cluster for one test or benchmark program: initdb and pg_ctl
// from the server package, listening only on a Unix socket in a fresh temporary folder.
// PostgreSQL refuses to run as root, so under root the server runs as the "postgres" system
// user (through runuser, with an argument list) in a folder that user owns. The cloud
// schema is installed once into a template database that each test copies.
class PostgresTestCluster {
public:
    // Started on first use, stopped when the program ends. Its server settings are the
    // README's; every role logs in without a password on its private socket.
    static PostgresTestCluster& shared();
    // A cluster of its own whose logins are set up exactly as the README says (its pg_hba.conf
    // and server settings), without the cloud schema; stopped when it goes. Its superuser is
    // the role of this process's operating-system user, who logs in by that account.
    static std::unique_ptr<PostgresTestCluster> startedAsTheReadmeSays();
    ~PostgresTestCluster();

    // Empty when the cluster runs; otherwise why it does not (missing programs, a failed start).
    const std::string& failure() const { return failure_; }
    // A fresh database with the cloud schema in both environments; empty on failure.
    std::string newDatabase();
    // Gives the database back: emptied, it serves the next test.
    void dropDatabase(const std::string& name);
    // A user of the store server in both environments of the database (nothing when he is
    // one); the error text, empty on success.
    std::string ensureUser(const std::string& database, const std::string& user);
    // One user's back end as the store server opens it, as the server's role, over `connection`
    // (the database's own when empty, or a relay to it); the user is made one of the server's
    // first. The back end keeps its store.
    cloud::CloudResult<std::shared_ptr<postgres::PostgresBackend>> openUser(const std::string& database, const std::string& user,
                                                                           const DirectoryEntry& entry = {},
                                                                           const std::string& connection = {});
    // The administrator's step that lets others find the user by e-mail address (and by phone
    // number, when given), in both environments of the database; the error text, empty on success.
    std::string verifyAddresses(const std::string& database, const std::string& user, const std::string& email,
                         const std::string& phone = {});
    // libpq connection string of a database (no user: the caller picks the role).
    std::string connectionString(const std::string& database) const;
    const std::filesystem::path& socketFolder() const { return folder_; }
    // The server's socket file (its folder and port), for a program that relays to it.
    std::filesystem::path socketFile() const;
    // The server package's programs (psql among them).
    const std::filesystem::path& programs() const { return binaries_; }
    // Stops and starts the server (the tests of a lost connection); false on failure.
    bool stop();
    bool start();

    static constexpr const char* adminRole = "vantrel_admin";
    // The store server's login role, a member of vantrel_server (made with the schema).
    static constexpr const char* serverRole = "vantrel_store";
    // The role that installs the schema and ends sessions: adminRole, or the operating-system
    // user's in a cluster set up as the README says.
    const std::string& superuser() const { return superuser_; }

private:
    enum class Logins { withoutPassword, asTheReadmeSays };
    explicit PostgresTestCluster(Logins logins);
    bool create();
    void watchForTheEnd();
    // Runs a server program (as the postgres user under root); its exit status.
    int runServerProgram(const std::string& program, const std::vector<std::string>& arguments);
    // Runs SQL as the administrator; the error text, empty on success.
    std::string adminExec(const std::string& database, const std::string& sql);

    Logins logins_;
    std::string superuser_;
    std::filesystem::path binaries_;
    std::filesystem::path folder_;
    std::string failure_;
    bool running_ = false;
    bool watching_ = false;
    int nextDatabase_ = 0;
    std::vector<std::string> spare_;
};

}  // namespace vt::cloud::test
