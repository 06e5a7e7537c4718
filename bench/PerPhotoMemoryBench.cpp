// SPDX-License-Identifier: GPL-3.0-or-later
// Heap the browser keeps per photo of a 10,000-photo folder (the whole-program benchmark's;
// written here when missing), record by record: the folder's sorted listing, the catalogue walked over the
// same folder while the listing is alive, the EXIF cache filled for every photo, and the
// sidecar lookup's listing of the folder. Each figure is the growth of the allocator's
// in-use bytes (mallinfo2, every arena) while the records are held, over the photo count;
// it counts bytes, not time, so a busy machine does not move it. Read the medians:
//   listing_B_per_photo, catalogue_B_per_photo, exif_cache_B_per_photo, sidecar_listing_B_per_photo.
#include "Browser/Model/Catalogue/CatalogWalk.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Sort/GridSort.h"
#include "Metadata/Exif/ImageMetadataReader.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/Clock.h"
#include "support/TenThousandPhotos.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vt;

constexpr int kPhotos = bench::kTenThousandPhotos;

const fs::path& photoFolder() { return bench::tenThousandPhotoFolder(); }

// Written before the first figure is taken, so that no benchmark counts the writers' heap.
bool folderIsThere() {
    std::error_code ignored;
    return fs::exists(photoFolder() / "IMG_09999.jpg", ignored);
}

double inUseBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

void BM_ListingAndCatalogueBytesPerPhoto(benchmark::State& state) {
    if (!folderIsThere()) {
        state.SkipWithError("the photo folder could not be written");
        return;
    }
    // The walk pauses between batches on the system clock; a manual one skips the pauses.
    platform::Clock::install(std::make_shared<platform::ManualClock>());
    double listingBytes = 0, catalogueBytes = 0;
    for (auto _ : state) {
        const double start = inUseBytes();
        // As the scan job hands it over: listed, then sorted by name.
        FolderManager::ScanTally tally;
        auto listing = FolderManager::listDirectory(photoFolder(), tally, nullptr);
        if (listing.ok()) listing = sortBrowserItems(std::move(listing.value()), GridSortOrder{});
        const double listed = inUseBytes();
        auto catalogue = walkCatalog({photoFolder()}, "bench", [] { return false; }, [](const CatalogContents&) {});
        const double walked = inUseBytes();
        if (!listing.ok() || !catalogue || catalogue->images.size() != std::size_t(kPhotos)) {
            state.SkipWithError("the folder did not list as 10,000 photos");
            break;
        }
        listingBytes = (listed - start) / kPhotos;
        catalogueBytes = (walked - listed) / kPhotos;
        benchmark::DoNotOptimize(listing.value().data());
        benchmark::DoNotOptimize(catalogue->images.data());
    }
    platform::Clock::install(nullptr);
    state.counters["listing_B_per_photo"] = listingBytes;
    state.counters["catalogue_B_per_photo"] = catalogueBytes;
}
BENCHMARK(BM_ListingAndCatalogueBytesPerPhoto)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_EXIFCacheBytesPerPhoto(benchmark::State& state) {
    if (!folderIsThere()) {
        state.SkipWithError("the photo folder could not be written");
        return;
    }
    std::vector<fs::path> files;
    for (int i = 0; i < kPhotos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        files.push_back(photoFolder() / name);
    }
    double perRecord = 0;
    for (auto _ : state) {
        const double start = inUseBytes();
        auto reader = std::make_unique<ImageMetadataReader>();
        for (const fs::path& file : files) benchmark::DoNotOptimize(reader->readMetadata(file));
        const std::size_t held = reader->cachedCount();  // after every store
        perRecord = (inUseBytes() - start) / double(held ? held : 1);
        if (held != std::size_t(kPhotos)) state.SkipWithError("not every photo was read");
    }
    state.counters["exif_cache_B_per_photo"] = perRecord;
}
BENCHMARK(BM_EXIFCacheBytesPerPhoto)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_SidecarListingBytesPerPhoto(benchmark::State& state) {
    if (!folderIsThere()) {
        state.SkipWithError("the photo folder could not be written");
        return;
    }
    double perPhoto = 0;
    XMPSidecarManager sidecars;
    for (auto _ : state) {
        const double start = inUseBytes();
        // The process-wide lookup lists the folder once and keeps the listing: one run only.
        benchmark::DoNotOptimize(sidecars.hasSidecar(photoFolder() / "IMG_00000.jpg"));
        perPhoto = (inUseBytes() - start) / kPhotos;
    }
    state.counters["sidecar_listing_B_per_photo"] = perPhoto;
}
BENCHMARK(BM_SidecarListingBytesPerPhoto)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
