// SPDX-License-Identifier: GPL-3.0-or-later
// Two users as two processes on one cloud: Anna shares folders of her library, Bruno opens
// the links and keeps local copies that follow her deletions, her unsharing and his leaving.
#include "SharedFolderUserProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

template <class Account>
class TwoUserMembershipTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!account.ready()) GTEST_SKIP();
        anna = std::make_unique<SharedFolderUser>(root.path() / "anna", account.settings("anna", "Anna Rossi"));
        bruno = std::make_unique<SharedFolderUser>(root.path() / "bruno", account.settings("bruno", "Bruno Verdi"));
        for (SharedFolderUser* user : {anna.get(), bruno.get()}) {
            const std::string me = user->ask("hello");
            ASSERT_FALSE(me.empty() || me.rfind("failed", 0) == 0) << me;
        }
    }
    void TearDown() override {
        bruno.reset();
        anna.reset();
    }

    // A folder of Anna's with its photos, shared with Bruno → folder ID, then asset IDs.
    std::vector<std::string> sharedFolder(const std::string& displayPath, int photos, const std::string& permission) {
        auto ids = anna->askWords("folder " + displayPath + " " + std::to_string(photos));
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(photos + 1));
        link = anna->ask("share " + ids.front() + " " + permission + " bruno@example.com");
        EXPECT_EQ(link.rfind("failed", 0), std::string::npos) << link;
        return ids;
    }

    TempDir root;
    Account account;
    std::unique_ptr<SharedFolderUser> anna;
    std::unique_ptr<SharedFolderUser> bruno;
    std::string link;
};

using Accounts = ::testing::Types<EmbeddedAccount, PostgresAccount>;
TYPED_TEST_SUITE(TwoUserMembershipTests, Accounts);

TYPED_TEST(TwoUserMembershipTests, AcceptedLinkFillsTheCopyOnceAndTheListingLearnsTheShare) {
    const auto ids = this->sharedFolder("/Trip", 2, "readonly");
    const std::string zone = "shared-" + ids[0];

    std::string answer;
    const auto accepted = this->bruno->run("accept " + this->link, &answer);
    EXPECT_EQ(answer, "ok " + zone);
    EXPECT_EQ(countContaining(accepted, "rileggo " + zone + " da capo"), 1u) << ::testing::PrintToString(accepted);
    EXPECT_EQ(countContaining(accepted, "rileggo " + zone + " da capo — invito appena accettato"), 1u);
    EXPECT_EQ(countContaining(accepted, zone + " e' condivisa da Anna Rossi"), 1u);
    EXPECT_EQ(countContaining(accepted, "— dal server 1 cartelle, 2 foto (2 con miniatura)"), 1u);

    auto catalogue = this->bruno->catalogue();
    ASSERT_EQ(catalogue.folders.size(), 1u);
    EXPECT_EQ(catalogue.folders[ids[0]]["zone"], zone);
    EXPECT_EQ(catalogue.folders[ids[0]]["owner"], "Anna");  // the dump splits at spaces
    ASSERT_EQ(catalogue.assets.size(), 2u);
    for (const auto& id : {ids[1], ids[2]}) EXPECT_EQ(catalogue.assets[id]["exists"], "yes") << id;

    // The next listing sets what the folders made by the re-read did not have yet.
    const auto synced = this->bruno->run("sync-once");
    EXPECT_EQ(countContaining(synced, "rileggo "), 0u) << "a zone is re-read once per run";
    EXPECT_EQ(countContaining(synced, "“Trip” — da Anna Rossi — permesso SOLA LETTURA"), 0u)
        << "owner and permission were already known: nothing changed";
    catalogue = this->bruno->catalogue();
    EXPECT_EQ(catalogue.folders[ids[0]]["canEdit"], "no");
    EXPECT_EQ(catalogue.folders[ids[0]]["known"], "yes");
    EXPECT_EQ(catalogue.folders[ids[0]]["share"], "cloudkit.zoneshare");

    // A write past the service is refused by the back end itself.
    EXPECT_EQ(this->bruno->ask("force-write " + ids[1]), "error 10");
}

