// SPDX-License-Identifier: GPL-3.0-or-later
// A third user, Carlo, takes part in sharing with Bruno and knows the IDs of Anna's folder and
// photos and of Bruno's own photos. His zones, one named like Anna's and one of its own, carry
// records of those IDs: Bruno's copy of Anna's folder, its push target and his own library
// stay as they were, and Carlo's deletions and the end of his zones take nothing of them.
#include "ServerAccount.h"
#include "SharedFolderUserProcess.h"

#include "Platform/Files/FileUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Every file below the folder with its bytes.
std::map<fs::path, std::string> filesBelow(const fs::path& folder) {
    std::map<fs::path, std::string> out;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out[it->path()] = platform::readFile(it->path()).valueOr("");
    return out;
}

template <class Account>
class LookAlikeZoneTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!account.ready()) GTEST_SKIP();
        anna = startUser(account, root.path() / "anna", "anna", "Anna Rossi");
        bruno = startUser(account, root.path() / "bruno", "bruno", "Bruno Verdi");
        carlo = startUser(account, root.path() / "carlo", "carlo", "Carlo Neri");
        for (SharedFolderUser* user : {anna.get(), bruno.get(), carlo.get()}) {
            const std::string me = user->ask("hello");
            ASSERT_FALSE(me.empty() || me.rfind("failed", 0) == 0) << me;
            if (user == anna.get()) annaID = me;
        }
    }
    void TearDown() override {
        carlo.reset();
        bruno.reset();
        anna.reset();
    }

    TempDir root;
    Account account;
    std::unique_ptr<SharedFolderUser> anna;
    std::unique_ptr<SharedFolderUser> bruno;
    std::unique_ptr<SharedFolderUser> carlo;
    std::string annaID;
};

using Accounts = ::testing::Types<EmbeddedAccount, ServerAccountWithEmbedded, ServerAccountWithPostgres>;
TYPED_TEST_SUITE(LookAlikeZoneTests, Accounts, AccountNames);

TYPED_TEST(LookAlikeZoneTests, AnotherOwnersZoneOfTheSameIDsChangesNothingOfTheCopyOrTheOwnLibrary) {
    // Anna shares a folder with Bruno, read-write; Bruno has a photo of his own.
    const auto trip = this->anna->askWords("folder /Trip 2");
    ASSERT_EQ(trip.size(), 3u);
    const std::string link = this->anna->ask("share " + trip[0] + " readwrite bruno@example.com");
    ASSERT_EQ(this->bruno->ask("accept " + link), "ok shared-" + trip[0]);
    this->bruno->ask("sync-once");
    const auto mine = this->bruno->askWords("folder /Mine 1");
    ASSERT_EQ(mine.size(), 2u);

    auto catalogue = this->bruno->catalogue();
    ASSERT_EQ(catalogue.folders[trip[0]]["zoneOwner"], this->annaID);
    const fs::path copy = catalogue.folders[trip[0]]["dir"];
    const auto before = filesBelow(copy);
    ASSERT_GE(before.size(), 4u) << "two previews and their sidecars";
    const std::string annaHistory = this->bruno->ask("history-count " + trip[1]);
    ASSERT_EQ(this->bruno->ask("history-count " + mine[1]), "0");

    // Carlo's zones: one named like Anna's with her IDs, one of its own with Bruno's photo.
    const std::string lookAlike = this->carlo->ask("look-alike " + trip[0] + " bruno@example.com " + trip[1] + " " + trip[2]);
    ASSERT_EQ(lookAlike.rfind("failed", 0), std::string::npos) << lookAlike;
    const std::string other = this->carlo->ask("look-alike - bruno@example.com " + mine[1]);
    ASSERT_EQ(other.rfind("failed", 0), std::string::npos) << other;
    auto seen = this->bruno->run("accept " + lookAlike);
    for (const std::string& command : {"accept " + other, std::string("sync-once")})
        for (auto& line : this->bruno->run(command)) seen.push_back(std::move(line));
    EXPECT_GE(countContaining(seen, "refused"), 1u) << "the records reached Bruno " << ::testing::PrintToString(seen);

    catalogue = this->bruno->catalogue();
    EXPECT_EQ(catalogue.folders[trip[0]]["zoneOwner"], this->annaID) << "the copy's push target";
    EXPECT_EQ(catalogue.folders[trip[0]]["owner"], "Anna");
    EXPECT_EQ(filesBelow(copy), before) << "previews and sidecars of Anna's photos";
    EXPECT_EQ(this->bruno->ask("history-count " + trip[1]), annaHistory);
    EXPECT_EQ(this->bruno->ask("history-count " + mine[1]), "0") << "Bruno's own photo";

    // Bruno's edit still goes to Anna's record.
    this->bruno->ask("edit-sidecar " + trip[1] + " 2031-01-01T10:00:00Z Red +0.50 4");
    const std::string record = this->anna->ask("dump-record " + trip[1]);
    EXPECT_NE(record.find("rating=4 "), std::string::npos) << record;

    // Carlo deletes a photo of his zone, then the zone: Bruno's copy of Anna's stays whole.
    const auto edited = filesBelow(copy);
    ASSERT_EQ(this->carlo->ask("attacker-delete " + trip[0] + " " + trip[2]), "ok");
    this->bruno->ask("sync-once");
    ASSERT_EQ(this->carlo->ask("attacker-drop " + trip[0]), "ok");
    this->bruno->ask("sync-once");
    catalogue = this->bruno->catalogue();
    ASSERT_EQ(catalogue.folders.count(trip[0]), 1u);
    EXPECT_EQ(catalogue.assets.count(trip[2]), 1u);
    EXPECT_EQ(filesBelow(copy), edited);

    // A note that Anna's zone went, while the server still serves it, removes nothing.
    const auto kept = this->bruno->run("inject-zone-gone shared-" + trip[0] + " " + this->annaID);
    EXPECT_EQ(countContaining(kept, "local copy kept"), 1u) << ::testing::PrintToString(kept);
    EXPECT_EQ(this->bruno->catalogue().folders.count(trip[0]), 1u);
    EXPECT_EQ(filesBelow(copy), edited);

    // Anna's own deletion of the zone, as the server confirms it, still removes the copy.
    ASSERT_EQ(this->anna->ask("unshare " + trip[0]), "ok");
    this->bruno->ask("sync-once");
    EXPECT_EQ(this->bruno->catalogue().folders.count(trip[0]), 0u);
    EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
}  // namespace vt::test
