// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/HalfFloat.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "SkiaRaw/Decode/RawDecodeBackend.h"

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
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

// A coloured, asymmetric RGBA half raster: red grows to the right, blue downwards, green is
// low and even. A swapped channel, a mirror or another decoder's grey all show in it.
inline TextureRef colourRamp(int width, int height) {
    auto t = CPUTexture::make(width, height, PixelFormat::rgba16f);
    std::uint16_t* p = t->pixels<std::uint16_t>();
    const std::uint16_t green = floatToHalfNearestEven(0.05f), one = floatToHalfNearestEven(1.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = floatToHalfNearestEven(float(x) / float(width - 1));
            p[1] = green;
            p[2] = floatToHalfNearestEven(float(y) / float(height - 1));
            p[3] = one;
        }
    return t;
}

// Decoders that answer from a table per path, log every call and can hold the half-size
// decode of one path until released.
class FakeRawDecodeBackend final : public RawDecodeBackend {
public:
    struct File {
        bool half = true, full = true, imageFile = false;
        int width = 60, height = 40;
        std::string camera = "Fake Cam";
        // What the platform RAW engine decodes, and whether the file carries a thumbnail.
        bool platformHalf = false, platformFull = false, thumbnail = false;
        bool redOverBlue = false;              // the rasters show redOverBlueRaster, not grey
        std::vector<std::uint8_t> previewJPEG{};  // the embedded preview the file carries
        // The platform engine's full-size picture: a colour ramp instead of grey.
        bool platformColour = false;
    };
    std::map<std::string, File> files;

    std::vector<std::uint8_t> extractPreview(const std::string& path) override {
        note("preview " + path);
        const auto it = files.find(path);
        return it == files.end() ? std::vector<std::uint8_t>{} : it->second.previewJPEG;
    }
    DecodedRaster decodeRaw(const std::string& path, bool halfSize) override {
        note((halfSize ? "half " : "full ") + path);
        if (halfSize) waitIfHeld(path);
        const auto it = files.find(path);
        if (it == files.end() || !(halfSize ? it->second.half : it->second.full)) return {};
        const int w = halfSize ? it->second.width / 2 : it->second.width;
        const int h = halfSize ? it->second.height / 2 : it->second.height;
        return {it->second.redOverBlue ? redOverBlueRaster(w, h) : greyRaster(w, h), w, h, it->second.camera};
    }
    DecodedRaster decodeWithPlatformRawEngine(const std::string& path, double scale, bool denoise) override {
        const bool halfSize = scale < 1;
        note((halfSize ? "platform half " : "platform full ") + path + (denoise ? " denoised" : ""));
        if (halfSize) waitIfHeld(path);
        const auto it = files.find(path);
        if (it == files.end() || !(halfSize ? it->second.platformHalf : it->second.platformFull)) return {};
        const int w = halfSize ? it->second.width / 2 : it->second.width;
        const int h = halfSize ? it->second.height / 2 : it->second.height;
        if (!halfSize && it->second.platformColour) return {colourRamp(w, h), w, h, it->second.camera};
        return {greyRaster(w, h), w, h, it->second.camera};
    }
    TextureRef embeddedThumbnail(const std::string& path) override {
        note("thumbnail " + path);
        const auto it = files.find(path);
        if (it == files.end() || !it->second.thumbnail) return nullptr;
        return greyRaster(it->second.width / 4, it->second.height / 4);
    }
    DecodedRaster decodeImageFile(const std::string& path) override {
        note("image " + path);
        const auto it = files.find(path);
        if (it == files.end() || !it->second.imageFile) return {};
        return {greyRaster(it->second.width, it->second.height), it->second.width, it->second.height, ""};
    }

    void hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_ = path;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    // Waits until the held decode has started.
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return holding_; });
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void note(const std::string& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    void waitIfHeld(const std::string& path) {
        std::unique_lock lock(mutex_);
        if (held_ != path) return;
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return held_ != path; });
        holding_ = false;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string held_;
    bool holding_ = false;
    std::vector<std::string> calls_;
};

}  // namespace vt::test
