// SPDX-License-Identifier: GPL-3.0-or-later
// Two users as two processes on one cloud: Anna shares folders of her library, Bruno opens
// the links and keeps local copies that follow her deletions, her unsharing and his leaving,
// and whose edits and histories go back into her records.
#include "ServerAccount.h"
#include "SharedFolderUserProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// The "key=value" words of an answer.
SharedFolderUser::Fields fieldsOf(const std::string& answer) {
    // Words without "=" are skipped, so an answer such as "none" gives an empty map and a later
    // lookup with [] reads as an empty string, which fails the comparison instead of the process.
    SharedFolderUser::Fields fields;
    std::istringstream in(answer);
    // The split is at the first "=": "versions=2 tag=7" gives versions → "2" and tag → "7", and a
    // further "=" would stay in the value.
    for (std::string word; in >> word;)
        if (auto eq = word.find('='); eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    return fields;
}

// GoogleTest builds a new fixture for each test, so each starts with new home folders, a new
// Account object and two new processes. The members come from a base that depends on Account,
// which is why the tests must reach them through "this->".
template <class Account>
class TwoUserMembershipTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown still runs, then with both
        // user pointers null.
        if (!account.ready()) GTEST_SKIP();
        anna = startUser(account, root.path() / "anna", "anna", "Anna Rossi");
        bruno = startUser(account, root.path() / "bruno", "bruno", "Bruno Verdi");
        for (SharedFolderUser* user : {anna.get(), bruno.get()}) {
            // Both users open the account before anything is shared, because `share` looks Bruno
            // up by his e-mail address. An empty answer means that the process ended before it
            // sent its "done" line.
            const std::string me = user->ask("hello");
            ASSERT_FALSE(me.empty() || me.rfind("failed", 0) == 0) << me;
        }
    }
    void TearDown() override {
        // The destructor sends "quit" and waits for the process to end, so neither user still
        // works in its home when the account and the root folder are removed.
        bruno.reset();
        anna.reset();
    }

    // A folder of Anna's with its photos, shared with Bruno → folder ID, then asset IDs.
    std::vector<std::string> sharedFolder(const std::string& displayPath, int photos, const std::string& permission) {
        // The answer is the folder ID followed by the asset IDs in photo order, so ids[1] is
        // IMG_0.CR3 and ids[2] is IMG_1.CR3. The path needs its leading slash, which the driver
        // cuts off, and must hold no space, as the driver reads it as one word.
        auto ids = anna->askWords("folder " + displayPath + " " + std::to_string(photos));
        // A fatal ASSERT needs a function that returns void, so this helper notes a failure and
        // goes on.
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(photos + 1));
        // A second call replaces `link`, so accept a link before sharing the next folder, or copy
        // it. The driver gives write permission for the word "readwrite" and read-only permission
        // for other words.
        link = anna->ask("share " + ids.front() + " " + permission + " bruno@example.com");
        EXPECT_EQ(link.rfind("failed", 0), std::string::npos) << link;
        return ids;
    }

    // Members are destroyed in reverse order, so declaring the root first lets it outlive the
    // account and both processes, whose homes lie in it.
    TempDir root;
    Account account;
    std::unique_ptr<SharedFolderUser> anna;
    std::unique_ptr<SharedFolderUser> bruno;
    std::string link;
};

using Accounts = ::testing::Types<EmbeddedAccount, ServerAccountWithEmbedded, ServerAccountWithPostgres>;
// AccountNames puts the kind of account into the test names, as in
// TwoUserMembershipTests/Embedded.
TYPED_TEST_SUITE(TwoUserMembershipTests, Accounts, AccountNames);

