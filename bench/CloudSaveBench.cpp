// SPDX-License-Identifier: GPL-3.0-or-later
// 10k record saves through the embedded cloud store, in batches of the largest request
// size, against the sqlite3 shell inserting the same rows into the same table shape with the
// same journal settings, in the same run.
#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Embedded/EmbeddedBackend.h"

#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace vt::cloud;

constexpr int recordCount = 10000;
constexpr int batchSize = static_cast<int>(CloudBackend::maximumItemsPerRequest);

fs::path freshFolder() {
    std::string templ = (fs::temp_directory_path() / "vantrel-cloud-bench-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
}

Record makeRecord(int i) {
    Record r("VTAsset", RecordID("photo-" + std::to_string(i), ZoneID("VantrelLibrary")));
    r.set("fileName", "IMG_" + std::to_string(i) + ".CR3");
    r.set("rating", std::int64_t(i % 6));
    r.set("captureDate", vt::Date(std::chrono::seconds(1700000000 + i)));
    r.set("keywords", StringList{"alps", "snow"});
    r.set("thumbhash", vt::Bytes(64, static_cast<std::uint8_t>(i)));
    return r;
}

void BM_EmbeddedBackendSaves(benchmark::State& state) {
    std::vector<Record> records;
    for (int i = 0; i < recordCount; ++i) records.push_back(makeRecord(i));
    for (auto _ : state) {
        state.PauseTiming();
        fs::path folder = freshFolder();
        auto backend = embedded::EmbeddedBackend::open({folder, "bench", nullptr});
        if (!backend) {
            state.SkipWithError("cannot open the store");
            return;
        }
        (void)(*backend)->saveZones(DatabaseScope::privateScope, {RecordZone(ZoneID("VantrelLibrary"))});
        state.ResumeTiming();
        for (int start = 0; start < recordCount; start += batchSize) {
            ModifyRequest request;
            request.recordsToSave.assign(records.begin() + start, records.begin() + std::min(recordCount, start + batchSize));
            auto result = (*backend)->modifyRecords(DatabaseScope::privateScope, request);
            if (result.error) state.SkipWithError(result.error->text().c_str());
        }
        state.PauseTiming();
        backend = CloudResult<std::shared_ptr<embedded::EmbeddedBackend>>(CloudError(ErrorCode::internalError));
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_EmbeddedBackendSaves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::string sqlQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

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
        Record r = makeRecord(i);
        std::string fields = FieldCodec::encode(r.fields(), [](const std::string& o) { return o; });
        script += "INSERT INTO records VALUES (1, " + sqlQuoted(r.recordID().recordName) + ", 'VTAsset', 'abcdef012345', " +
                  sqlQuoted(fields) + ", 1700000000.5, '_u', 1700000000.5, '_u', " + std::to_string(i + 1) + ");\n";
        if (i % batchSize == batchSize - 1 || i == recordCount - 1) script += "COMMIT;\n";
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::path folder = freshFolder();
        { std::ofstream(folder / "rows.sql") << script; }
        std::string db = (folder / "shell.sqlite").string();
        std::string read = ".read " + (folder / "rows.sql").string();
        vt::bench::PeerTool shell({"sqlite3", db, read});
        shell.discardOutput();  // the shell prints the journal mode
        state.ResumeTiming();
        const vt::bench::PeerRun run = shell.run();
        if (!run.started) {
            state.SkipWithError("sqlite3 is not installed");
            return;
        }
        state.PauseTiming();
        if (!run.succeeded()) state.SkipWithError("sqlite3 failed");
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_Sqlite3ShellInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
