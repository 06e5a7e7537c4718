// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Image/Picture.h"
#include "SkiaGrid/View/GridViewCore.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vt::test {

// Items "item-0" … with URLs "/photos/<prefix>0.jpg" ….
inline GridItemList gridItems(std::size_t count, const std::string& prefix = "p") {
    GridItemList items;
    for (std::size_t i = 0; i < count; ++i) {
        auto item = std::make_shared<PBGridItem>();
        item->itemID = "item-" + prefix + std::to_string(i);
        item->setURL("/photos/" + prefix + std::to_string(i) + ".jpg");
        item->name = prefix + std::to_string(i) + ".jpg";
        items.push_back(std::move(item));
    }
    return items;
}

// The same identifiers in new objects, as a rescan of the same folder gives them.
inline GridItemList copies(const GridItemList& items) {
    GridItemList result;
    for (const auto& item : items) result.push_back(std::make_shared<PBGridItem>(*item));
    return result;
}

// A picture of one colour (straight-alpha RGBA8, sRGB).
inline platform::Picture solidPicture(int width, int height, std::uint8_t r = 200, std::uint8_t g = 40,
                                      std::uint8_t b = 40) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgba8());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + std::size_t(x) * 4;
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

inline std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Options with a texture budget that never evicts in a test.
inline GridThumbnailOptions ampleOptions() {
    GridThumbnailOptions options;
    options.budgetBytes = std::int64_t(1) << 30;
    return options;
}

inline GridWheelEvent wheelEvent(double deltaY, bool lineDeltas, bool zoomModifier = false, GridPoint location = {}) {
    GridWheelEvent event;
    event.deltaY = deltaY;
    event.lineDeltas = lineDeltas;
    event.zoomModifier = zoomModifier;
    event.location = location;
    return event;
}

// Writes down every delegate call, in order.
class RecordingDelegate : public PBSkiaGridViewDelegate {
public:
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, int>> requests;
    std::vector<std::pair<std::string, int>> withdrawals;
    std::vector<std::vector<std::string>> multiSelections;

    void gridViewRequestThumbnailForItem(GridViewCore&, const GridItemRef& item, int pixelSize) override {
        requests.emplace_back(item->url().string(), pixelSize);
    }
    void gridViewWithdrawThumbnailRequest(GridViewCore&, const std::filesystem::path& url, int pixelSize) override {
        withdrawals.emplace_back(url.string(), pixelSize);
    }
    void gridViewSelectionChanged(GridViewCore&, const GridItemRef& item) override {
        calls.push_back("selection " + item->itemID);
    }
    void gridViewOpenItem(GridViewCore&, const GridItemRef& item, std::uint64_t modifiers) override {
        calls.push_back("open " + item->itemID);
        openModifiers.push_back(modifiers);
    }
    void gridViewAltClickItem(GridViewCore&, const GridItemRef& item) override {
        calls.push_back("alt " + item->itemID);
    }
    void gridViewSetRatingForItem(GridViewCore&, std::int64_t rating, const GridItemRef& item) override {
        calls.push_back("rating " + std::to_string(rating) + " " + item->itemID);
    }
    void gridViewThumbnailSizeChanged(GridViewCore&, double size) override { calls.push_back("size " + number(size)); }
    void gridViewScrollOffsetChanged(GridViewCore&, double offset) override {
        calls.push_back("scroll " + number(offset));
    }
    void gridViewLayoutChanged(GridViewCore&, double contentHeight, double viewHeight, std::int64_t columns) override {
        calls.push_back("layout " + number(contentHeight) + " " + number(viewHeight) + " " + std::to_string(columns));
    }
    bool gridViewHandleKeyDown(GridViewCore&, const GridKeyEvent& event) override {
        keys.push_back(event);
        return consumeKeys;
    }
    void gridViewMultiSelectionChanged(GridViewCore&, const std::vector<std::string>& ids) override {
        multiSelections.push_back(ids);
    }
    bool implementsDropXMPFile() const override { return takesDrops; }
    void gridViewDropXMPFileOnItem(GridViewCore&, const std::filesystem::path& file, const GridItemRef& item) override {
        calls.push_back("drop " + file.string() + " " + item->itemID);
    }

    // Every key offered, and whether the delegate consumes them.
    std::vector<GridKeyEvent> keys;
    bool consumeKeys = false;
    // The modifiers of each "open" call.
    std::vector<std::uint64_t> openModifiers;
    // Whether the delegate has the optional drop method.
    bool takesDrops = false;

    // The calls of one kind ("size", "scroll", "layout", …).
    std::vector<std::string> callsOf(const std::string& kind) const {
        std::vector<std::string> found;
        for (const auto& call : calls)
            if (call.rfind(kind + " ", 0) == 0) found.push_back(call);
        return found;
    }
};

// A queue that only holds its work until the test runs it, in the order the test chooses.
class HeldQueue final : public platform::DispatchQueue {
public:
    static std::shared_ptr<HeldQueue> make() { return std::shared_ptr<HeldQueue>(new HeldQueue()); }

    void async(platform::Work work) override {
        const std::lock_guard guard(lock_);
        held_.push_back(std::move(work));
    }
    void sync(const platform::Work& work) override { work(); }
    void asyncBarrier(platform::Work work) override { async(std::move(work)); }
    void syncBarrier(const platform::Work& work) override { work(); }

    std::size_t heldCount() {
        const std::lock_guard guard(lock_);
        return held_.size();
    }
    // Runs the held item at `index` (0 = the oldest still held).
    void run(std::size_t index = 0) {
        platform::Work work;
        {
            const std::lock_guard guard(lock_);
            work = std::move(held_.at(index));
            held_.erase(held_.begin() + std::ptrdiff_t(index));
        }
        work();
    }
    void runAll() {
        while (heldCount() > 0) run();
    }
    // Drops what is still held without running it: work that holds its requester would
    // otherwise keep it, and this queue, alive for good.
    void discardAll() {
        std::deque<platform::Work> dropped;
        {
            const std::lock_guard guard(lock_);
            dropped.swap(held_);
        }
    }

private:
    HeldQueue() : DispatchQueue("test.held", Kind::concurrent, platform::QoS::utility) {}
    std::mutex lock_;
    std::deque<platform::Work> held_;
};

}  // namespace vt::test
