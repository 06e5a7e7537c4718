// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting a large folder's items for the grid: 10k and 100k images by name (camera-style
// names in shuffled order, so most comparisons reach the numbers) and by capture date (one in
// ten images not read yet, so the missing-value path is taken too).
#include "Browser/Neighbours/ImageFactsSource.h"
#include "Browser/Sort/GridSort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The EXIF reader's memory as the sort sees it: filled before sorting, read-only after.
class PreparedFacts final : public vt::ImageFactsSource {
public:
    std::optional<vt::ImageSortMetadata> cachedMetadata(const std::filesystem::path& url) const override {
        const auto found = facts.find(url.native());
        if (found == facts.end()) return std::nullopt;
        return found->second;
    }
    void readMetadata(const std::filesystem::path&) override {}
    std::optional<vt::PixelSize> pixelSize(const std::filesystem::path&) const override { return std::nullopt; }

    std::unordered_map<std::string, vt::ImageSortMetadata> facts;
};

struct Folder {
    std::vector<vt::BrowserItem> items;
    std::shared_ptr<PreparedFacts> facts = std::make_shared<PreparedFacts>();
};

const Folder& folderOf(std::size_t count) {
    static std::unordered_map<std::size_t, Folder> made;
    auto& folder = made[count];
    if (!folder.items.empty()) return folder;
    std::mt19937 random(static_cast<unsigned>(count));
    std::uniform_int_distribution<int> seconds(0, 3 * 365 * 24 * 3600);
    const char* prefixes[] = {"DSC_", "IMG_", "_MG_", "P10"};
    const char* extensions[] = {".jpg", ".CR3", ".NEF", ".heic"};
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = std::string(prefixes[i % 4]) + std::to_string(i) + extensions[(i / 4) % 4];
        const std::string url = "/Volumes/Card/DCIM/" + name;
        const vt::Date modified{std::chrono::seconds(1'600'000'000 + seconds(random))};
        folder.items.push_back(vt::BrowserItem::image(vt::ImageFile(url, modified)));
        if (i % 10 != 0) folder.facts->facts[url] = {modified - std::chrono::hours(1), modified, modified, 1'000'000};
    }
    std::shuffle(folder.items.begin(), folder.items.end(), random);
    return folder;
}

void sortBy(benchmark::State& state, vt::GridSortKey key) {
    const Folder& folder = folderOf(static_cast<std::size_t>(state.range(0)));
    vt::ImageFactsSource::install(folder.facts);
    const vt::GridSortOrder order{key, key == vt::GridSortKey::name, true};
    for (auto _ : state) {
        state.PauseTiming();
        auto items = folder.items;
        state.ResumeTiming();
        auto sorted = vt::sortBrowserItems(std::move(items), order);
        benchmark::DoNotOptimize(sorted.data());
    }
    vt::ImageFactsSource::install(nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GridSortByName(benchmark::State& state) { sortBy(state, vt::GridSortKey::name); }
void BM_GridSortByCaptureDate(benchmark::State& state) { sortBy(state, vt::GridSortKey::captureDate); }

}  // namespace

BENCHMARK(BM_GridSortByName)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSortByCaptureDate)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
