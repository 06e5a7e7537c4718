// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageTestSupport.h"
#include "Platform/Image/ImageDestination.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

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

// A cell the user waits for is encoded at the priority of the thread that asked for it: on a
// busy machine a thread that lowered its own priority gets almost no processor time.
TEST(HeicEncoder, AThumbnailRunsOnNoThreadOfLowerPriority) {
    const int callerNice = ::getpriority(PRIO_PROCESS, 0);
    const Picture picture = test::makeTestPicture(512, 384);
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
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(ImageDestination::encode(picture, ImageFormat::heic));
    encoding = false;
    watcher.join();
    EXPECT_EQ(lowered.load(), 0);
}

}  // namespace
}  // namespace vt::platform