TYPED_TEST(TwoUserMembershipTests, AcceptedLinkFillsTheCopyOnceAndTheListingLearnsTheShare) {
    const auto ids = this->sharedFolder("/Trip", 2, "readonly");
    // A shared folder lives in a zone of its own, named after the folder's ID.
    const std::string zone = "shared-" + ids[0];

    std::string answer;
    // The driver answers `accept` after the zone's folders are in the catalogue and the previews
    // are adopted, so the checks below need no sync-once first.
    const auto accepted = this->bruno->run("accept " + this->link, &answer);
    EXPECT_EQ(answer, "ok " + zone);
    // This counts re-reads of the zone for whatever reason and the next check those made for the
    // invitation. One of each shows that the listing did not start a second one.
    EXPECT_EQ(countContaining(accepted, "reading " + zone + " again from the start"), 1u) << ::testing::PrintToString(accepted);
    EXPECT_EQ(countContaining(accepted, "reading " + zone + " again from the start — invitation just accepted"), 1u);
    EXPECT_EQ(countContaining(accepted, zone + " is shared by Anna Rossi"), 1u);
    EXPECT_EQ(countContaining(accepted, "— from the server 1 folders, 2 photos (2 with a thumbnail)"), 1u);

    // Looking up a missing ID with [] adds an empty entry to these maps, so their sizes are
    // checked before the lookups.
    auto catalogue = this->bruno->catalogue();
    ASSERT_EQ(catalogue.folders.size(), 1u);
    EXPECT_EQ(catalogue.folders[ids[0]]["zone"], zone);
    EXPECT_EQ(catalogue.folders[ids[0]]["owner"], "Anna");  // the dump splits at spaces
    ASSERT_EQ(catalogue.assets.size(), 2u);
    // "exists" is the driver's look at the disk: the preview file itself is there, not just its
    // catalogue entry.
    for (const auto& id : {ids[1], ids[2]}) EXPECT_EQ(catalogue.assets[id]["exists"], "yes") << id;

    // The next listing sets what the folders made by the re-read did not have yet.
    const auto synced = this->bruno->run("sync-once");
    // It is the same process that accepted the link, so this still belongs to the run in which the
    // zone was read.
    EXPECT_EQ(countContaining(synced, "reading "), 0u) << "a zone is re-read once per run";
    EXPECT_EQ(countContaining(synced, "“Trip” — from Anna Rossi — permission READ ONLY"), 0u)
        << "owner and permission were already known: nothing changed";
    catalogue = this->bruno->catalogue();
    EXPECT_EQ(catalogue.folders[ids[0]]["canEdit"], "no");
    EXPECT_EQ(catalogue.folders[ids[0]]["known"], "yes");
    EXPECT_EQ(catalogue.folders[ids[0]]["share"], "cloudkit.zoneshare");

    // An edit of the copy is refused here, and a write past the service by the back end itself.
    const std::string record = this->anna->ask("dump-record " + ids[1]);
    // The edit's date, 2031, is later than the 2030 text in Anna's record, so it is refused for
    // the permission and not for its age.
    const auto refused = this->bruno->run("edit-sidecar " + ids[1] + " 2031-01-01T10:00:00Z Red +0.50 4");
    EXPECT_EQ(countContaining(refused, "🤝 Shared: “IMG_0.CR3” changed but the share is READ ONLY"), 1u)
        << ::testing::PrintToString(refused);
    EXPECT_EQ(countContaining(this->bruno->run("events"), "event refused file=IMG_0.CR3 folder=Trip"), 1u);
    // `force-write` fetches the record and saves it straight through the shared database. The
    // number is the code of the refused save; a record that could not be fetched would answer
    // "error fetch".
    EXPECT_EQ(this->bruno->ask("force-write " + ids[1]), "error 10");
    // The dump ends with the record's change tag, so equal answers also rule out a save that wrote
    // the same values again.
    EXPECT_EQ(this->anna->ask("dump-record " + ids[1]), record);
}

TYPED_TEST(TwoUserMembershipTests, AnOwnersLaterEditReachesTheAcceptedCopy) {
    const auto trip = this->sharedFolder("/Trip", 1, "readonly");
    const std::string& photo = trip[1];
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + trip[0]);
    // The driver keeps a change token per zone from this call, so the next sync-once fetches just
    // what came after it, here Anna's edit.
    this->bruno->ask("sync-once");
    const fs::path sidecar = fs::path(this->bruno->catalogue().assets[photo]["preview"]).replace_extension(".xmp");

    // Dated before the text the copy holds (2030): a copy Bruno left alone follows Anna whatever
    // the date.
    ASSERT_EQ(this->anna->ask("owner-edit " + photo + " 2029-06-01T10:00:00Z 4 +1.25"), "ok");
    // sync-once settles the service's work queue before it answers, so the sidecar can be read
    // right after it.
    const auto fetched = this->bruno->run("sync-once");
    std::ifstream in(sidecar);
    // A sidecar that is missing leaves this text empty, and both searches below then fail.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("xmp:Rating=\"4\""), std::string::npos) << text << ::testing::PrintToString(fetched);
    EXPECT_NE(text.find("crs:Exposure2012=\"+1.25\""), std::string::npos) << text;
}

