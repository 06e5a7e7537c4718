// SPDX-License-Identifier: GPL-3.0-or-later
// The republisher's membership test (is this photo in any public web gallery?) over a large
// gallery list: 1000 galleries of 100 photos. Target: under 1 ms per test.
#include "Publish/Republish/WebRepublisher.h"
#include "Publish/Store/PublishedGalleryStore.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace vt;

std::shared_ptr<PublishedGalleryStore> bigList() {
    auto store = std::make_shared<PublishedGalleryStore>(std::nullopt);
    for (int g = 0; g < 1000; ++g) {
        PublishedGalleryEntry entry;
        entry.id = "G" + std::to_string(g);
        entry.kind = PublishedGalleryKind::publicWeb;
        std::vector<std::string> paths, names, assetIDs;
        for (int p = 0; p < 100; ++p) {
            const std::string name = "IMG_" + std::to_string(g * 100 + p) + ".jpg";
            paths.push_back("/photos/folder" + std::to_string(g) + "/" + name);
            names.push_back(name);
            // Every other photo was published with an asset ID.
            assetIDs.push_back(p % 2 ? "ASSET-" + std::to_string(g * 100 + p) : "");
        }
        entry.photoRecordNames = paths;
        entry.photoCount = 100;
        entry.sourcePaths = paths;
        entry.sourceNames = names;
        entry.sourceAssetIDs = assetIDs;
        store->upsert(entry);
    }
    return store;
}

void BM_MembershipTest(benchmark::State& state) {
    auto store = bigList();
    WebRepublisher::Services services;
    services.store = store.get();
    auto republisher = WebRepublisher::make(services);
    // A photo in no gallery: every set is searched.
    const WebRepublisher::Identity outsider{"/photos/elsewhere/IMG_X.jpg", std::string("ASSET-NONE"), "IMG_X.jpg"};
    for (auto _ : state) benchmark::DoNotOptimize(republisher->isMember(outsider));
    state.SetLabel("1000 galleries x 100 photos");
}
BENCHMARK(BM_MembershipTest)->Unit(benchmark::kMicrosecond);

}  // namespace
