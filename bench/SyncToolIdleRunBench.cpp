// SPDX-License-Identifier: GPL-3.0-or-later
// `vantrel-synctool run --until-idle` when nothing waits: a library of five photos, synced
// once before the timing, is synced again, on the embedded store and through a store server
// (in this process) on PostgreSQL (the tests' throw-away cluster), the tool a device enrolled
// with an administrator's code. Everything it costs is what a user's scheduled sync pays on
// every run. The peer is the tool's `status`, which opens the same store and account and
// ends at once. VANTREL_SYNCTOOL_UNDER_TEST names another build of the tool to time instead
// (an older one, to compare).
#include "PostgresTestCluster.h"
#include "StoreServer/Accounts/PostgresAccountRegistry.h"
#include "StoreServer/Accounts/Secrets.h"
#include "StoreServer/Server/StoreServer.h"
#include "StoreServer/Storage/PostgresStorageProvider.h"
#include "StoreServer/Tls/SelfMadeCertificates.h"
#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path fixturesDir() {
    if (const char* env = std::getenv("VANTREL_FIXTURES")) return env;
    return fs::path(VT_SOURCE_DIR) / "../shared/fixtures";
}

struct Library {
    fs::path root;
    std::vector<std::string> environment;
    bool ready = false;
    std::string failure;
};

enum class Store { embedded, serverOnPostgresql };

// A store server on a database of its own in the tests' PostgreSQL cluster, with alice one of its
// users; it runs until the program ends.
struct ServerOnPostgres {
    std::shared_ptr<vt::storeserver::PostgresStorageProvider> storage;
    std::shared_ptr<vt::storeserver::PostgresAccountRegistry> registry;
    std::unique_ptr<vt::storeserver::StoreServer> server;
    std::filesystem::path authority;
    std::string failure;

    ServerOnPostgres() {
        using namespace vt::storeserver;
        auto& cluster = vt::cloud::test::PostgresTestCluster::shared();
        const std::string database = cluster.newDatabase();
        if (database.empty()) {
            failure = "no PostgreSQL test cluster: " + cluster.failure();
            return;
        }
        auto opened = PostgresStorageProvider::open(cluster.connectionString(database) + " user=" +
                                                    vt::cloud::test::PostgresTestCluster::serverRole);
        if (!opened) {
            failure = opened.error().text();
            return;
        }
        storage = std::move(*opened);
        registry = std::make_shared<PostgresAccountRegistry>(storage->store(vt::cloud::Environment::production));
        const fs::path folder = vt::bench::freshFolder("synctool-idle-server");
        auto tls = SelfMadeCertificates::ensure(folder / "tls", {"localhost", "127.0.0.1"});
        if (!tls || !registry->addUser({"alice", "alice@example.com", {}, "Alice"})) {
            failure = "cannot set the store server up";
            return;
        }
        authority = tls->authority;
        ServerConfiguration config;
        config.listen = {"127.0.0.1:0"};
        config.certificate = tls->certificate;
        config.key = tls->key;
        auto started = StoreServer::start({config, registry, storage, folder / "staging"});
        if (!started) {
            failure = started.error().message;
            return;
        }
        server = std::move(*started);
    }
    ~ServerOnPostgres() {
        if (server) server->shutdown();
    }
    // A one-time code for a device of alice's.
    std::string enrolmentCode() const {
        namespace Secrets = vt::storeserver::Secrets;
        const std::string code = Secrets::newEnrolmentCode();
        const bool added = !!registry->addEnrolmentCode("alice", Secrets::hashed(Secrets::normalizedEnrolmentCode(code)),
                                                      std::chrono::system_clock::now() + std::chrono::hours(1));
        return added ? code : std::string();
    }
};

const ServerOnPostgres& serverOnPostgres() {
    static const ServerOnPostgres server;
    return server;
}

