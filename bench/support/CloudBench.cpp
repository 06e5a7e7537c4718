// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/CloudBench.h"

#include "Cloud/Backend/RequestLimits.h"
#include "Cloud/Embedded/EmbeddedBackend.h"

#include "support/BenchFiles.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace vt::bench {

using namespace vt::cloud;

namespace {

// Generates predictable photo records and times how fast a cloud store takes them.
// timeEmbeddedSaves gives every iteration a new store in a fresh folder and creates the library
// zone before the clock runs, since each record's ID names that zone. saveInBatches then cuts the
// records into requests and works with any back end, so it can also be used without the embedded
// store.
const ZoneID& libraryZone() {
    static const ZoneID zone("VantrelLibrary");
    return zone;
}

}  // namespace

Record photoRecord(int index) {
    Record r("VTAsset", RecordID("photo-" + std::to_string(index), libraryZone()));
    r.set("fileName", "IMG_" + std::to_string(index) + ".CR3");
    // Ratings cycle through 0 to 5, so index 7 gets 1.
    r.set("rating", std::int64_t(index % 6));
    r.set("captureDate", Date(std::chrono::seconds(1700000000 + index)));
    r.set("keywords", StringList{"alps", "snow"});
    // The cast keeps the low byte: index 256 repeats the bytes of index 0, while its ID, file name
    // and date still differ.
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
    ModifyRequest request;
    std::uint64_t bytes = 0;
    // One request object serves all batches, so its records and the byte count are reset together
    // after each send; a count left over would make the next batch too small.
    auto send = [&] {
        request.atomically = atomically;
        auto result = backend.modifyRecords(DatabaseScope::privateScope, request);
        if (result.error) state.SkipWithError(result.error->text().c_str());
        request.recordsToSave.clear();
        bytes = 0;
    };
    // As the program's own senders batch: by item count and by the asset bytes one request may stage.
    for (const Record& record : records) {
        // The check comes before the record is added, so the batch goes out without the one that
        // would overflow it. With a limit of 100 bytes, records of 60 and 50 go in two requests. A
        // single record above the limit is sent alone, because an empty batch is never sent.
        const std::uint64_t size = RequestLimits::assetBytes(record);
        if (!request.recordsToSave.empty() && (request.recordsToSave.size() >= CloudBackend::maximumItemsPerRequest ||
                                               bytes + size > RequestLimits::maximumAssetBytes))
            send();
        bytes += size;
        request.recordsToSave.push_back(record);
    }
    // Sends the last, partly filled batch; an empty record list makes no request at all.
    if (!request.recordsToSave.empty()) send();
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
        // Overwriting the result with an error drops the reference to the back end held here, so
        // that the store can close before its folder is deleted.
        backend = CloudResult<std::shared_ptr<embedded::EmbeddedBackend>>(CloudError(ErrorCode::internalError));
        std::filesystem::remove_all(folder);  // once the store is closed
        state.ResumeTiming();
    }
    // Counts records, not requests: 3 iterations over 1000 records are 3000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}

}  // namespace vt::bench