TYPED_TEST(TwoUserMembershipTests, DeletionsUnsharingAndLeavingRemoveExactlyTheMatchingCopies) {
    const auto trip = this->sharedFolder("/Trip", 2, "readwrite");
    const auto day = this->anna->askWords("folder /Trip/Day1 1");
    ASSERT_EQ(day.size(), 2u);
    const std::string tripLink = this->link;
    ASSERT_EQ(this->bruno->ask("accept " + tripLink), "ok shared-" + trip[0]);
    // The subfolder arrives with the change fetch; the listing gives write permission.
    this->bruno->ask("sync-once");
    auto catalogue = this->bruno->catalogue();
    ASSERT_EQ(catalogue.folders.size(), 1u) << "the subfolder's records stayed in the library zone";

    // A subfolder shared along: Anna re-shares after adding it, so its records move too.
    ASSERT_EQ(this->anna->ask("unshare " + trip[0]), "ok");
    auto gone = this->bruno->run("sync-once");
    EXPECT_EQ(countContaining(gone, "“Trip” non e' piu' condivisa con noi — copia locale rimossa"), 1u)
        << ::testing::PrintToString(gone);
    EXPECT_TRUE(this->bruno->catalogue().folders.empty());
    const fs::path tripCopy = fs::path(catalogue.folders[trip[0]]["dir"]);
    EXPECT_FALSE(fs::exists(tripCopy));

    this->link = this->anna->ask("share " + trip[0] + " readwrite bruno@example.com");
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + trip[0]);
    this->bruno->ask("sync-once");
    catalogue = this->bruno->catalogue();
    ASSERT_EQ(catalogue.folders.size(), 2u);
    EXPECT_EQ(catalogue.folders[trip[0]]["canEdit"], "yes");
    ASSERT_EQ(catalogue.assets.size(), 3u);
    const fs::path first = catalogue.assets[trip[1]]["preview"];
    const fs::path second = catalogue.assets[trip[2]]["preview"];
    const fs::path dayCopy = catalogue.folders[day[0]]["dir"];
    ASSERT_TRUE(fs::exists(first) && fs::exists(second) && fs::exists(dayCopy));

    // One photo.
    ASSERT_EQ(this->anna->ask("delete-photo " + trip[1]), "ok 1");
    this->bruno->ask("sync-once");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(this->bruno->catalogue().assets.count(trip[1]), 0u);

    // A subtree: the subfolder and its photo; its parent stays.
    ASSERT_EQ(this->anna->ask("delete-folder " + day[0]), "ok 2");
    this->bruno->ask("sync-once");
    catalogue = this->bruno->catalogue();
    EXPECT_EQ(catalogue.folders.count(day[0]), 0u);
    EXPECT_EQ(catalogue.folders.count(trip[0]), 1u);
    EXPECT_FALSE(fs::exists(dayCopy));
    EXPECT_TRUE(fs::exists(second));

    // A deletion of the folder from another zone leaves the copy.
    const auto ignored =
        this->bruno->run("inject-deletion 2 VantrelLibrary __defaultOwner__ folder-" + trip[0]);
    EXPECT_EQ(countContaining(ignored, "ignorata — quella cartella vive in shared-" + trip[0]), 1u)
        << ::testing::PrintToString(ignored);
    EXPECT_TRUE(fs::exists(second));

    // Leaving.
    const auto beach = this->sharedFolder("/Beach", 1, "readonly");
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + beach[0]);
    this->bruno->ask("sync-once");
    const fs::path beachCopy = this->bruno->catalogue().folders[beach[0]]["dir"];
    ASSERT_TRUE(fs::exists(beachCopy));
    std::string left;
    const auto leaving = this->bruno->run("leave " + beach[0], &left);
    EXPECT_EQ(left, "ok");
    EXPECT_EQ(countContaining(leaving, "uscito da “Beach”"), 1u);
    EXPECT_FALSE(fs::exists(beachCopy));
    catalogue = this->bruno->catalogue();
    EXPECT_EQ(catalogue.folders.count(beach[0]), 0u);
    EXPECT_EQ(catalogue.folders.count(trip[0]), 1u);
    EXPECT_TRUE(fs::exists(second));
    EXPECT_NE(this->bruno->ask("leave " + beach[0]), "ok") << "a folder left is no longer shared";
}

TYPED_TEST(TwoUserMembershipTests, TamperedEntriesRemoveNothingOutsideTheCopies) {
    const auto trip = this->sharedFolder("/Trip", 1, "readwrite");
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + trip[0]);
    const auto beach = this->sharedFolder("/Beach", 1, "readwrite");
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + beach[0]);
    auto catalogue = this->bruno->catalogue();
    ASSERT_EQ(catalogue.folders.size(), 2u);
    const fs::path shared = fs::path(catalogue.folders[trip[0]]["dir"]).parent_path();

    // A directory name that climbs out of "Shared".
    ASSERT_EQ(this->bruno->ask("tamper " + trip[0] + " .."), "ok");
    ASSERT_EQ(this->anna->ask("delete-folder " + trip[0]), "ok 2");
    const auto climbed = this->bruno->run("sync-once");
    EXPECT_GE(countContaining(climbed, "non rimuovo"), 1u) << ::testing::PrintToString(climbed);
    EXPECT_TRUE(fs::exists(shared / "index.json"));
    EXPECT_EQ(this->bruno->catalogue().folders.count(trip[0]), 0u) << "the entry goes, its files stay";

    // A copy that was replaced by a link to a folder elsewhere.
    const fs::path victim = this->root.path() / "victim";
    fs::create_directories(victim);
    const fs::path beachCopy = catalogue.folders[beach[0]]["dir"];
    const std::string previewName = fs::path(catalogue.assets[beach[1]]["preview"]).filename();
    std::ofstream(victim / previewName) << "not a preview";
    fs::remove_all(beachCopy);
    fs::create_directory_symlink(victim, beachCopy);

    ASSERT_EQ(this->anna->ask("delete-photo " + beach[1]), "ok 1");
    const auto linked = this->bruno->run("sync-once");
    EXPECT_GE(countContaining(linked, "passa da un link simbolico"), 1u) << ::testing::PrintToString(linked);
    EXPECT_TRUE(fs::exists(victim / previewName));

    ASSERT_EQ(this->anna->ask("unshare " + beach[0]), "ok");
    const auto unshared = this->bruno->run("sync-once");
    EXPECT_EQ(countContaining(unshared, "“Beach” non e' piu' condivisa con noi"), 1u);
    EXPECT_TRUE(fs::exists(victim / previewName));
    EXPECT_TRUE(fs::is_symlink(beachCopy)) << "a link where a copy was is left for the user";
    EXPECT_TRUE(this->bruno->catalogue().folders.empty());
}

}  // namespace
}  // namespace vt::test
