// SPDX-License-Identifier: GPL-3.0-or-later
// A level source, an input view and bindings of the viewer's own, for driving the full-screen
// coordinator without the cache or a display.
#pragma once

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/Picture.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "Viewer/Fullscreen/MetalFullscreenView.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vt::test {

// A picture of one colour.
inline platform::Picture solidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                      std::uint8_t a = 255) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgba8());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + x * 4;
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

inline TextureRef solidTexture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto texture = CPUTexture::make(width, height, PixelFormat::rgba8);
    for (int i = 0; i < width * height; ++i) {
        std::uint8_t* p = texture->data() + i * 4;
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
    return texture;
}

// Levels by image and size: in the RAM tier, on disk (answered at once), or generated on
// demand (answered when the test says so). Everything else cannot be had.
class FakeLevelSource : public FullscreenLevelSource {
public:
    std::map<std::pair<URL, Resolution>, TextureRef> ram;
    std::map<std::pair<URL, Resolution>, platform::Picture> disk;

    void setPriorityImage(const URL& image) override { note("priority " + image.filename().string()); }
    void startSidecarMonitoring(const URL& image) override { note("monitor " + image.filename().string()); }
    void markVisible(const URL& image) override { note("visible " + image.filename().string()); }
    TextureRef ramTexture(const URL& image, Resolution level) override {
        const auto found = ram.find({image, level});
        return found == ram.end() ? nullptr : found->second;
    }
    void requestLevelImage(const URL& image, Resolution level, PictureCallback callback) override {
        note("request " + image.filename().string() + " " + std::to_string(pixelSize(level)));
        if (generate.count({image, level})) {
            std::lock_guard guard(lock_);
            pending_.push_back({{image, level}, std::move(callback)});
            return;
        }
        const auto found = disk.find({image, level});
        callback(found == disk.end() ? std::nullopt : std::optional<platform::Picture>(found->second));
    }

    // Levels that are generated: requests wait until finishGeneration.
    std::set<std::pair<URL, Resolution>> generate;
    // Answers the waiting requests for the level (on this thread) with the picture or none.
    void finishGeneration(const URL& image, Resolution level, std::optional<platform::Picture> picture) {
        std::vector<PictureCallback> waiting;
        {
            std::lock_guard guard(lock_);
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->first == std::pair{image, level}) {
                    waiting.push_back(std::move(it->second));
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& callback : waiting) callback(picture);
    }

    std::vector<std::string> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    void note(std::string call) {
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
    std::vector<std::pair<std::pair<URL, Resolution>, PictureCallback>> pending_;
};

class FakeInputView : public FullscreenInputView {
public:
    platform::Size size{1000, 800};
    bool keyWindow = true;
    std::vector<bool> zoomModes;
    platform::Size viewSize() const override { return size; }
    bool isInKeyWindow() const override { return keyWindow; }
    void applyZoomMode(bool on) override { zoomModes.push_back(on); }
};

// The parent's state for one viewer, with the bindings onto it.
struct ViewerParent {
    bool isZoomed = false;
    double zoomScale = 1.0;
    std::string currentResolution;
    std::vector<LogEntry> logMessages;
    std::optional<Date> navigationStartTime;
    // Every text the viewer showed, in order, and when (process clock).
    std::vector<std::string> resolutions;
    std::vector<std::chrono::steady_clock::time_point> resolutionTimes;

    MetalFullscreenView view(const std::filesystem::path& image) {
        MetalFullscreenView v;
        v.imageURL = image;
        v.isZoomed = ViewerBinding<bool>::to(isZoomed);
        v.zoomScale = ViewerBinding<double>::to(zoomScale);
        v.currentResolution = {[this] { return currentResolution; },
                               [this](std::string text) {
                                   currentResolution = text;
                                   resolutions.push_back(std::move(text));
                                   resolutionTimes.push_back(platform::Clock::current().uptime());
                               }};
        v.logMessages = ViewerBinding<std::vector<LogEntry>>::to(logMessages);
        v.navigationStartTime = ViewerBinding<std::optional<Date>>::to(navigationStartTime);
        return v;
    }
};

// Rotation requests the renderer made, answered by the test.
struct RecordedRotations {
    struct Request {
        std::filesystem::path image;
        std::int64_t quarterTurns = 0;
        std::shared_ptr<SidecarUndoTransaction> transaction;
        MetalFullscreenRenderer::RotationCompletion completion;
    };
    std::vector<Request> requests;
    MetalFullscreenRenderer::RotationWriter writer() {
        return [this](const std::filesystem::path& image, std::int64_t turns,
                      std::shared_ptr<SidecarUndoTransaction> transaction,
                      MetalFullscreenRenderer::RotationCompletion completion) {
            requests.push_back({image, turns, std::move(transaction), std::move(completion)});
        };
    }
};

// A coordinator on fakes, under a manual clock: its own notification centre, hover-preview
// centre, level source, input view and recorded rotations.
class ViewerFixture : public testing::Test {
protected:
    void TearDown() override {
        coordinator.reset();
        platform::MainQueue::drain();
    }

    FullscreenViewerServices services() {
        FullscreenViewerServices s;
        s.notificationCenter = &center;
        s.levels = levels;
        s.hoverPreviewCenter = hoverCenter;
        s.rotationWriter = rotations.writer();
        s.ratingService = ratingService;
        return s;
    }
    // Makes the coordinator for the image and its input view, and runs the main queue.
    MetalFullscreenView::Coordinator& open(const std::filesystem::path& image) {
        coordinator = parent.view(image).makeCoordinator(services());
        coordinator->setInputView(&inputView);
        platform::MainQueue::drain();
        return *coordinator;
    }
    void show(const std::filesystem::path& image) {
        parent.view(image).updateNSView(*coordinator);
        platform::MainQueue::drain();
    }
    MetalFullscreenRenderer& renderer() { return *coordinator->renderer(); }

    ManualClockScope clock;
    platform::NotificationCenter center;
    std::shared_ptr<PresetHoverPreviewCenter> hoverCenter = PresetHoverPreviewCenter::make();
    std::shared_ptr<FakeLevelSource> levels = std::make_shared<FakeLevelSource>();
    FakeInputView inputView;
    RecordedRotations rotations;
    // Unset: the shared rating service.
    XMPRatingService* ratingService = nullptr;
    ViewerParent parent;
    std::shared_ptr<MetalFullscreenView::Coordinator> coordinator;
};

}  // namespace vt::test
