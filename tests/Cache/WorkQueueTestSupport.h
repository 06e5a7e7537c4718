// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/CacheLife.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Queue/CacheWorkQueue.h"
#include "CacheTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/ImageTestSupport.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Utils/Logging/BufferedLogger.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vt {

struct MultiResolutionCacheTestAccess {
    static void abandonWorkForImage(MultiResolutionCache& cache, const std::filesystem::path& image,
                                    const GenerationError& answer) {
        cache.abandonWorkForImage(image, answer);
    }
    static void abandonQueuedSingleItems(MultiResolutionCache& cache, const GenerationError& answer) {
        cache.queue->abandonQueuedSingleItems(answer);
    }
    static bool claimLevelKey(MultiResolutionCache& cache, const std::string& key) {
        return cache.queue->claimLevelKey(key);
    }
    // False once the cache's end has begun (its destruction or endWork).
    static bool isAlive(const MultiResolutionCache& cache) { return cache.life->isAlive(); }
    static std::vector<LevelCompletion> releaseLevelKey(MultiResolutionCache& cache, const std::string& key) {
        return cache.queue->releaseLevelKey(key);
    }
    // Requests that joined the generation running under the key.
    static std::size_t waiterCount(MultiResolutionCache& cache, const std::string& key) {
        std::lock_guard guard(cache.queue->generatingLock);
        const auto found = cache.queue->extraWaiters.find(key);
        return found == cache.queue->extraWaiters.end() ? 0 : found->second.size();
    }
};

namespace test {

// Holds the fake renders until the test lets them through, so that the test can arrange
// the lists while an item is running. Waiting here is synchronisation, not a delay.
class RenderGate {
public:
    // Called by a render: counts the arrival, then waits for a pass.
    void enter() {
        std::unique_lock guard(lock);
        ++arrived;
        changed.notify_all();
        changed.wait(guard, [&] { return open || passes > 0; });
        if (!open) --passes;
    }
    void waitForArrivals(int count) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return arrived >= count; });
    }
    // Lets one waiting (or the next) render through.
    void pass() {
        std::lock_guard guard(lock);
        ++passes;
        changed.notify_all();
    }
    void openForGood() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int arrived = 0;
    int passes = 0;
    bool open = false;
};

// A cache whose renders are fakes: each is recorded, may be told to fail, may wait at a
// gate, and (unless told otherwise) leaves a valid level behind.
class WorkQueueTest : public ::testing::Test {
protected:
    using path = std::filesystem::path;

    WorkQueueTest() {
        // The renders reach the cache through a plain pointer: a test may release the
        // unique_ptr (which empties it first) while a render runs.
        MultiResolutionCache* target = cache.get();
        // The order tests arrange the lists behind one running item; tests of items side by
        // side raise it.
        cache->maxItemsInFlight = 1;
        cache->levelGenerator = [this, target](const path& image, Resolution level, const XMPTransformState& state)
            -> Result<MultiResolutionCache::GeneratedLevel, GenerationError> {
            if (auto failure = render(image, {level})) return *failure;
            if (writeLevels) makeValid(*target, image, {level}, state);
            return MultiResolutionCache::GeneratedLevel{target->levelURL(image, level, state), false};
        };
        cache->batchGenerator = [this, target](const path& image, const std::vector<Resolution>& levels,
                                               const XMPTransformState& state)
            -> Result<MultiResolutionCache::GeneratedLevels, GenerationError> {
            if (auto failure = render(image, levels)) return *failure;
            if (writeLevels) makeValid(*target, image, levels, state);
            MultiResolutionCache::GeneratedLevels result;
            for (Resolution level : levels) result[level] = {target->levelURL(image, level, state), true};
            return result;
        };
        logStart = logSize();
    }
    ~WorkQueueTest() override {
        if (gate) gate->openForGood();
        if (cache) platform::MainQueue::drain();
        BufferedLogger::shared().flushNow();
    }

