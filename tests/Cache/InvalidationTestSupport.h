// SPDX-License-Identifier: GPL-3.0-or-later
// A cache in a temporary folder over real small photos, with the notifications and log lines
// that invalidation, rotation and clearing produce.
#pragma once

#include "Cache/Invalidation/DevelopChangeHook.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/OpenEditors/CacheInvalidationHook.h"
#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "CacheTestSupport.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/ImageTestSupport.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Utils/Logging/BufferedLogger.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vt::test {

// The images named in every notification of one name posted while it lives.
class PostedImages {
public:
    explicit PostedImages(const std::string& name)
        : observation_(platform::NotificationCenter::defaultCenter(),
                       platform::NotificationCenter::defaultCenter().addObserver(
                           name, nullptr, [this](const platform::Notification& n) {
                               std::lock_guard guard(lock_);
                               const auto found = n.userInfo.find("imageURL");
                               const std::string* image =
                                   found == n.userInfo.end() ? nullptr : found->second.asString();
                               images_.push_back(image ? *image : std::string("<none>"));
                           })) {}
    std::vector<std::string> images() const {
        std::lock_guard guard(lock_);
        return images_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> images_;
    platform::ScopedObservation observation_;
};

// Every line the buffered log received from the action, but the sidecar reader's chatter.
inline std::vector<std::string> loggedLines(const std::function<void()>& action) {
    std::vector<std::string> lines = test::bufferedLogLines(action);
    std::erase_if(lines, [](const std::string& line) { return line.rfind("📋 XMP found for", 0) == 0; });
    return lines;
}

// The lines of the cache's own areas, each once (other components log around them).
inline std::vector<std::string> linesWithPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> kept;
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0 && std::find(kept.begin(), kept.end(), line) == kept.end()) kept.push_back(line);
    return kept;
}

inline bool containsLine(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// A sidecar packet with the given attributes on its description.
inline std::string sidecarPacket(const std::string& attributes) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\""
           " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" " +
           attributes + "/></rdf:RDF></x:xmpmeta>";
}

inline std::pair<int, int> pictureSize(const std::filesystem::path& file) {
    auto source = platform::ImageSource::open(file);
    if (!source) return {0, 0};
    return {source->properties().pixelWidth, source->properties().pixelHeight};
}

class CacheInvalidationFixture : public ::testing::Test {
protected:
    TempDir dir;
    ManualClockScope clockScope;
    MultiResolutionCache cache{dir / "Caches"};
    std::vector<std::filesystem::path> developNotes;

    void SetUp() override {
        cache.secondLookPause = [](double) {};
        cache.sidecarMetadata = [](const std::filesystem::path& image) { return XMPSidecarManager().metadata(image); };
        resetRawEditorRegistryForTesting();
        XMPSidecarManager::clearCaches();
        DevelopChangeHook::install([this](const std::filesystem::path& image) { developNotes.push_back(image); });
        CacheInvalidationHook::install([this](const std::filesystem::path& image, bool developChange, bool fromMonitor) {
            cache.invalidateCache(image, developChange, fromMonitor);
        });
    }
    void TearDown() override {
        platform::MainQueue::drain();
        CacheInvalidationHook::install({});
        DevelopChangeHook::install({});
        resetRawEditorRegistryForTesting();
        // Lines of this test must not reach another test's capture of the log.
        BufferedLogger::shared().flushNow();
    }

    // A JPEG old enough not to count as still arriving.
    std::filesystem::path photo(const std::string& name, int width = 1200, int height = 800) {
        const std::filesystem::path file = dir / name;
        EXPECT_TRUE(platform::ImageDestination::write(makeTestPicture(width, height), file, platform::ImageFormat::jpeg).ok());
        setModificationDate(file, clockScope.clock().now() - std::chrono::hours(1));
        return file;
    }
    // Levels rendered elsewhere, for files the cache cannot decode itself.
    void adopt(const std::filesystem::path& image, Resolution level) {
        EXPECT_EQ(cache.adoptRenderedLevels(makeTestPicture(600, 400), image, {level}, cache.xmpTransform(image)).size(), 1u);
    }
    void render(const std::filesystem::path& image, const std::vector<Resolution>& levels) {
        const auto generated = cache.generateLevels(image, levels, cache.xmpTransform(image));
        ASSERT_TRUE(generated.ok()) << generated.error().message;
    }
    bool valid(const std::filesystem::path& image, Resolution level) {
        return cache.isCacheValid(image, level, cache.xmpTransform(image));
    }
};

}  // namespace vt::test
