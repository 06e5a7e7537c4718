// SPDX-License-Identifier: GPL-3.0-or-later
// `vantrel-synctool run --until-idle` when nothing waits: a library of five photos, synced
// once before the timing, is synced again, on the embedded store and through a store server
// (in this process) on PostgreSQL (the tests' throw-away cluster), the tool a device enrolled
// with an administrator's code; and a library of 10,000 photos in 100 folders on the embedded
// store and through `vantrel-store` serving an embedded storage (on loopback, with TLS). Everything it costs is what a user's scheduled sync pays on every run; the target is a
// second from the process start, whatever the library's size. The peer is the tool's `status`,
// which opens the same store and account and ends at once. VANTREL_SYNCTOOL_UNDER_TEST names
// another build of the tool to time instead (an older one, to compare).
//
// The first sync of the large library takes minutes: it is kept between runs (in the
// temporary folder, keyed by its size, its store and a version that changes with the tool's
// stored formats) and made again only when it is missing or unfinished.
#include "PostgresTestCluster.h"
#include "StoreServer/Accounts/PostgresAccountRegistry.h"
#include "StoreServer/Accounts/Secrets.h"
#include "StoreServer/Server/StoreServer.h"
#include "StoreServer/Storage/PostgresStorageProvider.h"
#include "StoreServer/Tls/SelfMadeCertificates.h"
#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path fixturesDir() {
    if (const char* env = std::getenv("VANTREL_FIXTURES")) return env;
    return fs::path(VT_SOURCE_DIR) / "../shared/fixtures";
}

class ServedStore;

struct Library {
    fs::path root;
    // The store server of a kept library, serving its store folder while the benchmark runs.
    std::shared_ptr<ServedStore> server;
    std::vector<std::string> environment;
    bool ready = false;
    std::string failure;
};

enum class Store { embedded, serverOnPostgresql, serverOnEmbedded };

// The shapes of library timed: photos per folder and folders.
struct Shape {
    int folders = 1;
    int photosPerFolder = 5;
    // Kept between runs in the temporary folder under this name; empty: made afresh.
    const char* keptAs = "";
};
constexpr Shape fivePhotos{1, 5, ""};
constexpr Shape tenThousandPhotos{100, 100, "vt-synctool-idle-100x100-v1"};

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

// `vantrel-store` serving a kept library's store folder (its embedded storage) for the whole
// benchmark program, on the port it got the first time (the address is part of the account the
// tool remembers).
class ServedStore {
public:
    ServedStore(const fs::path& root, std::string& failure) : data_(root / "store") {
        fs::create_directories(data_);
        const fs::path portFile = root / "store-port";
        std::string port = "0";
        if (std::ifstream saved(portFile); saved) saved >> port;
        int out = -1;
        pid_ = vt::bench::PeerTool({VANTREL_STORE, "serve", "--data", data_.string(), "--listen", "127.0.0.1:" + port,
                                    "--name", "127.0.0.1"})
                   .discardErrors()
                   .start(&out);
        if (pid_ < 0) {
            failure = "the store server did not start";
            return;
        }
        // Its first lines name the authority clients trust and the address it listens on. The
        // pipe stays open while it serves, so a later line never meets a closed one.
        output_.reset(::fdopen(out, "r"));
        char line[1024];
        const std::string trust = "vantrel-store: clients trust the authority ", listening = "vantrel-store: listening on ";
        while (address_.empty() && output_ && std::fgets(line, sizeof line, output_.get())) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            if (text.rfind(trust, 0) == 0) authority_ = text.substr(trust.size());
            if (text.rfind(listening, 0) == 0) address_ = text.substr(listening.size());
        }
        if (address_.empty()) {
            failure = "the store server did not listen";
            return;
        }
        std::ofstream(portFile) << address_.substr(address_.rfind(':') + 1);
    }
    ~ServedStore() {
        if (pid_ > 0) vt::bench::PeerTool::stop(pid_);
    }
    const std::string& address() const { return address_; }
    const std::string& authority() const { return authority_; }
    // A one-time code for a new device of alice (added to the server's users first).
    std::string enrolmentCode() const {
        vt::bench::PeerTool({VANTREL_STORE, "user", "add", "alice", "--email", "alice@example.com", "--data",
                             data_.string()})
            .discardOutput()
            .discardErrors()
            .run();
        std::string code;
        vt::bench::PeerTool({VANTREL_STORE, "device", "code", "alice", "--data", data_.string()})
            .onOutput([&code](std::string_view piece) { code.append(piece); })
            .discardErrors()
            .run();
        return code.substr(0, code.find('\n'));
    }

private:
    fs::path data_;
    pid_t pid_ = -1;
    std::unique_ptr<FILE, int (*)(FILE*)> output_{nullptr, &std::fclose};
    std::string address_, authority_;
};

vt::bench::PeerTool tool(const Library& library, std::vector<std::string> arguments) {
    const char* other = std::getenv("VANTREL_SYNCTOOL_UNDER_TEST");
    arguments.insert(arguments.begin(), other ? other : VANTREL_SYNCTOOL);
    vt::bench::PeerTool peer(std::move(arguments));
    peer.environment(library.environment).discardOutput().discardErrors();
    return peer;
}


