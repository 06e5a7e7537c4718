// SPDX-License-Identifier: GPL-3.0-or-later
// One scan delta of 10k photos written by the sync store service in one transaction,
// against the sqlite3 shell running the same schema, pragmas and upserts in the same run.
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/SyncState/SyncStoreStatements.h"

#include "support/BenchFiles.h"
#include "support/Sqlite3Shell.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace vt;
using vt::bench::sqlLiteral;

constexpr int entryCount = 10000;

// Dereferenced without a check, so the literal must stay a UUID that `parse` accepts.
const UUID folderID = *UUID::parse("11112222-3333-4444-8555-666677778888");

// Everything here follows from the index alone, with no clock or random source, so both benchmarks
// get the same 10,000 rows from their separate calls.
ScanDelta makeDelta() {
    ScanDelta delta;
    delta.folder = {folderID, "/media/Disk/Trip", "Disk/Trip", "Disk", "VantrelLibrary"};
    delta.folderIsNew = true;
    for (int i = 0; i < entryCount; ++i) {
        ScanEntry entry;
        entry.row.assetID = UUID::named("asset " + std::to_string(i));
        entry.row.folderID = folderID;
        entry.row.relativePath = "Trip/IMG_" + std::to_string(i) + ".CR3";
        entry.row.rootPath = "/media/Disk";
        entry.row.byteSize = 25'000'000 + i;
        entry.row.fileModifiedAt = Date(std::chrono::seconds(1700000000 + i));
        // The byte size in front keeps each fingerprint distinct, as the 64 letters only cycle
        // through a to f: entry 7 gets "25000007-" and then 64 times "b".
        entry.row.fingerprint = std::to_string(25'000'000 + i) + "-" + std::string(64, 'a' + i % 6);
        entry.row.xmpDigest = std::string(64, 'b');
        entry.row.xmpModifiedAt = Date(std::chrono::seconds(1700000000 + i));
        entry.row.pendingMask = VTSyncStoreLite::Pending::record | VTSyncStoreLite::Pending::thumb;
        entry.changes.rawValue = ScanChange::newAsset;
        delta.entries.push_back(std::move(entry));
    }
    return delta;
}

// Each iteration starts from a fresh folder and a new store, so the whole delta counts as new
// every time; only `applyScanDelta` runs with the clock on.
void BM_SyncStoreApplyScanDelta(benchmark::State& state) {
    const ScanDelta delta = makeDelta();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = vt::bench::freshFolder("syncstore");
        auto store = std::make_shared<SyncStore>(folder);
        if (!store->allFolders()) {  // opens the database outside the timing
            state.SkipWithError("cannot open the store");
            return;
        }
        state.ResumeTiming();
        auto counts = store->applyScanDelta(delta);
        state.PauseTiming();
        // A failed write or any count other than 10,000 marks the run as an error, so a partial
        // write is not reported as a fast one.
        if (!counts || counts->newCount != entryCount) state.SkipWithError("the delta was not written");
        // The reference held here goes before the folder does, so that it does not keep the store
        // alive while its files are deleted.
        store.reset();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(BM_SyncStoreApplyScanDelta)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The store's own statement with its parameters written in as SQL literals.
std::string withLiterals(const char* sql, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    // Values go in by position: "(?, ?)" with 'x' and 1 becomes "('x', 1)". Every question mark in
    // the statement counts as a parameter, while one inside a value is left alone. Too few values
    // make `at` throw; extra ones are ignored.
    for (const char* c = sql; *c; ++c) out += *c == '?' ? values.at(next++) : std::string(1, *c);
    return out + "\n";
}

std::string seconds(Date date) {
    // `to_string` writes six decimals, so 1700000000 becomes "1700000000.000000", a floating-point
    // literal in SQL.
    return std::to_string(std::chrono::duration<double>(date.time_since_epoch()).count());
}

void BM_Sqlite3ShellImportsTheSameRows(benchmark::State& state) {
    // The same schema and pragmas, the same folder and asset upserts, one transaction.
    const ScanDelta delta = makeDelta();
    std::string script = "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\nPRAGMA foreign_keys=ON;\n";
    // Tables come before the indexes, since SQLite cannot index a table that does not exist yet.
    for (const char* sql : {syncsql::createFolders, syncsql::createAssets, syncsql::createMeta,
                            syncsql::createIndexFolder, syncsql::createIndexPath, syncsql::createIndexFingerprint})
        script += std::string(sql) + "\n";
    script += "BEGIN IMMEDIATE;\n";
    const auto& f = delta.folder;
    script += withLiterals(syncsql::folderUpsert, {sqlLiteral(f.folderID.string()), sqlLiteral(f.macPath),
                                                   sqlLiteral(f.displayPath), sqlLiteral(f.rootName),
                                                   sqlLiteral(f.zoneName)});
    for (const ScanEntry& e : delta.entries) {
        const auto& r = e.row;
        // The order must match the statement's parameters. `xmpModifiedAt` can be dereferenced
        // because `makeDelta` sets it on every entry.
        script += withLiterals(syncsql::assetUpsert,
                               {sqlLiteral(r.assetID.string()), sqlLiteral(r.folderID.string()),
                                sqlLiteral(r.relativePath), sqlLiteral(r.rootPath), std::to_string(r.byteSize),
                                seconds(r.fileModifiedAt), sqlLiteral(r.fingerprint), sqlLiteral(r.xmpDigest),
                                seconds(*r.xmpModifiedAt), "NULL", "NULL", "0", std::to_string(r.pendingMask), "NULL"});
    }
    script += "COMMIT;\n";

    // The script is complete by now, so building its text is not part of the measured work.
    for (auto _ : state)
        if (!vt::bench::timeSqlite3Script(state, script)) return;
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(BM_Sqlite3ShellImportsTheSameRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
