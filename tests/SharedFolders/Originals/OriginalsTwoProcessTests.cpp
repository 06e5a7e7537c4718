// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// One device process with its own XDG folders and a cloud.json naming the account folder
// and the user.
class DeviceProcess {
public:
    // The child's environment is built before the child starts, and building it also writes
    // cloud.json, so the configuration is on disk when the process looks for it.
    DeviceProcess(const fs::path& home, const fs::path& account, const std::string& user)
        : child({VT_ORIGINALS_TEST_DEVICE}, environment(home, account, user)) {}

    // The command's log lines; the answer in `answer`.
    std::vector<std::string> run(const std::string& command, std::string* answer = nullptr) {
        // One command is in progress at a time: the loop reads until the "done " line, so the next
        // command starts with no output left over from this one.
        child.writeLine(command);
        std::vector<std::string> logs;
        while (true) {
            const std::string line = child.readLine();
            // An empty line is taken as the end of the process. The test is marked failed, the
            // logs so far are returned and `answer` is left as it was, so ask() then gives an
            // empty string.
            if (line.empty()) {
                ADD_FAILURE() << "the device process ended during " << command;
                return logs;
            }
            // "done ok 1 0" gives the answer "ok 1 0". Lines that start with neither "done " nor
            // "log " are skipped.
            if (line.rfind("done ", 0) == 0) {
                if (answer) *answer = line.substr(5);
                return logs;
            }
            if (line.rfind("log ", 0) == 0) logs.push_back(line.substr(4));
        }
    }
    std::string ask(const std::string& command) {
        std::string answer;
        run(command, &answer);
        return answer;
    }
    // Waiting for the process to end matters for the folders: the test declares its TempDir before
    // the devices, so it is removed only after both processes are gone.
    ~DeviceProcess() {
        child.writeLine("quit");
        child.wait();
    }

private:
    static std::map<std::string, std::string> environment(const fs::path& home, const fs::path& account,
                                                          const std::string& user) {
        fs::create_directories(home / "config" / "Plumbrook");
        std::ofstream(home / "config" / "Plumbrook" / "cloud.json")
            << "{\"backend\": \"embedded\", \"accountFolder\": \"" << account.string() << "\", \"user\": \"" << user
            << "\"}";
        // Every path lies under the device's own home, so two devices on one machine share nothing
        // but the account folder.
        return {{"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"TMPDIR", home.string()}};
    }
    cloud::test::ChildProcess child;
};

bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Both processes run as user "me", and no approval command is sent: the request is answered on the
// studio's next delivery. Each step depends on the one before, because a device learns of the
// other's changes only through its own "deliver".
TEST(OriginalsTwoProcessTests, AnotherDeviceOfTheSameAccountGetsTheOriginalAtOnce) {
    TempDir root;
    const fs::path account = root.path() / "account";
    DeviceProcess studio(root.path() / "studio", account, "me");
    DeviceProcess laptop(root.path() / "laptop", account, "me");

    const std::string asset = studio.ask("library VantrelLibrary IMG_1.CR3 the-original-bytes");
    // A UUID as text has 36 characters, 32 hex digits and 4 hyphens. Any other answer is an error
    // text, and the later commands need the ID, so the test stops here.
    ASSERT_EQ(asset.size(), 36u) << asset;
    const std::string preview = laptop.ask("copy " + asset + " IMG_1.CR3");
    // The original is expected beside the preview, under its own name.
    const std::string original = (fs::path(preview).parent_path() / "IMG_1.CR3").string();

    const auto asked = laptop.run("request " + preview);
    EXPECT_TRUE(anyContains(asked, "📥 original: asked for 1 photos")) << ::testing::PrintToString(asked);
    const auto sent = studio.run("deliver 2 VantrelLibrary");
    EXPECT_TRUE(anyContains(sent, "asked for by Laptop — sending it (same account)"));
    EXPECT_EQ(studio.ask("payload VantrelLibrary-proxies " + asset), "yes");

    std::string fetched;
    const auto received = laptop.run("deliver 2 VantrelLibrary", &fetched);
    EXPECT_EQ(fetched, "ok 1 0");
    EXPECT_TRUE(anyContains(received, "📥 original: IMG_1.CR3 saved in")) << ::testing::PrintToString(received);
    EXPECT_EQ(laptop.ask("read " + original), "the-original-bytes");

    // The studio removes the uploaded payload only when a further delivery tells it that the
    // laptop has the original, so this second round is needed before the payload check below.
    const auto cleaned = studio.run("deliver 2 VantrelLibrary");
    EXPECT_TRUE(anyContains(cleaned, "🧹 originals: deleted original of IMG_1.CR3 (delivered)"));
    EXPECT_EQ(studio.ask("payload VantrelLibrary-proxies " + asset), "no");
}

}  // namespace
}  // namespace vt::test
