// SPDX-License-Identifier: GPL-3.0-or-later
// 10k record saves through the PostgreSQL cloud back end (as a user role, under row-level
// security), in batches of the largest request size, against the embedded back end and
// against psql \copy of the same rows into a plain table of the same shape, in the same run
// and on the same throw-away cluster. And one large original saved over a slow line, for
// longer than the store's bounds on idle transactions and lock holders.
#include "PostgresTestCluster.h"

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"

#include "support/BenchFiles.h"
#include "support/CloudBench.h"
#include "support/PeerTool.h"
#include "support/SlowLine.h"
#include "VTLibraryKit/Records/VTOriginalPayloadRecord.h"
#include "VTLibraryKit/VTSchema.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace vt::cloud;
using vt::cloud::test::PostgresTestCluster;

constexpr int recordCount = 10000;

const std::vector<Record>& records() {
    static const std::vector<Record> all = vt::bench::photoRecords(recordCount);
    return all;
}

bool clusterReady(benchmark::State& state) {
    auto& cluster = PostgresTestCluster::shared();
    if (cluster.failure().empty()) return true;
    state.SkipWithError(cluster.failure().c_str());
    return false;
}

void BM_PostgresBackendSaves(benchmark::State& state) {
    if (!clusterReady(state)) return;
    auto& cluster = PostgresTestCluster::shared();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string database = cluster.newDatabase();
        auto backend = cluster.openUser(database, "bench");
        if (!backend) {
            state.SkipWithError(backend.error().text().c_str());
            return;
        }
        (void)(*backend)->saveZones(DatabaseScope::privateScope, {RecordZone(ZoneID("VantrelLibrary"))});
        state.ResumeTiming();
        vt::bench::saveInBatches(state, **backend, records());
        state.PauseTiming();
        backend = CloudResult<std::shared_ptr<postgres::PostgresBackend>>(CloudError(ErrorCode::internalError));
        cluster.dropDatabase(database);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_PostgresBackendSaves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EmbeddedBackendSaves(benchmark::State& state) {
    vt::bench::timeEmbeddedSaves(state, records());
}
BENCHMARK(BM_EmbeddedBackendSaves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// COPY's text format: tab-separated, with backslash, tab and newline escaped.
std::string copyField(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

void BM_PsqlCopyOfTheSameRows(benchmark::State& state) {
    if (!clusterReady(state)) return;
    auto& cluster = PostgresTestCluster::shared();
    const fs::path psql = cluster.programs() / "psql";
    const fs::path folder = vt::bench::freshFolder("copy");
    const fs::path rows = folder / "rows.tsv";
    {
        std::ofstream out(rows);
        for (int i = 0; i < recordCount; ++i) {
            const Record& r = records()[static_cast<std::size_t>(i)];
            std::string fields = FieldCodec::encode(r.fields(), [](const std::string& o) { return o; });
            out << "1\t" << copyField(r.recordID().recordName) << "\tVTAsset\tabcdef012345\t" << copyField(fields)
                << "\t1700000000.5\t_u\t1700000000.5\t_u\t" << (i + 1) << "\n";
        }
    }
    const std::string table =
        "CREATE TABLE copied (zone bigint NOT NULL, name text NOT NULL, type text NOT NULL, tag text NOT NULL, fields text NOT NULL, "
        "created double precision NOT NULL, creator text NOT NULL, modified double precision NOT NULL, modifier text NOT NULL, "
        "seq bigint NOT NULL, PRIMARY KEY (zone, name)); CREATE INDEX ON copied (zone, seq); CREATE INDEX ON copied (zone, type);";
    for (auto _ : state) {
        state.PauseTiming();
        const std::string database = cluster.newDatabase();
        auto admin = postgres::PgConnection::open(cluster.connectionString(database), PostgresTestCluster::adminRole);
        if (!admin || !(*admin)->exec(table)) {
            state.SkipWithError("cannot make the table");
            return;
        }
        std::string connection = cluster.connectionString(database) + " user=" + PostgresTestCluster::adminRole;
        std::string command = "\\copy copied FROM '" + rows.string() + "'";
        vt::bench::PeerTool copy({psql.string(), "-q", "-v", "ON_ERROR_STOP=1", "-d", connection, "-c", command});
        state.ResumeTiming();
        const vt::bench::PeerRun run = copy.run();
        if (!run.started) {
            state.SkipWithError("psql is not installed");
            return;
        }
        state.PauseTiming();
        if (!run.succeeded()) state.SkipWithError("psql \\copy failed");
        (void)(*admin)->exec("DROP TABLE copied");
        admin = vt::Result<std::unique_ptr<postgres::PgConnection>>(vt::Error{0, "closed"});
        cluster.dropDatabase(database);
        state.ResumeTiming();
    }
    fs::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_PsqlCopyOfTheSameRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr std::uint64_t originalBytes = 237'600'000;
// About 67 s for the original: well past the store's 30 s bounds at their defaults.
constexpr double lineBytesPerSecond = 3.5e6;

// Bytes that neither compress nor repeat, as a raw file's would not.
bool writeOriginal(const fs::path& file, std::uint64_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 19);
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (std::uint64_t written = 0; written < size && out;) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const std::uint64_t count = std::min<std::uint64_t>(size - written, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        written += count;
    }
    return static_cast<bool>(out.flush());
}

// Another user's ordinary saves, one a second on a fast connection, from start() until the
// object goes: each save makes the store judge the sessions that hold it up.
class OtherUserSaving {
public:
    OtherUserSaving(PostgresTestCluster& cluster, const std::string& database) : cluster_(cluster), database_(database) {}
    ~OtherUserSaving() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        woken_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void start() {
        thread_ = std::thread([this] {
            auto backend = cluster_.openUser(database_, "bench_other");
            if (!backend) {
                failed = 1;
                return;
            }
            (void)(*backend)->saveZones(DatabaseScope::privateScope, {RecordZone(ZoneID("VantrelLibrary"))});
            std::unique_lock lock(mutex_);
            for (int i = 0; !stopping_; ++i) {
                lock.unlock();
                ModifyRequest request;
                request.recordsToSave.push_back(vt::bench::photoRecord(i));
                const bool ok = !(*backend)->modifyRecords(DatabaseScope::privateScope, request).error;
                (ok ? saved : failed) += 1;
                lock.lock();
                woken_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
            }
        });
    }
    std::atomic<int> saved{0};
    std::atomic<int> failed{0};

private:
    PostgresTestCluster& cluster_;
    std::string database_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stopping_ = false;
    std::thread thread_;
};

// A user who keeps sending must never be taken for one who holds the store: one save of a
// 237.6 MB original over a line of 3.5 MB/s, the program's own upload through the back end,
// in one transaction that lasts about 67 s; alone (argument 0), or while another user saves
// (1). Reports whether it committed and how fast.
void BM_PostgresOriginalOverSlowLine(benchmark::State& state) {
    if (!clusterReady(state)) return;
    auto& cluster = PostgresTestCluster::shared();
    const bool othersSave = state.range(0) != 0;
    const fs::path folder = vt::bench::freshFolder("slow-line");
    const fs::path file = folder / "IMG_0001.CR3";
    if (!writeOriginal(file, originalBytes)) {
        state.SkipWithError("cannot write the original");
        return;
    }
    vt::bench::SlowLine line(cluster.socketFile(), lineBytesPerSecond);
    if (!line.failure().empty()) {
        state.SkipWithError(line.failure().c_str());
        return;
    }
    const ZoneID proxies(vt::VTSchema::proxyZoneName("VantrelLibrary"));
    double committed = 0;
    double seconds = 0;
    int otherSaves = 0;
    int otherFailures = 0;
    std::string failure;
    for (auto _ : state) {
        const std::string database = cluster.newDatabase();
        auto backend = cluster.openUser(database, "bench", {}, "host=127.0.0.1 port=" + std::to_string(line.port()) + " dbname=" + database);
        if (!backend) {
            state.SkipWithError(backend.error().text().c_str());
            return;
        }
        (void)(*backend)->saveZones(DatabaseScope::privateScope, {RecordZone(proxies)});
        std::optional<OtherUserSaving> other;
        if (othersSave) other.emplace(cluster, database).start();
        vt::VTOriginalPayloadRecord payload;
        payload.assetID = vt::UUID::random();
        payload.original = vt::makeFileAsset(file);
        payload.fileName = file.filename().string();
        payload.byteSize = static_cast<std::int64_t>(originalBytes);
        ModifyRequest request;
        request.recordsToSave.push_back(payload.makeRecord(proxies));
        const auto start = std::chrono::steady_clock::now();
        ModifyResult result = (*backend)->modifyRecords(DatabaseScope::privateScope, request);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const bool saved = !result.error && result.saveResults.size() == 1 && result.saveResults.front().result;
        committed = saved ? 1 : 0;
        if (!saved) {
            // The item's own error says more than a partial failure's.
            if (!result.saveResults.empty() && !result.saveResults.front().result)
                failure = result.saveResults.front().result.error().text();
            else if (result.error)
                failure = result.error->text();
            else
                failure = "no result for the original";
        }
        if (other) {
            otherSaves = other->saved;
            otherFailures = other->failed;
            other.reset();
        }
        backend = CloudResult<std::shared_ptr<postgres::PostgresBackend>>(CloudError(ErrorCode::internalError));
        cluster.dropDatabase(database);
    }
    fs::remove_all(folder);
    if (othersSave) {
        state.counters["other_saves"] = otherSaves;
        state.counters["other_failures"] = otherFailures;
    }
    state.counters["committed"] = committed;
    state.counters["seconds"] = seconds;
    state.counters["MB_per_s"] = seconds > 0 ? static_cast<double>(originalBytes) / 1e6 / seconds : 0;
    state.counters["line_MB_per_s"] = lineBytesPerSecond / 1e6;
    // A skipped run shows no counters: the error says when it failed.
    if (!failure.empty())
        state.SkipWithError(("the original did not commit after " + std::to_string(seconds) + " s: " + failure).c_str());
}
BENCHMARK(BM_PostgresOriginalOverSlowLine)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
