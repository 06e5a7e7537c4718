// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"
#include "Cloud/Remote/DeviceEnrolment.h"
#include "Cloud/Remote/ServerBackend.h"
#include "Platform/Files/FileUtil.h"
#include "Cloud/Postgres/PostgresStore.h"
#include "PostgresTestCluster.h"
#include "StoreServer/Accounts/PostgresAccountRegistry.h"
#include "StoreServer/Accounts/SQLiteAccountRegistry.h"
#include "StoreServer/Accounts/Secrets.h"
#include "StoreServer/Server/StoreServer.h"
#include "StoreServer/Storage/EmbeddedStorageProvider.h"
#include "StoreServer/Storage/PostgresStorageProvider.h"
#include "StoreServer/Tls/SelfMadeCertificates.h"
#include "Cloud/Values/Environment.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <variant>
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

// A database of its own in the program's one test cluster, reached as the store server reaches
// it: as the server's role, one store per environment, each user a user of the server.
// A machine without the PostgreSQL server fails these tests with the reason.
class PostgresServer {
public:
    static constexpr const char* name = "postgresql";

    PostgresServer() : database_(PostgresTestCluster::shared().newDatabase()) {
        if (database_.empty()) ADD_FAILURE() << "no PostgreSQL test cluster: " << PostgresTestCluster::shared().failure();
    }
    ~PostgresServer() {
        stores_[0].reset();
        stores_[1].reset();
        PostgresTestCluster::shared().dropDatabase(database_);
    }

    std::shared_ptr<CloudBackend> open(const std::string& user, Environment environment = Environment::development,
                                       const std::string& phone = {}) {
        if (database_.empty()) return nullptr;
        EXPECT_EQ(PostgresTestCluster::shared().verifyAddresses(database_, user, user + "@example.com", phone), "");
        auto the = store(environment);
        if (!the) return nullptr;
        auto backend = the->backendFor(user, {user + "@example.com", user + " Tester", phone});
        EXPECT_TRUE(backend) << (backend ? "" : backend.error().text());
        return backend ? std::shared_ptr<CloudBackend>(*backend) : nullptr;
    }
    // The store of an environment, as the store server opens it (made on first use).
    std::shared_ptr<postgres::PostgresStore> store(Environment environment = Environment::development) {
        auto& the = stores_[environment == Environment::production ? 1 : 0];
        if (!the) {
            auto opened = postgres::PostgresStore::open({connection(), PostgresTestCluster::serverRole, environment});
            EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
            if (opened) the = *opened;
        }
        return the;
    }
    // The store's bounds as the server's configuration gives them (the defaults for the others),
    // in both environments, for the transactions from now on.
    void setLimits(const std::map<std::string, double>& limits) {
        for (auto environment : {Environment::development, Environment::production})
            if (auto the = store(environment)) the->setLimits(limits);
    }
    const std::filesystem::path& root() const { return dir_.path(); }
    std::string connection() const { return PostgresTestCluster::shared().connectionString(database_); }
    const std::string& database() const { return database_; }
    std::vector<std::string> helperArguments(const std::string& user, Environment = Environment::development) const {
        (void)PostgresTestCluster::shared().verifyAddresses(database_, user, user + "@example.com");
        return {name, connection() + " user=" + PostgresTestCluster::serverRole, user};
    }

private:
    vt::test::TempDir dir_;
    std::string database_;
    std::shared_ptr<postgres::PostgresStore> stores_[2];
};

// The storage behind a throw-away store server and the registry of its accounts: the embedded
// store in the server's folder, as `vantrel-store serve --data DIR` keeps them.
class EmbeddedServerStorage {
public:
    static constexpr const char* name = "server";
    static constexpr const char* testName = "StoreServer";

    explicit EmbeddedServerStorage(const std::filesystem::path& folder) {
        auto opened = storeserver::SQLiteAccountRegistry::open(folder);
        if (!opened) {
            failure = opened.error().message;
            return;
        }
        registry = std::move(*opened);
        storage = std::make_shared<storeserver::EmbeddedStorageProvider>(folder);
    }

    std::shared_ptr<storeserver::AccountRegistry> registry;
    std::shared_ptr<storeserver::StorageProvider> storage;
    std::string failure;
};

// The same on a database of its own in the program's PostgreSQL test cluster, reached as
// `serve --postgres` reaches it: as the server's role, the accounts in the store's own tables.
class PostgresServerStorage {
public:
    static constexpr const char* name = "server-postgresql";
    static constexpr const char* testName = "StoreServerOnPostgreSQL";

    explicit PostgresServerStorage(const std::filesystem::path&) : database_(PostgresTestCluster::shared().newDatabase()) {
        if (database_.empty()) {
            failure = "no PostgreSQL test cluster: " + PostgresTestCluster::shared().failure();
            return;
        }
        auto opened = storeserver::PostgresStorageProvider::open(connection());
        if (!opened) {
            failure = opened.error().text();
            return;
        }
        registry = std::make_shared<storeserver::PostgresAccountRegistry>((*opened)->store(Environment::production));
        storage = std::move(*opened);
    }
    ~PostgresServerStorage() {
        registry.reset();
        storage.reset();
        if (!database_.empty()) PostgresTestCluster::shared().dropDatabase(database_);
    }
    // What the server's role connects with.
    std::string connection() const {
        return PostgresTestCluster::shared().connectionString(database_) + " user=" + PostgresTestCluster::serverRole;
    }
    const std::string& database() const { return database_; }

private:
    std::string database_;

public:
    std::shared_ptr<storeserver::AccountRegistry> registry;
    std::shared_ptr<storeserver::StorageProvider> storage;
    std::string failure;
};