TYPED_TEST(TwoUserMembershipTests, DeletionsUnsharingAndLeavingRemoveExactlyTheMatchingCopies) {
    const auto trip = this->sharedFolder("/Trip", 2, "readwrite");
    // The driver puts the records of a new folder into the library zone, even below a folder that
    // is already shared. Day1 therefore stays out of Bruno's copy until Trip is shared again.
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
    // For a zone reported as deleted the driver also drops its change token, so a later zone of
    // the same name is read from its start.
    auto gone = this->bruno->run("sync-once");
    EXPECT_EQ(countContaining(gone, "“Trip” is no longer shared with us — local copy removed"), 1u)
        << ::testing::PrintToString(gone);
    EXPECT_TRUE(this->bruno->catalogue().folders.empty());
    // `catalogue` is still the dump taken before the unsharing, and so still knows where the
    // removed copy was.
    const fs::path tripCopy = fs::path(catalogue.folders[trip[0]]["dir"]);
    EXPECT_FALSE(fs::exists(tripCopy));

    // Trip exists already, so it is shared by its old ID instead of through sharedFolder, which
    // would make a new folder. The zone gets the same name as before.
    this->link = this->anna->ask("share " + trip[0] + " readwrite bruno@example.com");
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + trip[0]);
    this->bruno->ask("sync-once");
    catalogue = this->bruno->catalogue();
    ASSERT_EQ(catalogue.folders.size(), 2u);
    EXPECT_EQ(catalogue.folders[trip[0]]["canEdit"], "yes");
    // Two photos of Trip and one of Day1.
    ASSERT_EQ(catalogue.assets.size(), 3u);
    const fs::path first = catalogue.assets[trip[1]]["preview"];
    const fs::path second = catalogue.assets[trip[2]]["preview"];
    const fs::path dayCopy = catalogue.folders[day[0]]["dir"];
    // The paths must exist now, or the later checks that they are gone would pass without a
    // deletion having done anything.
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
    // The injected record name is that of Trip, but its zone is not the one Trip's entry came
    // from. The name alone must not be enough to remove a copy.
    EXPECT_EQ(countContaining(ignored, "ignored — that folder lives in shared-" + trip[0]), 1u)
        << ::testing::PrintToString(ignored);
    EXPECT_TRUE(fs::exists(second));

    // Leaving.
    const auto beach = this->sharedFolder("/Beach", 1, "readonly");
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + beach[0]);
    this->bruno->ask("sync-once");
    const fs::path beachCopy = this->bruno->catalogue().folders[beach[0]]["dir"];
    ASSERT_TRUE(fs::exists(beachCopy));
    std::string left;
    // `leave` removes the copy by itself, and the driver settles before answering, so no sync-once
    // is needed before the checks.
    const auto leaving = this->bruno->run("leave " + beach[0], &left);
    EXPECT_EQ(left, "ok");
    EXPECT_EQ(countContaining(leaving, "left “Beach”"), 1u);
    EXPECT_FALSE(fs::exists(beachCopy));
    catalogue = this->bruno->catalogue();
    EXPECT_EQ(catalogue.folders.count(beach[0]), 0u);
    EXPECT_EQ(catalogue.folders.count(trip[0]), 1u);
    EXPECT_TRUE(fs::exists(second));
    // The ID is still well formed, so the answer is the text of the service's error, whose wording
    // is left open here.
    EXPECT_NE(this->bruno->ask("leave " + beach[0]), "ok") << "a folder left is no longer shared";
}

TYPED_TEST(TwoUserMembershipTests, ACopyMadeOnAcceptingGoesWhenTheShareEndsBeforeTheFirstChangeFetch) {
    // Accepting fills the copy by reading the zone itself; the change fetch that follows starts
    // with no token, so it alone can tell that the zone has gone meanwhile.
    const auto trip = this->sharedFolder("/Trip", 1, "readonly");
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + trip[0]);
    // Do not add a sync-once between accepting and unsharing: it would leave the driver with a
    // token, and the case under test would be gone.
    const fs::path copy = this->bruno->catalogue().folders[trip[0]]["dir"];
    ASSERT_TRUE(fs::exists(copy));

    ASSERT_EQ(this->anna->ask("unshare " + trip[0]), "ok");
    const auto gone = this->bruno->run("sync-once");
    EXPECT_EQ(countContaining(gone, "“Trip” is no longer shared with us — local copy removed"), 1u)
        << ::testing::PrintToString(gone);
    EXPECT_TRUE(this->bruno->catalogue().folders.empty());
    EXPECT_FALSE(fs::exists(copy));
}

