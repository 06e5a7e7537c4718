// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/HalfFloat.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "SkiaRaw/Decode/RawDecodeBackend.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vt::test {

// A flat grey RGBA half raster of the given size.
inline TextureRef greyRaster(int width, int height, float value = 0.18f) {
    auto t = CPUTexture::make(width, height, PixelFormat::rgba16f);
    std::uint16_t* p = t->pixels<std::uint16_t>();
    const std::uint16_t v = floatToHalfNearestEven(value), one = floatToHalfNearestEven(1.0f);
    for (int i = 0; i < width * height; ++i) {
        p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = v;
        p[4 * i + 3] = one;
    }
    return t;
}

// Red over blue, the edge across the middle: a turn of the picture tilts the edge, and which
// way it tilts tells the direction.
inline TextureRef redOverBlueRaster(int width, int height) {
    auto t = CPUTexture::make(width, height, PixelFormat::rgba16f);
    std::uint16_t* p = t->pixels<std::uint16_t>();
    const std::uint16_t lo = floatToHalfNearestEven(0.04f), hi = floatToHalfNearestEven(0.5f),
                        one = floatToHalfNearestEven(1.0f);
    for (int y = 0; y < height; ++y) {
        const bool top = y < height / 2;
        for (int x = 0; x < width; ++x) {
            std::uint16_t* px = p + 4 * (static_cast<std::size_t>(y) * width + x);
            px[0] = top ? hi : lo;
            px[1] = lo;
            px[2] = top ? lo : hi;
            px[3] = one;
        }
    }
    return t;
}

// A coloured, asymmetric RGBA half raster: red grows to the right, blue downwards, green is
// low and even. A swapped channel, a mirror or another decoder's grey all show in it. With
// `marked`, a green block fills its top left corner (a sixth of each side): a crop, a turn or
// a mirror moves the block, and its edges show where the picture was cut.
inline TextureRef colourRamp(int width, int height, bool marked = false) {
    auto t = CPUTexture::make(width, height, PixelFormat::rgba16f);
    std::uint16_t* p = t->pixels<std::uint16_t>();
    const std::uint16_t green = floatToHalfNearestEven(0.05f), one = floatToHalfNearestEven(1.0f);
    const std::uint16_t zero = floatToHalfNearestEven(0.0f), mark = floatToHalfNearestEven(0.8f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            const bool inMark = marked && x < std::max(1, width / 6) && y < std::max(1, height / 6);
            p[0] = inMark ? zero : floatToHalfNearestEven(float(x) / float(std::max(1, width - 1)));
            p[1] = inMark ? mark : green;
            p[2] = inMark ? zero : floatToHalfNearestEven(float(y) / float(std::max(1, height - 1)));
            p[3] = one;
        }
    return t;
}

// What the develop at its neutral settings makes of a linear value: the sRGB curve, written
// out here rather than taken from the develop, on the 16-bit scale.
inline double srgbEncoded16(double linear) {
    const double v = std::clamp(linear, 0.0, 1.0);
    return 65535.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

// Keeps a serial queue busy until released (or destroyed), so that work queued behind it
// stays pending while the test looks at the state in between.
class QueueHold {
public:
    explicit QueueHold(const platform::QueuePtr& queue) {
        queue->async([opened = open_.get_future().share()] { opened.wait(); });
    }
    ~QueueHold() { release(); }
    void release() {
        if (!released_) open_.set_value();
        released_ = true;
    }

private:
    std::promise<void> open_;
    bool released_ = false;
};

// Decoders that answer from a table per path, log every call and can hold the half-size
// (or the full-size) decodes of one path until released.
class FakeRawDecodeBackend final : public RawDecodeBackend {
public:
    struct File {
        bool half = true, full = true, imageFile = false;
        int width = 60, height = 40;
        std::string camera = "Fake Cam";
        // What the platform RAW engine decodes, and whether the file carries a thumbnail.
        bool platformHalf = false, platformFull = false, thumbnail = false;
        bool redOverBlue = false;              // the rasters show redOverBlueRaster, not the marked ramp
        std::vector<std::uint8_t> previewJPEG{};  // the embedded preview the file carries
    };
    std::map<std::string, File> files;

    std::vector<std::uint8_t> extractPreview(const std::string& path) override {
        note("preview " + path);
        const auto it = files.find(path);
        return it == files.end() ? std::vector<std::uint8_t>{} : it->second.previewJPEG;
    }
    DecodedRaster decodeRaw(const std::string& path, bool halfSize) override {
        note((halfSize ? "half " : "full ") + path);
        waitIfHeld(halfSize ? path : kFull + path);
        const auto it = files.find(path);
        if (it == files.end() || !(halfSize ? it->second.half : it->second.full)) return {};
        const int w = halfSize ? it->second.width / 2 : it->second.width;
        const int h = halfSize ? it->second.height / 2 : it->second.height;
        return {it->second.redOverBlue ? redOverBlueRaster(w, h) : colourRamp(w, h, true), w, h, it->second.camera};
    }
    DecodedRaster decodeWithPlatformRawEngine(const std::string& path, double scale, bool denoise) override {
        const bool halfSize = scale < 1;
        note((halfSize ? "platform half " : "platform full ") + path + (denoise ? " denoised" : ""));
        waitIfHeld(halfSize ? path : kFull + path);
        const auto it = files.find(path);
        if (it == files.end() || !(halfSize ? it->second.platformHalf : it->second.platformFull)) return {};
        const int w = halfSize ? it->second.width / 2 : it->second.width;
        const int h = halfSize ? it->second.height / 2 : it->second.height;
        // The platform engine's picture has no corner block, so a test can tell whose pixels it sees.
        return {colourRamp(w, h), w, h, it->second.camera};
    }
    TextureRef embeddedThumbnail(const std::string& path) override {
        note("thumbnail " + path);
        const auto it = files.find(path);
        if (it == files.end() || !it->second.thumbnail) return nullptr;
        return colourRamp(it->second.width / 4, it->second.height / 4, true);
    }
    DecodedRaster decodeImageFile(const std::string& path) override {
        note("image " + path);
        const auto it = files.find(path);
        if (it == files.end() || !it->second.imageFile) return {};
        return {colourRamp(it->second.width, it->second.height, true), it->second.width, it->second.height, ""};
    }

    void hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_ = path;
    }
    // Holds the full-size decodes of `path` instead, of either engine and whoever asks.
    void holdFull(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_ = kFull + path;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    // Lets only the decode held last go on; the others stay held.
    void releaseNewest() {
        std::lock_guard lock(mutex_);
        if (!waiting_.empty()) passed_.insert(*waiting_.rbegin());
        changed_.notify_all();
    }
    // Waits until the held decode has started.
    void waitUntilHeld() { waitUntilHolding(1); }
    // Waits until `count` held decodes have started.
    void waitUntilHolding(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.size() >= count; });
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    static constexpr const char* kFull = "full-size ";

    void note(const std::string& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    void waitIfHeld(const std::string& path) {
        std::unique_lock lock(mutex_);
        if (held_ != path) return;
        const int ticket = nextTicket_++;
        waiting_.insert(ticket);
        changed_.notify_all();
        changed_.wait(lock, [&] { return held_ != path || passed_.count(ticket) > 0; });
        waiting_.erase(ticket);
        passed_.erase(ticket);
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string held_;
    // The held decodes by the order they started in, and those let go one by one.
    std::set<int> waiting_, passed_;
    int nextTicket_ = 0;
    std::vector<std::string> calls_;
};

}  // namespace vt::test
