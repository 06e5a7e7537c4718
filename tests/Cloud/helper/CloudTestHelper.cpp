// SPDX-License-Identifier: GPL-3.0-or-later
// A second process on a shared account folder, driven by the cloud tests:
//   see <folder> <user> <zone> <record>   prints "ready", reads a line, then waits at most one
//                                         second for the record to appear; exit 0 when it did
//   batches <folder> <user> <size>        saves atomic batches forever, printing "committed <n>"
//   engine <backend> <location> <user> <state file>
//                                         runs a sync engine on the private database, resuming
//                                         from the state file and rewriting it at every state
//                                         update; prints "fetched <name> <type> <asset text>",
//                                         "deleted <name> <type>", "zone-gone <zone>" and "fetched-all" for its
//                                         events; ends on "quit", at the end of its input, or
//                                         after a minute
//   asset-roundtrip <backend> <location> <user> <file>
//                                         saves the file as an asset and fetches it back;
//                                         prints "ok <peak resident kilobytes>"
//   share-engine <backend> <location> <user> <zone> <url|->
//                                         as <user> (known as <user>@example.com), accepts the
//                                         invitation URL and runs an automatic engine on the
//                                         shared database, or with "-" on the private one;
//                                         "save <record> <title>" sends a record into the zone,
//                                         events print as above; ends like engine
#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Postgres/PostgresBackend.h"
#include "Cloud/Remote/ServerBackend.h"
#include "Cloud/Postgres/PostgresStore.h"
#include "Platform/Foundation/SHA256.h"
#include "Cloud/Sync/SyncEngine.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"

#include <fstream>
#include <thread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace vt::cloud;

namespace {

int see(const std::string& folder, const std::string& user, const std::string& zone, const std::string& name) {
    auto backend = embedded::EmbeddedBackend::open({folder, user, nullptr});
    if (!backend) return 2;
    // Shared with the handler, which may still run on the signal's queue after this returns.
    struct Signal {
        std::mutex mutex;
        std::condition_variable changed;
        bool signalled = false;
    };
    auto signal = std::make_shared<Signal>();
    (*backend)->setRemoteChangeHandler([signal] {
        std::lock_guard lock(signal->mutex);
        signal->signalled = true;
        signal->changed.notify_all();
    });
    std::cout << "ready" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line)) return 3;
    // Only the change signal wakes the reader, so a save seen here arrived through it. The
    // bound is generous: a slow machine must not fail the test, a lost signal still does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::unique_lock lock(signal->mutex);
    while (signal->changed.wait_until(lock, deadline, [&] { return signal->signalled; })) {
        signal->signalled = false;
        lock.unlock();
        auto found = (*backend)->fetchRecords(DatabaseScope::privateScope, {RecordID(name, ZoneID(zone))}, std::nullopt);
        if (found[0].result) {
            std::cout << "seen " << *found[0].result->get<std::string>("title") << std::endl;
            return 0;
        }
        lock.lock();
    }
    return 1;
}

int batches(const std::string& folder, const std::string& user, int size) {
    auto backend = embedded::EmbeddedBackend::open({folder, user, nullptr});
    if (!backend) return 2;
    ZoneID zone("Batches");
    (void)(*backend)->saveZones(DatabaseScope::privateScope, {RecordZone{zone}});
    vt::Bytes padding(2048, 0x5a);
    // Generations of earlier, killed writers keep their numbers.
    for (std::int64_t generation = std::int64_t(::getpid()) * 1000000 + 1;; ++generation) {
        ModifyRequest request;
        request.atomically = true;
        for (int i = 0; i < size; ++i) {
            Record r("VTAsset", RecordID("g" + std::to_string(generation) + "-" + std::to_string(i), zone));
            r.set("generation", generation);
            r.set("padding", padding);
            request.recordsToSave.push_back(std::move(r));
        }
        auto result = (*backend)->modifyRecords(DatabaseScope::privateScope, request);
        if (result.error) return 4;
        std::cout << "committed " << generation << std::endl;
    }
}

// Prints what the engine delivers, one line per record, and keeps its state in a file.
class PrintingDelegate final : public SyncEngineDelegate {
public:
    explicit PrintingDelegate(std::filesystem::path stateFile) : stateFile_(std::move(stateFile)) {}