// The store server (in this process, over the given storage, on 127.0.0.1 port 0 with an
// authority of its own); every user is one the administrator added, with a device enrolled the
// way the program enrols one, and reaches the server through the client back end.
template <class Storage>
class StoreServerOver {
public:
    static constexpr const char* name = Storage::name;
    // How tests over several stores name this one.
    static constexpr const char* testName = Storage::testName;

    // `limits`: the server's bounds (those of its configuration file), the defaults unless given.
    explicit StoreServerOver(const storeserver::ServerLimits& limits = {}) : storage_(dir_.path()) {
        if (!storage_.failure.empty()) {
            ADD_FAILURE() << storage_.failure;
            return;
        }
        auto tls = storeserver::SelfMadeCertificates::ensure(dir_.path() / "tls", {"localhost", "127.0.0.1"});
        if (!tls) {
            ADD_FAILURE() << tls.error().message;
            return;
        }
        authority_ = tls->authority;
        storeserver::ServerConfiguration configuration;
        configuration.listen = {"127.0.0.1:0"};
        configuration.certificate = tls->certificate;
        configuration.key = tls->key;
        configuration.limits = limits;
        auto server = storeserver::StoreServer::start({configuration, storage_.registry, storage_.storage, dir_.path() / "staging"});
        if (!server) {
            ADD_FAILURE() << server.error().message;
            return;
        }
        server_ = std::move(*server);
        address_ = server_->addresses().front();
    }
    ~StoreServerOver() {
        if (server_) server_->shutdown();
    }

    bool ready() const { return server_ != nullptr; }
    // A user the directory knows as "<user>@example.com" (and by `phone` when given).
    std::shared_ptr<CloudBackend> open(const std::string& user, Environment environment = Environment::development,
                                       const std::string& phone = {}) {
        const std::string token = tokenOf(user, phone);
        if (token.empty()) return nullptr;
        auto backend = remote::ServerBackend::open({address_, authority_, token, environment},
                                                   dir_.path() / ("downloads-" + user));
        EXPECT_TRUE(backend) << (backend ? "" : backend.error().text());
        return backend ? std::shared_ptr<CloudBackend>(*backend) : nullptr;
    }
    // The server's own folder, where the embedded store behind it keeps its files.
    const std::filesystem::path& root() const { return dir_.path(); }
    const std::string& address() const { return address_; }
    const std::filesystem::path& authority() const { return authority_; }
    Storage& storage() { return storage_; }
    // The administrator's side: users, codes and devices.
    storeserver::AccountRegistry& registry() { return *storage_.registry; }
    std::vector<std::string> helperArguments(const std::string& user, Environment = Environment::development) {
        return {"server", address_ + "|" + authority_.string(), tokenOf(user, {})};
    }

    // Another device of the user (added first, as "<user> Tester" unless `displayName` says
    // otherwise, when the administrator has not yet): its token.
    std::string newDevice(const std::string& user, const std::string& phone = {}, const std::string& displayName = {}) {
        if (!server_) return {};
        if (!storage_.registry->user(user)) {
            EXPECT_TRUE(storage_.registry->addUser(
                {user, user + "@example.com", phone, displayName.empty() ? user + " Tester" : displayName}));
        }
        const std::string code = storeserver::Secrets::newEnrolmentCode();
        EXPECT_TRUE(storage_.registry->addEnrolmentCode(
            user, storeserver::Secrets::hashed(storeserver::Secrets::normalizedEnrolmentCode(code)),
            std::chrono::system_clock::now() + std::chrono::hours(1)));
        auto outcome = remote::DeviceEnrolment::enrol(address_, authority_, code, user + "'s test device");
        if (auto* failed = std::get_if<remote::DeviceEnrolment::Failed>(&outcome)) {
            ADD_FAILURE() << failed->message;
            return {};
        }
        return std::get<remote::DeviceEnrolment::Enrolled>(outcome).deviceToken;
    }

private:
    // The user's device token: added and enrolled on first use.
    std::string tokenOf(const std::string& user, const std::string& phone) {
        if (auto known = tokens_.find(user); known != tokens_.end()) return known->second;
        return tokens_[user] = newDevice(user, phone);
    }

    vt::test::TempDir dir_;
    Storage storage_;
    std::unique_ptr<storeserver::StoreServer> server_;
    std::filesystem::path authority_;
    std::string address_;
    std::map<std::string, std::string> tokens_;
};

using StoreServerWithEmbedded = StoreServerOver<EmbeddedServerStorage>;
using StoreServerWithPostgres = StoreServerOver<PostgresServerStorage>;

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
using BackendServers = ::testing::Types<EmbeddedServer, PostgresServer, StoreServerWithEmbedded>;
// The conformance suites also run through the store server on PostgreSQL (index 3).
using ConformanceServers = ::testing::Types<EmbeddedServer, PostgresServer, StoreServerWithEmbedded, StoreServerWithPostgres>;

// The database scope most of the back-end tests use.
inline constexpr auto privateDB = DatabaseScope::privateScope;

}  // namespace vt::cloud::test
