// SPDX-License-Identifier: GPL-3.0-or-later
// The sync engine on the embedded store: how long a change added on one engine takes to
// reach another engine's delegate on the same account folder (automatic sync, default
// delays; median of 100), and 10k records sent through the engine against the same records
// written by plain modify requests of the largest size, in the same run.
#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Sync/SyncEngine.h"

#include "support/BenchFiles.h"
#include "support/CloudBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace vt::cloud;

constexpr int recordCount = 10000;
const ZoneID library("VantrelLibrary");

// Serves staged records and tells who waits which records were fetched.
class BenchDelegate final : public SyncEngineDelegate {
public:
    // Must be called before the record's change is added as pending: the engine holds only the ID
    // and asks nextRecordZoneChangeBatch for the record. Staging the same ID again replaces the
    // record.
    void stage(Record r) {
        std::lock_guard lock(mutex_);
        staged_.insert_or_assign(r.recordID(), std::move(r));
    }
    // Acts on fetched record changes alone and ignores other events. Only the names of modified
    // records are kept, without their zone, which is enough while the records of a run have
    // distinct names.
    void handleEvent(const SyncEngineEvent& event, SyncEngine&) override {
        auto* fetched = std::get_if<sync_event::FetchedRecordZoneChanges>(&event);
        if (!fetched) return;
        std::lock_guard lock(mutex_);
        for (const auto& r : fetched->modifications) seen_.insert(r.recordID().recordName);
        changed_.notify_all();
    }
    // Builds the batch from what is pending in the engine, looking each ID up among the staged
    // records; an ID that was not staged yields no record. The mutex is held for each lookup, not
    // for the whole batch. Records are copied out, so one asked for again is still there.
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext&, SyncEngine& engine) override {
        return RecordZoneChangeBatch::make(engine.state().pendingRecordZoneChanges(), [&](const RecordID& id) -> std::optional<Record> {
            std::lock_guard lock(mutex_);
            auto it = staged_.find(id);
            return it == staged_.end() ? std::nullopt : std::optional<Record>(it->second);
        });
    }
    // The condition is tested before waiting, so a record that arrived earlier is not missed. The
    // wait gives up the mutex, which lets handleEvent add names, and false means that 30 seconds
    // passed without the record.
    bool waitUntilSeen(const std::string& name) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return seen_.count(name) > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<RecordID, Record> staged_;
    std::set<std::string> seen_;
};

// The engine is declared last, so it is released first, before the delegate and the container it
// was set up with.
struct Device {
    std::shared_ptr<Container> container;
    std::shared_ptr<BenchDelegate> delegate = std::make_shared<BenchDelegate>();
    std::shared_ptr<SyncEngine> engine;
};

// Devices opened on the same folder share one account, since the user is the same for each. If the
// store cannot be opened, engine stays null, and callers must test for that.
Device openDevice(const fs::path& folder, bool automatic) {
    Device d;
    auto backend = embedded::EmbeddedBackend::open({folder, "bench", nullptr});
    if (!backend) return d;
    d.container = Container::withBackend(Container::libraryContainerIdentifier, Environment::development, *backend);
    SyncEngine::Configuration configuration;
    configuration.database = d.container->privateCloudDatabase();
    configuration.delegate = d.delegate;
    configuration.automaticallySync = automatic;
    d.engine = SyncEngine::create(configuration);
    return d;
}

void BM_AddToEventLatency(benchmark::State& state) {
    fs::path folder = vt::bench::freshFolder("sync");
    Device a = openDevice(folder, true);
    Device b = openDevice(folder, true);
    if (!a.engine || !b.engine) {
        state.SkipWithError("cannot open the store");
        return;
    }
    // Only the first device queues the zone, once and ahead of the records.
    a.engine->state().addPendingDatabaseChanges({PendingDatabaseChange::saveZone(RecordZone(library))});
    std::vector<double> latencies;
    int i = 0;
    for (auto _ : state) {
        Record r = vt::bench::photoRecord(i++);
        // Staged before the change is queued, because automatic sync may ask for the record as
        // soon as it is pending.
        a.delegate->stage(r);
        const auto start = std::chrono::steady_clock::now();
        a.engine->state().addPendingRecordZoneChanges({PendingRecordZoneChange::saveRecord(r.recordID())});
        if (!b.delegate->waitUntilSeen(r.recordID().recordName)) {
            state.SkipWithError("the change never arrived");
            break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The benchmark uses manual time, so this value is what gets reported: from queuing the
        // change on one device to the event on the other.
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // For the full 100 latencies this is index 50, the 51st shortest.
        state.counters["median_s"] = latencies[latencies.size() / 2];
    }
    // Both engines are let go before the folder they work on is removed.
    a.engine.reset();
    b.engine.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_AddToEventLatency)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SyncEngineSends10k(benchmark::State& state) {
    const std::vector<Record> records = vt::bench::photoRecords(recordCount);
    std::vector<PendingRecordZoneChange> saves;
    for (const Record& r : records) saves.push_back(PendingRecordZoneChange::saveRecord(r.recordID()));
    for (auto _ : state) {
        // Each iteration gets an empty store, so the records are new to it every time, and its
        // set-up stays out of the measured time.
        state.PauseTiming();
        fs::path folder = vt::bench::freshFolder("sync");
        // Without automatic sync nothing should leave before sendChanges is called; otherwise part
        // of the sending could fall into the untimed set-up.
        Device d = openDevice(folder, false);
        if (!d.engine) {
            state.SkipWithError("cannot open the store");
            return;
        }
        for (const auto& r : records) d.delegate->stage(r);
        d.engine->state().addPendingDatabaseChanges({PendingDatabaseChange::saveZone(RecordZone(library))});
        d.engine->state().addPendingRecordZoneChanges(saves);
        state.ResumeTiming();
        auto sent = d.engine->sendChanges();
        state.PauseTiming();
        // A successful result alone is not enough: if changes were still pending, a partial send
        // would count as 10,000 records and look too fast.
        if (!sent || d.engine->state().pendingRecordZoneChangeCount() != 0) state.SkipWithError("not everything was sent");
        d.engine.reset();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
// Wall-clock time, so that work the engine does on other threads, or time spent waiting, counts
// towards the rate.
BENCHMARK(BM_SyncEngineSends10k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peer: the same records through plain modify requests of the largest size.
void BM_RawModify10k(benchmark::State& state) {
    vt::bench::timeEmbeddedSaves(state, vt::bench::photoRecords(recordCount), /* atomically */ false);
}
// Same iterations, unit and clock as the engine's benchmark, so the two rows can be compared
// directly.
BENCHMARK(BM_RawModify10k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