    void handleEvent(const SyncEngineEvent& event, SyncEngine&) override {
        if (auto* update = std::get_if<sync_event::StateUpdate>(&event)) {
            if (!stateFile_.empty()) (void)vt::platform::atomicWrite(stateFile_, update->stateSerialization.json());
        } else if (auto* fetched = std::get_if<sync_event::FetchedRecordZoneChanges>(&event)) {
            for (const auto& record : fetched->modifications) {
                std::string text = "-";
                if (const Asset* asset = record.get<Asset>("image")) {
                    std::ifstream in(asset->fileURL(), std::ios::binary);
                    text = std::string(std::istreambuf_iterator<char>(in), {});
                }
                say("fetched " + record.recordID().recordName + " " + record.recordType() + " " + text);
            }
            for (const auto& deletion : fetched->deletions) say("deleted " + deletion.recordID.recordName + " " + deletion.recordType);
        } else if (auto* zones = std::get_if<sync_event::FetchedDatabaseChanges>(&event)) {
            for (const auto& deletion : zones->deletions) say("zone-gone " + deletion.zoneID.zoneName);
        } else if (std::holds_alternative<sync_event::DidFetchChanges>(event)) {
            say("fetched-all");
        }
    }
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext& context, SyncEngine& engine) override {
        std::vector<PendingRecordZoneChange> pending;
        for (const auto& change : engine.state().pendingRecordZoneChanges())
            if (context.options.scope.contains(change)) pending.push_back(change);
        if (pending.empty()) return std::nullopt;
        return RecordZoneChangeBatch::make(pending, [&](const RecordID& id) -> std::optional<Record> {
            std::lock_guard lock(mutex_);
            auto it = staged_.find(id);
            if (it != staged_.end()) return it->second;
            return std::nullopt;
        });
    }
    void stage(Record record) {
        std::lock_guard lock(mutex_);
        staged_.insert_or_assign(record.recordID(), std::move(record));
    }

private:
    void say(const std::string& line) {
        std::lock_guard lock(mutex_);
        std::cout << line << std::endl;
    }
    std::filesystem::path stateFile_;
    std::mutex mutex_;
    std::map<RecordID, Record> staged_;
};

// "embedded" with an account folder, "postgresql" with a connection string that names the
// store server's role (the helper serves the one user as the server would), or "server" with
// "<address>|<authority file>" and the device token as the user.
std::shared_ptr<CloudBackend> openBackend(const std::string& kind, const std::string& location, const std::string& user,
                                          const std::string& email = {}, const std::string& displayName = {}) {
    if (kind == "embedded") {
        auto backend = embedded::EmbeddedBackend::open({location, user, nullptr}, {email, displayName});
        return backend ? std::shared_ptr<CloudBackend>(*backend) : nullptr;
    }
    if (kind == "server") {
        const auto bar = location.find('|');
        const std::string address = location.substr(0, bar);
        const std::string authority = bar == std::string::npos ? std::string() : location.substr(bar + 1);
        auto backend = remote::ServerBackend::open({address, authority, user, Environment::development},
                                                   vt::platform::Paths::cachesFolder() / "Cloud Downloads");
        if (!backend) std::cerr << backend.error().text() << std::endl;
        return backend ? std::shared_ptr<CloudBackend>(*backend) : nullptr;
    }
    if (kind == "postgresql") {
        auto store = postgres::PostgresStore::open({location, {}, Environment::development});
        if (!store) {
            std::cerr << store.error().text() << std::endl;
            return nullptr;
        }
        auto backend = (*store)->backendFor(user, {email, displayName});
        if (!backend) std::cerr << backend.error().text() << std::endl;
        return backend ? std::shared_ptr<CloudBackend>(*backend) : nullptr;
    }
    return nullptr;
}

int engine(const std::string& kind, const std::string& location, const std::string& user, const std::string& stateFile) {
    auto backend = openBackend(kind, location, user);
    if (!backend) return 2;
    auto container = Container::withBackend(Container::libraryContainerIdentifier, Environment::development, backend);
    auto delegate = std::make_shared<PrintingDelegate>(stateFile);
    SyncEngine::Configuration configuration;
    configuration.database = container->privateCloudDatabase();
    configuration.delegate = delegate;
    if (auto text = vt::platform::readFile(stateFile)) {
        auto state = StateSerialization::decode(*text);
        if (!state) return 3;
        configuration.stateSerialization = *state;
    }
    auto engine = SyncEngine::create(configuration);
    // A test that dies leaves no helper behind for long.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        std::_Exit(5);
    }).detach();
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    // Whatever the engine still had queued (a state update) is done before leaving.
    engine->queue()->sync([] {});
    return 0;
}

