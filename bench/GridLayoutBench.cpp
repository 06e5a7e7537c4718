// SPDX-License-Identifier: GPL-3.0-or-later
// Laying out the thumbnail grid for 10k and 100k items: replacing the item list by a rescan
// of the same folder (identifiers kept, nothing moves), by the list less its first item (a
// layout transition starts), and working out one frame at rest and one during an animated
// zoom, where every item's rectangle is interpolated. The view is 1600 × 1000 points with
// 160-point cells (9 columns) on a 2× display.
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/View/GridViewCore.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace vt;

GridItemList itemsOf(std::size_t count) {
    GridItemList items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto item = std::make_shared<PBGridItem>();
        item->itemID = "image-" + std::to_string(100000000 + i);
        item->setURL("/Volumes/Shoot/2024-06-01/DSC_" + std::to_string(100000 + i) + ".NEF");
        item->name = item->url().filename().string();
        items.push_back(std::move(item));
    }
    return items;
}

GridItemList copiesOf(const GridItemList& items) {
    GridItemList copies;
    copies.reserve(items.size());
    for (const auto& item : items) copies.push_back(std::make_shared<PBGridItem>(*item));
    return copies;
}

// A grid on a clock that stands still, so that no animation tick interrupts a measurement.
std::shared_ptr<GridViewCore> makeGrid() {
    static const bool once = [] {
        platform::MainQueue::adoptCurrentThreadAsMain();
        platform::Clock::install(std::make_shared<platform::ManualClock>());
        return true;
    }();
    (void)once;
    GridThumbnails::Options options;
    options.budgetBytes = std::int64_t(1) << 30;
    auto grid = GridViewCore::create(options);
    grid->setBackingScale(2);
    grid->setFrameSize(1600, 1000, false);
    grid->setThumbnailSize(160);
    return grid;
}

void BM_GridRescan(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    auto grid = makeGrid();
    const GridItemList lists[2] = {itemsOf(count), copiesOf(itemsOf(count))};
    grid->setItems(lists[0]);
    std::size_t next = 1;
    for (auto _ : state) {
        grid->setItems(lists[next]);
        next ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(count));
}

void BM_GridRemoveOne(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    auto grid = makeGrid();
    const GridItemList full = itemsOf(count);
    const GridItemList shorter(full.begin() + 1, full.end());
    grid->setItems(full);
    bool toShorter = true;
    for (auto _ : state) {
        grid->setItems(toShorter ? shorter : full);
        toShorter = !toShorter;
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(count));
}

void BM_GridFrameAtRest(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    auto grid = makeGrid();
    grid->setItems(itemsOf(count));
    grid->setScrollOffset(grid->contentHeight() / 2);
    for (auto _ : state) benchmark::DoNotOptimize(grid->buildFrame());
}

void BM_GridFrameDuringZoom(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    auto grid = makeGrid();
    grid->setItems(itemsOf(count));
    grid->setScrollOffset(grid->contentHeight() / 2);
    grid->animateZoomToSize(240);
    for (auto _ : state) benchmark::DoNotOptimize(grid->buildFrame());
    state.SetItemsProcessed(state.iterations() * std::int64_t(count));
}

BENCHMARK(BM_GridRescan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRemoveOne)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFrameAtRest)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridFrameDuringZoom)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