// Distinct photos (the fixture with bytes of its own after the image), sync on, every folder
// enrolled and synced once.
Library makeSyncedLibrary(Store store, Shape shape) {
    Library made;
    const bool kept = shape.keptAs[0] != '\0' && store != Store::serverOnPostgresql;
    made.root = kept ? fs::temp_directory_path() / (std::string(shape.keptAs) + (store == Store::serverOnEmbedded ? "-server" : ""))
                     : vt::bench::freshFolder(store == Store::embedded ? "synctool-idle" : "synctool-idle-postgresql");
    made.environment = {"HOME=" + (made.root / "home").string(),
                        "XDG_CONFIG_HOME=" + (made.root / "config").string(),
                        "XDG_DATA_HOME=" + (made.root / "data").string(),
                        "XDG_CACHE_HOME=" + (made.root / "cache").string()};
    const fs::path syncedMark = made.root / "synced";
    const bool wasSynced = kept && fs::exists(syncedMark);
    std::error_code ec;
    if (kept && !wasSynced) fs::remove_all(made.root, ec);
    if (store == Store::serverOnEmbedded) {
        made.server = std::make_shared<ServedStore>(made.root, made.failure);
        if (!made.failure.empty()) return made;
    }
    if (wasSynced) {
        // A run of an earlier build of the tool may have left work for this one: it is done
        // before the timing.
        made.ready = tool(made, {"run", "--until-idle", "--timeout", "600"}).run().succeeded();
        if (!made.ready) made.failure = "the kept library did not sync";
        return made;
    }
    for (const char* sub : {"home", "config/Plumbrook", "data", "cache", "Photos"})
        fs::create_directories(made.root / sub);
    if (store == Store::embedded)
        std::ofstream(made.root / "config/Plumbrook/cloud.json")
            << "{\"accountFolder\": \"" + (made.root / "account").string() + "\", \"user\": \"alice\"}";
    std::ifstream in(fixturesDir() / "piexif-1.1.3" / "r_sigma.jpg", std::ios::binary);
    const std::string photo((std::istreambuf_iterator<char>(in)), {});
    if (photo.empty()) {
        made.failure = "cannot read the fixture photo";
        return made;
    }
    std::vector<std::string> enrol = {"enrol"};
    for (int f = 0; f < shape.folders; ++f) {
        const fs::path folder = shape.folders == 1 ? made.root / "Photos" : made.root / "Photos" / ("Day " + std::to_string(f + 1));
        fs::create_directories(folder);
        enrol.push_back(folder.string());
        for (int i = 1; i <= shape.photosPerFolder; ++i) {
            const std::size_t unique = static_cast<std::size_t>(f * shape.photosPerFolder + i);
            std::ofstream(folder / ("p" + std::to_string(i) + ".jpg"), std::ios::binary)
                << photo << std::string(unique, '0');
        }
    }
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
    if (store == Store::serverOnEmbedded &&
        !tool(made, {"enrol", made.server->address(), made.server->enrolmentCode(), "--ca", made.server->authority()})
             .run()
             .succeeded()) {
        made.failure = "the device could not enrol";
        return made;
    }
    made.ready = tool(made, {"enable"}).run().succeeded() && tool(made, enrol).run().succeeded() &&
                 tool(made, {"run", "--until-idle", "--timeout", "3600"}).run().succeeded();
    if (!made.ready) made.failure = "the first sync of the library failed";
    else if (kept) std::ofstream(syncedMark) << "synced\n";
    return made;
}

const Library& syncedLibrary(Store store, Shape shape) {
    if (shape.folders > 1) {
        if (store == Store::serverOnEmbedded) {
            static const Library served = makeSyncedLibrary(Store::serverOnEmbedded, shape);
            return served;
        }
        static const Library large = makeSyncedLibrary(Store::embedded, shape);
        return large;
    }
    static const Library embedded = makeSyncedLibrary(Store::embedded, shape);
    if (store == Store::embedded) return embedded;
    static const Library throughServer = makeSyncedLibrary(Store::serverOnPostgresql, shape);
    return throughServer;
}

void runUntilIdle(benchmark::State& state, Store store, Shape shape, std::vector<std::string> arguments) {
    const Library& library = syncedLibrary(store, shape);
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

void BM_SyncToolIdleRun(benchmark::State& state, Store store, Shape shape) {
    runUntilIdle(state, store, shape, {"run", "--until-idle", "--timeout", "60"});
}
void BM_SyncToolStatusPeer(benchmark::State& state, Store store, Shape shape) {
    runUntilIdle(state, store, shape, {"status"});
}

}  // namespace

BENCHMARK_CAPTURE(BM_SyncToolIdleRun, embedded, Store::embedded, fivePhotos)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_SyncToolStatusPeer, embedded, Store::embedded, fivePhotos)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SyncToolIdleRun, embedded_10000_photos_in_100_folders, Store::embedded, tenThousandPhotos)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_SyncToolStatusPeer, embedded_10000_photos_in_100_folders, Store::embedded, tenThousandPhotos)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SyncToolIdleRun, server_postgresql, Store::serverOnPostgresql, fivePhotos)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_SyncToolStatusPeer, server_postgresql, Store::serverOnPostgresql, fivePhotos)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SyncToolIdleRun, server_10000_photos_in_100_folders, Store::serverOnEmbedded, tenThousandPhotos)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_SyncToolStatusPeer, server_10000_photos_in_100_folders, Store::serverOnEmbedded, tenThousandPhotos)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
