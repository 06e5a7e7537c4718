// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageTestSupport.h"
#include "Platform/Image/ImageDestination.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt::platform {
namespace {

// The nice value of one of this process's threads, or nothing once it has ended.
std::optional<int> threadNice(const std::string& tid) {
    std::ifstream in("/proc/self/task/" + tid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // Nice is the 17th field after the name, which ends at the last ')'.
    std::size_t at = line.rfind(')');
    if (at == std::string::npos) return std::nullopt;
    for (int field = 0; field < 17 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
    if (at == std::string::npos) return std::nullopt;
    return std::stoi(line.substr(at + 1));
}

// A picture is encoded at the priority of the thread that asked for it, whatever its size:
// on a busy machine a thread that lowered its own priority gets almost no processor time, so
// a cell the user waits for, or the large level of a photo on screen, would crawl on it.
TEST(HeicEncoder, APictureOfAnySizeRunsOnNoThreadOfLowerPriority) {
    const int callerNice = ::getpriority(PRIO_PROCESS, 0);
    for (const auto& [width, height] : {std::pair{512, 384}, std::pair{1024, 683}, std::pair{2048, 1365}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Picture picture = test::makeTestPicture(width, height);
        std::atomic<bool> encoding{true};
        std::atomic<int> lowered{0};
        std::thread watcher([&] {
            while (encoding.load()) {
                std::error_code error;
                for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
                    const auto nice = threadNice(task.path().filename().string());
                    if (nice && *nice > callerNice) ++lowered;
                }
            }
        });
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(ImageDestination::encode(picture, ImageFormat::heic));
        encoding = false;
        watcher.join();
        EXPECT_EQ(lowered.load(), 0);
    }
}

std::size_t threadCount() {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// The most threads this process had while `work` ran, counting the one that watched.
template <typename Work>
std::size_t mostThreadsWhile(Work&& work) {
    std::atomic<bool> working{true};
    std::atomic<std::size_t> most{threadCount() + 1};
    std::thread watcher([&] {
        while (working.load()) most = std::max(most.load(), threadCount());
    });
    work();
    working = false;
    watcher.join();
    return most.load();
}

// The cache encodes about one picture per processor at once: large pictures coded side by side
// share one processor's worth of pool threads rather than each starting a pool that wide.
TEST(HeicEncoder, LargePicturesCodedAtOnceShareOnePoolWidth) {
    const int processors = int(std::max(2u, std::thread::hardware_concurrency()));
    const Picture picture = test::makeTestPicture(2048, 1365);
    const std::size_t before = threadCount();
    std::atomic<int> encoded{0};
    const std::size_t most = mostThreadsWhile([&] {
        std::vector<std::thread> callers;
        for (int i = 0; i < processors; ++i)
            callers.emplace_back([&] {
                for (int round = 0; round < 2; ++round)
                    if (ImageDestination::encode(picture, ImageFormat::heic)) ++encoded;
            });
        for (auto& caller : callers) caller.join();
    });
    EXPECT_EQ(encoded.load(), 2 * processors);
    // The watcher, and per caller itself and its encoder's frame thread, beside one pool's width.
    const std::size_t perCaller = 2;
    EXPECT_LE(most, before + 1 + perCaller * std::size_t(processors) + std::size_t(processors))
        << "most threads alive: " << most << ", before: " << before;
}

// The large level of the photo on screen is what the user waits for: it is coded by several
// threads at once, not on one while the others sit idle.
TEST(HeicEncoder, ALargePictureIsCodedBySeveralThreads) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no pool to be had";
    const Picture picture = test::makeTestPicture(2048, 1365);
    const std::size_t before = threadCount();
    const std::size_t most = mostThreadsWhile([&] { EXPECT_TRUE(ImageDestination::encode(picture, ImageFormat::heic)); });
    // Beside the watcher: the encoder's frame thread and at least two of its pool.
    EXPECT_GE(most, before + 1 + 3);
}

}  // namespace
}  // namespace vt::platform