TYPED_TEST(TwoUserMembershipTests, TamperedEntriesRemoveNothingOutsideTheCopies) {
    const auto trip = this->sharedFolder("/Trip", 1, "readwrite");
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + trip[0]);
    const auto beach = this->sharedFolder("/Beach", 1, "readwrite");
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + beach[0]);
    auto catalogue = this->bruno->catalogue();
    ASSERT_EQ(catalogue.folders.size(), 2u);
    // The folder that holds the copies is noted before the tampering, since a later dump would
    // build Trip's path from the changed name.
    const fs::path shared = fs::path(catalogue.folders[trip[0]]["dir"]).parent_path();

    // A directory name that climbs out of "Shared".
    ASSERT_EQ(this->bruno->ask("tamper " + trip[0] + " .."), "ok");
    // Trip's folder record and its one photo make the 2.
    ASSERT_EQ(this->anna->ask("delete-folder " + trip[0]), "ok 2");
    const auto climbed = this->bruno->run("sync-once");
    // The photo and the folder may each be refused with a line of its own, so at least one is
    // asked for.
    EXPECT_GE(countContaining(climbed, "not removing"), 1u) << ::testing::PrintToString(climbed);
    // With ".." as its name, the copy's path leads to the folder above this one. Removing that
    // path as it stands would take the catalogue file along.
    EXPECT_TRUE(fs::exists(shared / "index.json"));
    EXPECT_EQ(this->bruno->catalogue().folders.count(trip[0]), 0u) << "the entry goes, its files stay";

    // A copy that was replaced by a link to a folder elsewhere.
    const fs::path victim = this->root.path() / "victim";
    fs::create_directories(victim);
    const fs::path beachCopy = catalogue.folders[beach[0]]["dir"];
    // The file in the victim folder gets the preview's own name, so a deletion that followed the
    // link would hit exactly this file.
    const std::string previewName = fs::path(catalogue.assets[beach[1]]["preview"]).filename();
    std::ofstream(victim / previewName) << "not a preview";
    // The real copy has to go first, because a symbolic link cannot be created at a path that is
    // taken.
    fs::remove_all(beachCopy);
    fs::create_directory_symlink(victim, beachCopy);

    ASSERT_EQ(this->anna->ask("delete-photo " + beach[1]), "ok 1");
    const auto linked = this->bruno->run("sync-once");
    EXPECT_GE(countContaining(linked, "goes through a symbolic link"), 1u) << ::testing::PrintToString(linked);
    EXPECT_TRUE(fs::exists(victim / previewName));

    ASSERT_EQ(this->anna->ask("unshare " + beach[0]), "ok");
    // The photo's deletion tried the path of a file through the link; this tries the removal of
    // the whole copy, where the link itself is the folder to remove.
    const auto unshared = this->bruno->run("sync-once");
    EXPECT_EQ(countContaining(unshared, "“Beach” is no longer shared with us"), 1u);
    EXPECT_TRUE(fs::exists(victim / previewName));
    // is_symlink looks at the link itself, whereas exists would follow it to the victim folder.
    EXPECT_TRUE(fs::is_symlink(beachCopy)) << "a link where a copy was is left for the user";
    EXPECT_TRUE(this->bruno->catalogue().folders.empty());
}

