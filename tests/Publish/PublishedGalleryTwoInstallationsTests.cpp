// SPDX-License-Identifier: GPL-3.0-or-later
// Two installations of the program on one cloud account, each a process with its own data
// and config folders: a gallery published on one is listed by the other, and leaves the
// other's list when the first forgets it.
#include "../Cloud/ChildProcess.h"
#include "../Cloud/ServerAccount.h"
#include "Platform/Foundation/JSON.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using cloud::test::ChildProcess;

// One driver process with folders of its own and the given cloud settings.
class Installation {
public:
    Installation(const fs::path& root, const std::string& name, const std::string& settings) {
        const fs::path home = root / name;
        test::writeFile(home / "config" / "Plumbrook" / "cloud.json", settings);
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{VT_PUBLISH_TEST_DRIVER},
                                                  std::map<std::string, std::string>{{"HOME", home.string()},
                                                                                     {"XDG_DATA_HOME", (home / "data").string()},
                                                                                     {"XDG_CONFIG_HOME", (home / "config").string()},
                                                                                     {"XDG_CACHE_HOME", (home / "cache").string()}});
        EXPECT_TRUE(process_->started());
        listFile_ = home / "data" / "Plumbrook" / "published-galleries.json";
    }
    ~Installation() {
        process_->writeLine("");
        process_->kill9();
        process_->wait();
    }

    // The answer to one command; the log lines written meanwhile go to `logs`.
    std::string ask(const std::string& command) {
        logs.clear();
        process_->writeLine(command);
        for (std::string line = process_->readLine(); !line.empty(); line = process_->readLine()) {
            if (line.rfind("= ", 0) == 0) return line.substr(2);
            if (line == "=") return "";
            logs.push_back(line);
        }
        ADD_FAILURE() << "the driver ended during \"" << command << "\"";
        return "<ended>";
    }
    bool logged(const std::string& text) const {
        return std::any_of(logs.begin(), logs.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    const fs::path& listFile() const { return listFile_; }

    std::vector<std::string> logs;

private:
    std::unique_ptr<ChildProcess> process_;
    fs::path listFile_;
};

// `settings`: both installations' cloud.json.
void publishForgetAndSeeItOnTheOther(const fs::path& root, const std::string& settings) {
    Installation a(root, "A", settings);
    Installation b(root, "B", settings);
    ASSERT_EQ(a.ask("start"), "started");
    EXPECT_EQ(a.ask("publish G1 Holiday in Rome"), "published");
    EXPECT_TRUE(a.logged("\U0001F535 galleries: library zone made, \u201CHoliday in Rome\u201D synced"));
    const std::string deviceA = a.ask("device");
    EXPECT_EQ(deviceA.size(), 36u);
    EXPECT_EQ(a.ask("records"), "gallery-G1:" + deviceA);

    // B reads it at its start and is another device.
    ASSERT_EQ(b.ask("start"), "started");
    EXPECT_TRUE(b.logged("\U0001F535 galleries: 1 publication(s) read from the cloud store at start-up"));
    EXPECT_EQ(b.ask("list"), "G1");
    EXPECT_NE(b.ask("device"), deviceA);
    // B's sync engine brings the record again: merged, never sent back.
    EXPECT_EQ(b.ask("fetch"), "fetched");
    EXPECT_EQ(b.ask("list"), "G1");
    EXPECT_EQ(a.ask("records"), "gallery-G1:" + deviceA);

    // A forgets it: the record goes, and with it B's entry.
    EXPECT_EQ(a.ask("forget G1"), "forgotten");
    EXPECT_TRUE(a.logged("\U0001F535 galleries: unpublication passed on (gallery-G1) \u2014 reason: tolta solo dall'elenco"));
    EXPECT_EQ(a.ask("records"), "");
    EXPECT_EQ(b.ask("fetch"), "fetched");
    EXPECT_TRUE(b.logged("\U0001F535 galleries: 1 unpublication(s) from another device"));
    EXPECT_EQ(b.ask("list"), "");
    EXPECT_EQ(test::readFile(b.listFile()), "[]");
}

TEST(PublishedGalleryTwoInstallations, OnOneEmbeddedAccountFolder) {
    test::TempDir root;
    Value::Map settings{{"backend", "embedded"}, {"accountFolder", (root.path() / "account").string()}, {"user", "photographer"}};
    publishForgetAndSeeItOnTheOther(root.path(), platform::toJSON(settings));
}

// Run by CTest as publish_tests.PostgreSQL, on the cloud tests' throw-away cluster. Each
// installation is a device of the photographer's, enrolled as the program enrols one.
TEST(PublishedGalleryTwoInstallations, ThroughAStoreServerOnPostgreSQL) {
    test::TempDir root;
    test::ServerAccountWithPostgres account;
    ASSERT_TRUE(account.ready());
    for (const char* installation : {"A", "B"}) account.enrolDevice(root.path() / installation, "photographer");
    publishForgetAndSeeItOnTheOther(root.path(), account.settings());
}

}  // namespace
}  // namespace vt