    // A source file in the test folder, old enough to be settled.
    path image(const std::string& name) {
        const path file = dir / "Shoot" / name;
        writeFile(file, "image bytes of " + name);
        setModificationDate(file, referenceDate(7e8));
        return file;
    }
    // A real (tiny) JPEG, for tests where the failure memory looks at the file's kind.
    path jpeg(const std::string& name) {
        const path file = dir / "Shoot" / name;
        std::filesystem::create_directories(file.parent_path());
        EXPECT_TRUE(platform::ImageDestination::write(makeTestPicture(32, 24), file, platform::ImageFormat::jpeg).ok());
        setModificationDate(file, referenceDate(7e8));
        return file;
    }
    void makeValid(const path& file, const std::vector<Resolution>& levels, const XMPTransformState& state = {}) {
        makeValid(*cache, file, levels, state);
    }
    static void makeValid(MultiResolutionCache& target, const path& file, const std::vector<Resolution>& levels,
                          const XMPTransformState& state) {
        const auto stamp = target.stampSource(file);
        std::filesystem::create_directories(target.imageFolder(file));
        for (Resolution level : levels) writeFile(target.levelURL(file, level, state), "heic");
        ASSERT_TRUE(target.writeVariantMetadata(file, state, levels, stamp));
    }
    // Errors the next renders of the file return, in turn.
    void failNext(const path& file, std::vector<CacheError> errors) {
        std::lock_guard guard(renderLock);
        for (CacheError error : errors) failures[file.filename().string()].push_back(error);
    }
    std::vector<std::string> renders() {
        std::lock_guard guard(renderLock);
        return renderLog;
    }
    std::size_t renderCount() { return renders().size(); }
    // Renders that began while another render of the same image and level still ran.
    int overlappingRenderCount() {
        std::lock_guard guard(renderLock);
        return overlappingRenders;
    }


    // Runs queued work and the main queue until all is quiet.
    void settle() { platform::MainQueue::drain(); }
    // Until the cache's end has begun on another thread (bounded: 10 s).
    static void waitForTheEnd(const MultiResolutionCache& target) {
        for (int i = 0; i < 10000 && MultiResolutionCacheTestAccess::isAlive(target); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void advance(double seconds) { clock.advance(seconds); }

    // What the buffered log wrote since the test began.
    std::string newLog() {
        BufferedLogger::shared().flushNow();
        const std::string all = readFile(FileLogger::shared().logFileURL());
        return all.size() > logStart ? all.substr(logStart) : std::string();
    }
    std::vector<CacheLogEntry> publishedLog() { return cache->cacheLog.get(); }

    TempDir dir;
    ManualClockScope clock;
    std::unique_ptr<MultiResolutionCache> cache = std::make_unique<MultiResolutionCache>(dir / "Caches");
    std::unique_ptr<RenderGate> gate;  // when set, every render waits at it
    bool writeLevels = true;
    std::function<void()> renderWork;  // what a render does besides writing its levels

private:
    std::optional<GenerationError> render(const path& image, const std::vector<Resolution>& levels) {
        std::string entry = image.filename().string() + "@";
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (i) entry += ",";
            entry += std::to_string(pixelSize(levels[i]));
        }
        std::optional<CacheError> failure;
        std::vector<std::string> levelKeys;
        for (Resolution level : levels) levelKeys.push_back(image.filename().string() + "@" + std::to_string(pixelSize(level)));
        {
            std::lock_guard guard(renderLock);
            renderLog.push_back(entry);
            for (const auto& key : levelKeys) {
                if (rendering.count(key)) ++overlappingRenders;
                rendering.insert(key);
            }
            auto& pending = failures[image.filename().string()];
            if (!pending.empty()) {
                failure = pending.front();
                pending.pop_front();
            }
        }
        if (gate) gate->enter();
        if (renderWork) renderWork();
        {
            std::lock_guard guard(renderLock);
            for (const auto& key : levelKeys) rendering.erase(rendering.find(key));
        }
        if (failure) return GenerationError::cache(*failure);
        return std::nullopt;
    }
    static std::size_t logSize() {
        BufferedLogger::shared().flushNow();
        std::error_code ignored;
        const auto size = std::filesystem::file_size(FileLogger::shared().logFileURL(), ignored);
        return ignored ? 0 : static_cast<std::size_t>(size);
    }

    std::mutex renderLock;
    std::vector<std::string> renderLog;
    std::multiset<std::string> rendering;
    int overlappingRenders = 0;
    std::map<std::string, std::deque<CacheError>> failures;
    std::size_t logStart = 0;
};

// Counts the answers a request gets.
struct Answers {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<LevelResult> results;

    LevelCompletion completion() {
        return [this](const LevelResult& result) {
            std::lock_guard guard(lock);
            results.push_back(result);
            arrived.notify_all();
        };
    }
    // For answers given on the cache's processing queue while the test's gate holds a render,
    // so that settling the main queue cannot be used to wait for them.
    void waitFor(std::size_t count) {
        std::unique_lock guard(lock);
        arrived.wait(guard, [&] { return results.size() >= count; });
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return results.size();
    }
    LevelResult only() {
        std::lock_guard guard(lock);
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? LevelResult(GenerationError::cache(CacheError::cancelled)) : results.front();
    }
};

inline std::optional<CacheError> errorOf(const LevelResult& result) {
    if (result.ok()) return std::nullopt;
    return result.error().cacheError();
}

}  // namespace test
}  // namespace vt
