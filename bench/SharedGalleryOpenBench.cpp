// SPDX-License-Identifier: GPL-3.0-or-later
// From an accepted invitation to the grid's data: accepting the share and reading a gallery
// zone of 500 photos (thumbnails with the listing, full-size images left on the server), on
// the embedded back end and on the PostgreSQL back end, in the same run.
#include "PostgresTestCluster.h"

#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Postgres/PostgresBackend.h"
#include "Publish/SharedGallery/SharedGalleryService.h"

#include "support/BenchFiles.h"
#include "support/CloudBench.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace vt;
using vt::cloud::test::PostgresTestCluster;

constexpr int photoCount = 500;

void writeBytes(const fs::path& file, std::size_t size, char fill) {
    std::ofstream out(file, std::ios::binary);
    std::string bytes(size, fill);
    // A JPEG signature, so the files look like the photos they stand for.
    bytes[0] = char(0xFF), bytes[1] = char(0xD8), bytes[2] = char(0xFF);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Anna's zone of one Gallery and 500 Photos, each with a 12 kB thumb and a 400 kB image,
// shared with Bea by e-mail; the invitation as Bea sees it.
std::optional<cloud::ShareMetadata> seed(cloud::CloudBackend& anna, cloud::CloudBackend& bea, benchmark::State& state) {
    const cloud::ZoneID zone("VTGallery-bench");
    if (!anna.saveZones(cloud::DatabaseScope::privateScope, {cloud::RecordZone{zone}})[0].result) {
        state.SkipWithError("cannot create the zone");
        return std::nullopt;
    }
    std::vector<cloud::Record> records;
    cloud::Record gallery("Gallery", cloud::RecordID("g", zone));
    gallery.set("title", std::string("Bench"));
    records.push_back(gallery);
    for (int i = 0; i < photoCount; ++i) {
        cloud::Record photo("Photo", cloud::RecordID("p" + std::to_string(i), zone));
        photo.set("filename", "IMG_" + std::to_string(i) + ".jpg");
        photo.set("sortOrder", std::int64_t(photoCount - i));
        photo.set("width", std::int64_t(2048));
        photo.set("height", std::int64_t(1365));
        const fs::path& scratch = vt::bench::scratchDir();
        // Distinct contents, so every photo has blobs of its own.
        const fs::path thumb = scratch / ("t" + std::to_string(i)), image = scratch / ("i" + std::to_string(i));
        writeBytes(thumb, 12 * 1024, char('a' + i % 26));
        std::ofstream(thumb, std::ios::app) << i;
        writeBytes(image, 400 * 1024, char('a' + i % 26));
        std::ofstream(image, std::ios::app) << i;
        photo.set("thumb", cloud::Asset(thumb));
        photo.set("image", cloud::Asset(image));
        records.push_back(photo);
    }
    // 500 photos of 412 kB are more asset bytes than one request may stage.
    vt::bench::saveInBatches(state, anna, records);
    if (state.error_occurred()) return std::nullopt;
    cloud::Share share;
    share.recordID = cloud::RecordID(cloud::Share::zoneWideShareRecordName, zone);
    share.title = "Bench";
    cloud::ShareParticipant invitee;
    invitee.userIdentity.emailAddress = "bea@example.com";
    share.participants.push_back(invitee);
    auto saved = anna.saveShare(share);
    if (!saved) {
        state.SkipWithError(saved.error().text().c_str());
        return std::nullopt;
    }
    auto metadata = bea.fetchShareMetadata(saved->url);
    if (!metadata) {
        state.SkipWithError(metadata.error().text().c_str());
        return std::nullopt;
    }
    metadata->containerIdentifier = cloud::Container::libraryContainerIdentifier;
    return *metadata;
}

void openToGrid(benchmark::State& state, std::shared_ptr<cloud::CloudBackend> anna, std::shared_ptr<cloud::CloudBackend> bea) {
    if (!anna || !bea) {
        state.SkipWithError("cannot open the back ends");
        return;
    }
    auto metadata = seed(*anna, *bea, state);
    if (!metadata) return;
    auto container = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                   cloud::Environment::development, bea);
    SharedGalleryService service(container, vt::bench::scratchDir() / "downloads");
    for (auto _ : state) {
        auto accepted = service.acceptBlocking(*metadata);
        if (!accepted) return state.SkipWithError(accepted.error().localizedDescription().c_str());
        auto gallery = service.loadGalleryBlocking(accepted->zoneID, accepted->scope);
        if (!gallery || gallery->photos.size() != photoCount) return state.SkipWithError("the gallery did not load");
        benchmark::DoNotOptimize(gallery->photos.back().thumbnailData);
    }
    state.counters["photos"] = photoCount;
}

void BM_OpenToGrid_Embedded(benchmark::State& state) {
    const fs::path account = vt::bench::scratchDir() / "embedded";
    auto open = [&](const std::string& user) -> std::shared_ptr<cloud::CloudBackend> {
        auto backend = cloud::embedded::EmbeddedBackend::open({account, user, nullptr}, {user + "@example.com", user + " Bench"});
        return backend ? std::shared_ptr<cloud::CloudBackend>(*backend) : nullptr;
    };
    openToGrid(state, open("anna"), open("bea"));
}
BENCHMARK(BM_OpenToGrid_Embedded)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenToGrid_PostgreSQL(benchmark::State& state) {
    auto& cluster = PostgresTestCluster::shared();
    if (!cluster.failure().empty()) return state.SkipWithError(cluster.failure().c_str());
    const std::string database = cluster.newDatabase();
    auto open = [&](const std::string& user) -> std::shared_ptr<cloud::CloudBackend> {
        cluster.verifyAddresses(database, user, user + "@example.com");
        auto backend = cluster.openUser(database, user, {user + "@example.com", user + " Bench"});
        return backend ? std::shared_ptr<cloud::CloudBackend>(*backend) : nullptr;
    };
    openToGrid(state, open("anna"), open("bea"));
    cluster.dropDatabase(database);
}
BENCHMARK(BM_OpenToGrid_PostgreSQL)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