TYPED_TEST(TwoUserMembershipTests, EditsAndHistoriesGoBackUnlessTheOwnersTextIsNewer) {
    const auto trip = this->sharedFolder("/Trip", 1, "readwrite");
    const std::string& photo = trip[1];
    // The log lines name a photo by the first eight characters of its ID.
    const std::string shortID = photo.substr(0, 8);
    ASSERT_EQ(this->bruno->ask("accept " + this->link), "ok shared-" + trip[0]);
    this->bruno->ask("sync-once");
    // Compared below with the writer in Anna's record, to show that the text there came from
    // Bruno's device.
    const std::string device = this->bruno->ask("device");
    ASSERT_NE(device, "none");

    // Ratings as the user's tool writes them; Anna's text dates from 2030.
    struct Edit {
        std::string rating;
        std::string expected;
        std::string date;
    };
    // A rating is brought into the range 0 to 5 and spaces around it are ignored: "-1" becomes 0,
    // "7" becomes 5 and " 3 " becomes 3. The dates rise by a minute, so each edit is newer than
    // the one pushed before it.
    const std::vector<Edit> edits = {
        {"-1", "0", "2031-01-01T10:01:00Z"}, {"7", "5", "2031-01-01T10:02:00Z"}, {" 3 ", "3", "2031-01-01T10:03:00Z"}};
    for (const Edit& edit : edits) {
        SCOPED_TRACE("rating \"" + edit.rating + "\"");
        // The rating comes last because the driver takes the rest of the line for it and cuts one
        // separating space, so " 3 " arrives with its own spaces.
        const auto pushed = this->bruno->run("edit-sidecar " + photo + " " + edit.date + " Red +0.50 " + edit.rating);
        EXPECT_EQ(countContaining(pushed, "🤝 Shared: XMP edit of " + shortID + " sent to the owner"), 1u)
            << ::testing::PrintToString(pushed);
        auto record = fieldsOf(this->anna->ask("dump-record " + photo));
        EXPECT_EQ(record["rating"], edit.expected);
        EXPECT_EQ(record["label"], "Red");
        EXPECT_EQ(record["modifiedAt"], edit.date);
        EXPECT_EQ(record["writer"], device);
    }

    // Anna saves a newer text first: Bruno's older one yields.
    ASSERT_EQ(this->anna->ask("owner-edit " + photo + " 2032-01-01T10:00:00Z 5 +1.00"), "ok");
    const auto before = this->anna->ask("dump-record " + photo);
    // The three pushes that went through left no version behind, so the one counted below comes
    // from the conflict.
    ASSERT_EQ(this->bruno->ask("history-count " + photo), "0");
    // June 2031 is after Bruno's own last edit but before Anna's of 2032, so it is her date that
    // decides. The "-" stands for an empty label.
    const auto yielded = this->bruno->run("edit-sidecar " + photo + " 2031-06-01T10:00:00Z - +2.00 2");
    EXPECT_EQ(countContaining(yielded, "🤝 Shared: " + shortID + " — the owner's version is newer"), 1u)
        << ::testing::PrintToString(yielded);
    EXPECT_EQ(this->anna->ask("dump-record " + photo), before) << "Anna's record is left as she saved it";
    // A conflict copy lies beside the preview and is named after its stem, as in
    // "<stem>.xmp.conflict-…". The directory is counted through, since the rest of that name is
    // not known here.
    const fs::path preview = this->bruno->catalogue().assets[photo]["preview"];
    std::size_t conflictCopies = 0;
    for (const auto& item : fs::directory_iterator(preview.parent_path()))
        if (item.path().filename().string().rfind(preview.stem().string() + ".xmp.conflict-", 0) == 0) ++conflictCopies;
    EXPECT_EQ(conflictCopies, 1u);
    // This local is the count as text and hides nothing the test needs: the process is still
    // this->bruno. It is used again in the expected log line and in the sum below.
    const std::string bruno = this->bruno->ask("history-count " + photo);
    EXPECT_EQ(bruno, "1") << "the develop settings differed: Bruno's go into the photo's history";
    EXPECT_EQ(countContaining(this->bruno->run("events"), "event superseded file=IMG_0.CR3 folder=Trip"), 1u);

    // Anna's history record ends with both users' versions; a push with nothing new saves nothing.
    ASSERT_EQ(this->anna->ask("owner-history " + photo + " 2030-06-01T08:00:00Z"), "ok");
    const auto merged = this->bruno->run("push-history " + photo);
    EXPECT_EQ(countContaining(merged, "🤝 Shared: history of " + shortID + " sent to the owner (" + bruno + " versions)"),
              1u)
        << ::testing::PrintToString(merged);
    const auto history = this->anna->ask("dump-history " + photo);
    // Bruno's one version and Anna's one make 2, so the push merged into her record and did not
    // replace it.
    EXPECT_EQ(fieldsOf(history)["versions"], std::to_string(std::stoi(bruno) + 1));
    const auto again = this->bruno->run("push-history " + photo);
    // The search text stops before "sent", so another line about this photo's history would be
    // counted as well.
    EXPECT_EQ(countContaining(again, "history of " + shortID), 0u) << ::testing::PrintToString(again);
    EXPECT_EQ(this->anna->ask("dump-history " + photo), history) << "the same change tag: nothing saved";
}

}  // namespace
}  // namespace vt::test
