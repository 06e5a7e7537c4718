// SPDX-License-Identifier: GPL-3.0-or-later
// The matching of a filter pass over a 10k-image folder: one category (file type, no file
// facts needed) and three (file type, orientation from the EXIF record and sidecar turns,
// rating from the items' XMP). The EXIF reader's memory is prepared up front, as a warmed
// reader would hold it.
#include "Browser/Filters/FilterSelection.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Neighbours/ImageFactsSource.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Answers the facts lookups from two maps filled beforehand, so no file is opened; the paths of
// the made-up folder need not exist. Sort metadata and pixel sizes are always reported as unknown,
// and a request to read metadata does nothing.
class PreparedFacts final : public vt::ImageFactsSource {
public:
    std::optional<vt::ImageSortMetadata> cachedMetadata(const std::filesystem::path&) const override {
        return std::nullopt;
    }
    void readMetadata(const std::filesystem::path&) override {}
    std::optional<vt::PixelSize> pixelSize(const std::filesystem::path&) const override { return std::nullopt; }
    std::optional<vt::ImageEXIFMetadata> exifMetadata(const std::filesystem::path& url) override {
        // The key is the path's native string, so records must be filled under exactly the string
        // the item's path was made from. A path without an entry gives nullopt, as for an image
        // that can't be read.
        const auto found = records.find(url.native());
        if (found == records.end()) return std::nullopt;
        return found->second;
    }
    std::optional<vt::XMPOrientation> sidecarOrientation(const std::filesystem::path& url) override {
        const auto found = turns.find(url.native());
        if (found == turns.end()) return std::nullopt;
        return found->second;
    }

    std::unordered_map<std::string, vt::ImageEXIFMetadata> records;
    std::unordered_map<std::string, vt::XMPOrientation> turns;
};

struct Folder {
    std::vector<vt::BrowserItem> items;
    std::shared_ptr<PreparedFacts> facts = std::make_shared<PreparedFacts>();
};

// Makes the folder for a count once and keeps it for later calls. A non-empty item list marks it
// as made, which works even for a count of 0, since the subfolders are always added. References
// into an unordered_map survive later insertions, so earlier results stay valid.
const Folder& folderOf(std::size_t count) {
    static std::unordered_map<std::size_t, Folder> made;
    auto& folder = made[count];
    if (!folder.items.empty()) return folder;
    // The fixed seed gives the same ratings in every run, so the kept counter can be compared
    // between runs.
    std::mt19937 random(static_cast<unsigned>(count));
    const char* extensions[] = {".jpg", ".CR3", ".NEF", ".heic"};
    for (std::size_t i = 0; i < count; ++i) {
        const std::string url = "/Volumes/Card/DCIM/IMG_" + std::to_string(i) + extensions[i % 4];
        vt::ImageFile image(url, vt::Date(std::chrono::seconds(1'600'000'000 + i)));
        if (i % 3 != 0) {  // two in three images have a sidecar with a rating
            vt::XMPMetadata xmp;
            xmp.basic = vt::BasicXMPMetadata{};
            xmp.basic->rating = static_cast<std::int64_t>(random() % 6);
            image.xmpMetadata = xmp;
        }
        folder.items.push_back(vt::BrowserItem::image(image));
        // The item is already in the list at this point; only its EXIF record and its turn are
        // left out.
        if (i % 10 == 0) continue;  // not readable as an image
        vt::ImageEXIFMetadata record;
        record.width = 6000;
        record.height = 4000;
        // Orientation 6 is a quarter turn in EXIF, so these 6000 × 4000 images stand upright.
        // Multiples of 10 never get here, which leaves 5, 15, 25 and so on: one image in ten.
        record.orientation = (i % 5 == 0) ? 6 : 1;
        record.colorSpace = "RGB";
        record.colorProfile = "sRGB";
        folder.facts->records[url] = record;
        if (i % 7 == 0) folder.facts->turns[url] = vt::XMPOrientation{false, 1};
    }
    for (int i = 0; i < 50; ++i) folder.items.push_back(vt::BrowserItem::folder("/Volumes/Card/DCIM/Sub" + std::to_string(i)));
    return folder;
}

// Installs the prepared facts for the length of the run and takes them out again afterwards, so
// that they don't leak into whatever runs next in the process.
void filterWith(benchmark::State& state, const vt::FilterSelection& selection) {
    const Folder& folder = folderOf(static_cast<std::size_t>(state.range(0)));
    vt::ImageFactsSource::install(folder.facts);
    std::size_t kept = 0;
    for (auto _ : state) {
        // filterItems consumes its vector, so each iteration needs a fresh copy. Copying 10,050
        // items is paused out of the timing.
        state.PauseTiming();
        auto items = folder.items;
        state.ResumeTiming();
        auto filtered = vt::FolderManager::filterItems(std::move(items), selection);
        kept = filtered.size();
        benchmark::DoNotOptimize(filtered.data());
    }
    vt::ImageFactsSource::install(nullptr);
    state.counters["kept"] = static_cast<double>(kept);
    // Counts the images only: 10,000 per iteration, without the 50 subfolders that are passed in
    // with them.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FilterPassOneCategory(benchmark::State& state) {
    vt::FilterSelection selection;
    selection.fileTypes = {"JPEG image", "CR3 image"};
    filterWith(state, selection);
}

void BM_FilterPassThreeCategories(benchmark::State& state) {
    vt::FilterSelection selection;
    // Three of the four extensions in the folder are selected; the HEIC quarter is not.
    selection.fileTypes = {"JPEG image", "CR3 image", "NEF image"};
    selection.orientations = {"Landscape"};
    selection.ratings = {4, 5};
    filterWith(state, selection);
}

}  // namespace

BENCHMARK(BM_FilterPassOneCategory)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPassThreeCategories)->Arg(10'000)->Unit(benchmark::kMillisecond);
