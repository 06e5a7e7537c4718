// SPDX-License-Identifier: GPL-3.0-or-later
// 10k record saves through the PostgreSQL cloud back end (as a user role, under row-level
// security), in batches of the largest request size, against the embedded back end and
// against psql \copy of the same rows into a plain table of the same shape, in the same run
// and on the same throw-away cluster.
#include "PostgresTestCluster.h"

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"

#include "support/BenchFiles.h"
#include "support/CloudBench.h"
#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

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
    cluster.ensureRole("bench");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string database = cluster.newDatabase();
        auto backend = postgres::PostgresBackend::open({cluster.connectionString(database), "bench", Environment::development, nullptr});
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

}  // namespace