int shareEngine(const std::string& kind, const std::string& location, const std::string& user, const std::string& zoneName,
                const std::string& url) {
    auto backend = openBackend(kind, location, user, user + "@example.com", user);
    if (!backend) return 2;
    auto container = Container::withBackend(Container::libraryContainerIdentifier, Environment::development, backend);
    ZoneID zone(zoneName);
    SyncEngine::Configuration configuration;
    if (url != "-") {
        auto accepted = container->acceptShareBlocking(url);
        if (!accepted) return 3;
        zone = accepted->zoneID;
        configuration.database = container->sharedCloudDatabase();
    } else {
        configuration.database = container->privateCloudDatabase();
    }
    auto delegate = std::make_shared<PrintingDelegate>(std::filesystem::path());
    configuration.delegate = delegate;
    configuration.timing.sendDelay = vt::platform::Duration(0.05);
    configuration.timing.fetchDelay = vt::platform::Duration(0.05);
    // Before the engine starts: its first fetch prints from another thread and would mix
    // with this line or come before it.
    std::cout << "ready" << std::endl;
    auto engine = SyncEngine::create(configuration);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        std::_Exit(5);
    }).detach();
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        std::istringstream words(line);
        std::string command, name, title;
        if (!(words >> command >> name >> title) || command != "save") continue;
        Record record("VTAsset", RecordID(name, zone));
        record.set("title", title);
        delegate->stage(record);
        engine->state().addPendingRecordZoneChanges({PendingRecordZoneChange::saveRecord(record.recordID())});
    }
    engine->queue()->sync([] {});
    return 0;
}

// Saves a record holding the file as an asset and fetches it back; prints
// "ok <peak resident kilobytes>" when the fetched copy has the same bytes.
int assetRoundTrip(const std::string& kind, const std::string& location, const std::string& user, const std::string& file) {
    auto backend = openBackend(kind, location, user);
    if (!backend) return 2;
    ZoneID zone("Assets");
    if (!backend->saveZones(DatabaseScope::privateScope, {RecordZone{zone}})[0].result) return 3;
    Record record("VTAsset", RecordID("big", zone));
    record.set("original", Asset(file));
    ModifyRequest request;
    request.recordsToSave = {record};
    auto saved = backend->modifyRecords(DatabaseScope::privateScope, request);
    if (saved.error) {
        std::cerr << saved.error->text() << std::endl;
        return 4;
    }
    auto fetched = backend->fetchRecords(DatabaseScope::privateScope, {record.recordID()}, std::nullopt);
    if (!fetched[0].result) return 5;
    const auto* asset = fetched[0].result->get<Asset>("original");
    if (!asset || asset->fileURL().empty()) return 6;
    auto hashOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        vt::platform::SHA256 sha;
        std::vector<char> buffer(1 << 16);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            sha.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
        auto digest = sha.finish();
        return vt::platform::toHex(digest.data(), digest.size());
    };
    if (hashOf(asset->fileURL().string()) != hashOf(file)) return 7;
    // The peak of this program's own memory. getrusage's would also count the test program this
    // one was forked from: the kernel keeps the larger of the two across exec.
    long peakKilobytes = -1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peakKilobytes = std::atol(line.c_str() + 6);
    std::cout << "ok " << peakKilobytes << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "see" && argc == 6) return see(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "batches" && argc == 5) return batches(argv[2], argv[3], std::stoi(argv[4]));
    if (mode == "engine" && argc == 6) return engine(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "asset-roundtrip" && argc == 6) return assetRoundTrip(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "share-engine" && argc == 7) return shareEngine(argv[2], argv[3], argv[4], argv[5], argv[6]);
    std::cerr << "usage: see <folder> <user> <zone> <record> | batches <folder> <user> <size> | "
                 "engine <backend> <location> <user> <state file>\n";
    return 64;
}
