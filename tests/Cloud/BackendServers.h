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
#include "StoreServer/Accounts/SQLiteAccountRegistry.h"
#include "StoreServer/Accounts/Secrets.h"
#include "StoreServer/Server/StoreServer.h"
#include "StoreServer/Storage/EmbeddedStorageProvider.h"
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

// The store server (in this process, over its embedded storage, on 127.0.0.1 port 0 with an
// authority of its own); every user is one the administrator added, with a device enrolled the
// way the program enrols one, and reaches the server through the client back end.
class StoreServerWithEmbedded {
public:
    static constexpr const char* name = "server";

    StoreServerWithEmbedded() {
        auto registry = storeserver::SQLiteAccountRegistry::open(dir_.path());
        if (!registry) {
            ADD_FAILURE() << registry.error().message;
            return;
        }
        registry_ = std::move(*registry);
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
        auto server = storeserver::StoreServer::start({configuration, registry_,
                                                      std::make_shared<storeserver::EmbeddedStorageProvider>(dir_.path()),
                                                      dir_.path() / "staging"});
        if (!server) {
            ADD_FAILURE() << server.error().message;
            return;
        }
        server_ = std::move(*server);
        address_ = server_->addresses().front();
    }
    ~StoreServerWithEmbedded() {
        if (server_) server_->shutdown();
    }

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
    // The storage's own folder, where the embedded store behind the server keeps its files.
    const std::filesystem::path& root() const { return dir_.path(); }
    const std::string& address() const { return address_; }
    const std::filesystem::path& authority() const { return authority_; }
    // The administrator's side: users, codes and devices.
    storeserver::AccountRegistry& registry() { return *registry_; }
    std::vector<std::string> helperArguments(const std::string& user, Environment = Environment::development) {
        return {name, address_ + "|" + authority_.string(), tokenOf(user, {})};
    }

private:
    // The user's device token: added and enrolled on first use.
    std::string tokenOf(const std::string& user, const std::string& phone) {
        if (auto known = tokens_.find(user); known != tokens_.end()) return known->second;
        return tokens_[user] = newDevice(user, phone);
    }

public:
    // Another device of the user (added first when the administrator has not yet): its token.
    std::string newDevice(const std::string& user, const std::string& phone = {}) {
        if (!registry_ || !server_) return {};
        if (!registry_->user(user)) {
            EXPECT_TRUE(registry_->addUser({user, user + "@example.com", phone, user + " Tester"}));
        }
        const std::string code = storeserver::Secrets::newEnrolmentCode();
        EXPECT_TRUE(registry_->addEnrolmentCode(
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
    vt::test::TempDir dir_;
    std::shared_ptr<storeserver::SQLiteAccountRegistry> registry_;
    std::unique_ptr<storeserver::StoreServer> server_;
    std::filesystem::path authority_;
    std::string address_;
    std::map<std::string, std::string> tokens_;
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
using BackendServers = ::testing::Types<EmbeddedServer, PostgresServer, StoreServerWithEmbedded>;

// The database scope most of the back-end tests use.
inline constexpr auto privateDB = DatabaseScope::privateScope;

}  // namespace vt::cloud::test
