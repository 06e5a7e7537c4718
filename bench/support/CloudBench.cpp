// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/CloudBench.h"

#include "Cloud/Embedded/EmbeddedBackend.h"

#include "support/BenchFiles.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace vt::bench {

using namespace vt::cloud;

namespace {

const ZoneID& libraryZone() {
    static const ZoneID zone("VantrelLibrary");
    return zone;
}

}  // namespace

Record photoRecord(int index) {
    Record r("VTAsset", RecordID("photo-" + std::to_string(index), libraryZone()));
    r.set("fileName", "IMG_" + std::to_string(index) + ".CR3");
    r.set("rating", std::int64_t(index % 6));
    r.set("captureDate", Date(std::chrono::seconds(1700000000 + index)));
    r.set("keywords", StringList{"alps", "snow"});
    r.set("thumbhash", Bytes(64, static_cast<std::uint8_t>(index)));
    return r;
}

std::vector<Record> photoRecords(int count) {
    std::vector<Record> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) records.push_back(photoRecord(i));
    return records;
}

void saveInBatches(benchmark::State& state, CloudBackend& backend, const std::vector<Record>& records,
                   bool atomically) {
    const std::size_t batch = CloudBackend::maximumItemsPerRequest;
    for (std::size_t start = 0; start < records.size(); start += batch) {
        const std::size_t end = std::min(records.size(), start + batch);
        ModifyRequest request;
        request.atomically = atomically;
        request.recordsToSave.assign(records.begin() + std::ptrdiff_t(start), records.begin() + std::ptrdiff_t(end));
        auto result = backend.modifyRecords(DatabaseScope::privateScope, request);
        if (result.error) state.SkipWithError(result.error->text().c_str());
    }
}

void timeEmbeddedSaves(benchmark::State& state, const std::vector<Record>& records, bool atomically) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::filesystem::path folder = freshFolder("cloud");
        auto backend = embedded::EmbeddedBackend::open({folder, "bench", nullptr});
        if (!backend) {
            state.SkipWithError("cannot open the store");
            return;
        }
        (void)(*backend)->saveZones(DatabaseScope::privateScope, {RecordZone(libraryZone())});
        state.ResumeTiming();
        saveInBatches(state, **backend, records, atomically);
        state.PauseTiming();
        backend = CloudResult<std::shared_ptr<embedded::EmbeddedBackend>>(CloudError(ErrorCode::internalError));
        std::filesystem::remove_all(folder);  // once the store is closed
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}

}  // namespace vt::bench