vt::bench::PeerTool tool(const Library& library, std::vector<std::string> arguments) {
    const char* other = std::getenv("VANTREL_SYNCTOOL_UNDER_TEST");
    arguments.insert(arguments.begin(), other ? other : VANTREL_SYNCTOOL);
    vt::bench::PeerTool peer(std::move(arguments));
    peer.environment(library.environment).discardOutput().discardErrors();
    return peer;
}


// Five distinct photos, sync on, the folder enrolled and synced once.
Library makeSyncedLibrary(Store store) {
    Library made;
    made.root = vt::bench::freshFolder(store == Store::embedded ? "synctool-idle" : "synctool-idle-postgresql");
    for (const char* sub : {"home", "config/Plumbrook", "data", "cache", "Photos"})
        fs::create_directories(made.root / sub);
    if (store == Store::embedded)
        std::ofstream(made.root / "config/Plumbrook/cloud.json")
            << "{\"accountFolder\": \"" + (made.root / "account").string() + "\", \"user\": \"alice\"}";
    const fs::path photo = fixturesDir() / "piexif-1.1.3" / "r_sigma.jpg";
    for (int i = 1; i <= 5; ++i) {
        const fs::path copy = made.root / "Photos" / ("p" + std::to_string(i) + ".jpg");
        std::error_code ec;
        fs::copy_file(photo, copy, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            made.failure = "cannot copy the fixture photo: " + ec.message();
            return made;
        }
        std::ofstream(copy, std::ios::app) << std::string(std::size_t(i), '0');
    }
    made.environment = {"HOME=" + (made.root / "home").string(),
                        "XDG_CONFIG_HOME=" + (made.root / "config").string(),
                        "XDG_DATA_HOME=" + (made.root / "data").string(),
                        "XDG_CACHE_HOME=" + (made.root / "cache").string()};
    if (store == Store::serverOnPostgresql) {
        // The device enrols as a user's would, and keeps its settings and token as enrolment does.
        const ServerOnPostgres& server = serverOnPostgres();
        if (!server.server) {
            made.failure = server.failure;
            return made;
        }
        if (!tool(made, {"enrol", server.server->addresses().front(), server.enrolmentCode(), "--ca", server.authority.string()})
                 .run()
                 .succeeded()) {
            made.failure = "the device could not enrol";
            return made;
        }
    }
    made.ready = tool(made, {"enable"}).run().succeeded() &&
                 tool(made, {"enrol", (made.root / "Photos").string()}).run().succeeded() &&
                 tool(made, {"run", "--until-idle", "--timeout", "120"}).run().succeeded();
    if (!made.ready) made.failure = "the first sync of the library failed";
    return made;
}

const Library& syncedLibrary(Store store) {
    static const Library embedded = makeSyncedLibrary(Store::embedded);
    if (store == Store::embedded) return embedded;
    static const Library throughServer = makeSyncedLibrary(Store::serverOnPostgresql);
    return throughServer;
}

void runUntilIdle(benchmark::State& state, Store store, std::vector<std::string> arguments) {
    const Library& library = syncedLibrary(store);
    if (!library.ready) {
        state.SkipWithError(library.failure.c_str());
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const vt::bench::PeerRun run = tool(library, arguments).run();
        if (!run.succeeded()) {
            state.SkipWithError("the tool failed");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        cpu += run.cpuSeconds;
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_SyncToolIdleRun(benchmark::State& state, Store store) {
    runUntilIdle(state, store, {"run", "--until-idle", "--timeout", "60"});
}
void BM_SyncToolStatusPeer(benchmark::State& state, Store store) { runUntilIdle(state, store, {"status"}); }

}  // namespace

BENCHMARK_CAPTURE(BM_SyncToolIdleRun, embedded, Store::embedded)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_SyncToolStatusPeer, embedded, Store::embedded)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SyncToolIdleRun, server_postgresql, Store::serverOnPostgresql)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_SyncToolStatusPeer, server_postgresql, Store::serverOnPostgresql)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

