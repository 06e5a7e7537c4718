// SPDX-License-Identifier: GPL-3.0-or-later
// 10k record saves through the embedded cloud store, in batches of the largest request
// size, against the sqlite3 shell inserting the same rows into the same table shape with the
// same journal settings, in the same run.
#include "Cloud/Core/FieldCodec.h"

#include "support/CloudBench.h"
#include "support/Sqlite3Shell.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace vt::cloud;
using vt::bench::sqlLiteral;

constexpr int recordCount = 10000;
constexpr int batchSize = static_cast<int>(CloudBackend::maximumItemsPerRequest);

void BM_EmbeddedBackendSaves(benchmark::State& state) {
    vt::bench::timeEmbeddedSaves(state, vt::bench::photoRecords(recordCount));
}
BENCHMARK(BM_EmbeddedBackendSaves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Sqlite3ShellInserts(benchmark::State& state) {
    // The same rows, the same table shape and journal settings, written by the shell.
    std::string script =
        "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=FULL;\n"
        "CREATE TABLE records (zone INTEGER NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL, tag TEXT NOT NULL, "
        "fields TEXT NOT NULL, created REAL NOT NULL, creator TEXT NOT NULL, modified REAL NOT NULL, modifier TEXT NOT NULL, "
        "seq INTEGER NOT NULL, PRIMARY KEY (zone, name));\n"
        "CREATE INDEX records_by_seq ON records (zone, seq);\nCREATE INDEX records_by_type ON records (zone, type);\n";
    for (int i = 0; i < recordCount; ++i) {
        if (i % batchSize == 0) script += "BEGIN IMMEDIATE;\n";
        Record r = vt::bench::photoRecord(i);
        std::string fields = FieldCodec::encode(r.fields(), [](const std::string& o) { return o; });
        script += "INSERT INTO records VALUES (1, " + sqlLiteral(r.recordID().recordName) + ", 'VTAsset', 'abcdef012345', " +
                  sqlLiteral(fields) + ", 1700000000.5, '_u', 1700000000.5, '_u', " + std::to_string(i + 1) + ");\n";
        if (i % batchSize == batchSize - 1 || i == recordCount - 1) script += "COMMIT;\n";
    }
    for (auto _ : state)
        if (!vt::bench::timeSqlite3Script(state, script)) return;
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_Sqlite3ShellInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
