// SPDX-License-Identifier: GPL-3.0-or-later
// Two computers of one user with the same photos in folders of their own, each syncing with
// the tool: a rating made on one reaches the other's own copy as well as its copy of the
// other computer's folder, on the embedded store and through the store server on either storage.
#include "ServerAccount.h"
#include "SharedFolderUserProcess.h"
#include "ToolMachine.h"

#include <gtest/gtest.h>

#include <memory>

namespace vt::test {
namespace {

const fs::path photo1Fixture = fixturesDir() / "piexif-1.1.3" / "r_sigma.jpg";
const fs::path photo2Fixture = fixturesDir() / "piexif-1.1.3" / "r_canon.jpg";

std::string rating(int value) { return "xmp:Rating=\"" + std::to_string(value) + "\""; }

template <class Account>
class OwnCopies : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(account.ready());
        const std::string settings = account.settings("alice", "Alice Bianchi");
        a = std::make_unique<Machine>(dir / "a", fs::path(), settings);
        b = std::make_unique<Machine>(dir / "b", fs::path(), settings);
        account.enrolDevice(dir / "a", "alice", "Alice Bianchi");
        account.enrolDevice(dir / "b", "alice", "Alice Bianchi");

        // The same card on both computers: A's copy has a rated photo1, B's none of A's sidecars.
        for (const fs::path& folder : {photosA, photosB}) {
            fs::create_directories(folder);
            fs::copy_file(photo1Fixture, folder / "photo1.jpg");
            fs::copy_file(photo2Fixture, folder / "photo2.jpg");
            for (const char* name : {"photo1.jpg", "photo2.jpg"})
                fs::permissions(folder / name, fs::perms::owner_write, fs::perm_options::add);
        }
        writeFile(photosA / "photo1.xmp", ratingSidecar(2, "2026-01-01T10:00:00Z"));
    }

    TempDir dir;
    Account account;
    std::unique_ptr<Machine> a, b;
    const fs::path photosA = dir / "a" / "Photos";
    const fs::path photosB = dir / "b" / "Photos";
};

using Accounts = ::testing::Types<EmbeddedAccount, ServerAccountWithEmbedded, ServerAccountWithPostgres>;
TYPED_TEST_SUITE(OwnCopies, Accounts, AccountNames);

// A enrols its folder and syncs; B syncs before it has the photos, then enrols its own copy
// and syncs. A's later ratings reach B's own photos and B's copy of A's folder; B's later
// rating reaches A's own photo.
TYPED_TEST(OwnCopies, RatingsReachTheOtherComputersOwnCopyAndItsCopyOfTheFolder) {
    auto& a = this->a;
    auto& b = this->b;
    const fs::path& dir = this->dir.path();
    const fs::path& photosA = this->photosA;
    const fs::path& photosB = this->photosB;
    ASSERT_EQ(a->run({"enable"}), 0);
    ASSERT_EQ(a->run({"enrol", photosA.string()}), 0);
    ASSERT_EQ(b->run({"enable"}), 0);
    std::string logA = a->syncLog();
    std::string logB = b->syncLog();
    ASSERT_EQ(b->run({"enrol", photosB.string()}), 0);
    logB += b->syncLog();

    writeFile(photosA / "photo1.xmp", ratingSidecar(4, "2026-02-01T10:00:00Z"));
    writeFile(photosA / "photo2.xmp", ratingSidecar(3, "2026-02-01T10:00:00Z"));
    logA += a->syncLog();
    logB += b->syncLog();
    EXPECT_NE(readFile(photosB / "photo1.xmp").find(rating(4)), std::string::npos) << logB;
    EXPECT_NE(readFile(photosB / "photo2.xmp").find(rating(3)), std::string::npos) << logB;
    EXPECT_NE(copiedSidecar(dir / "b", "photo1.xmp").find(rating(4)), std::string::npos)
        << copiedSidecar(dir / "b", "photo1.xmp") << logB;
    EXPECT_NE(copiedSidecar(dir / "b", "photo2.xmp").find(rating(3)), std::string::npos)
        << copiedSidecar(dir / "b", "photo2.xmp") << logB;

    writeFile(photosB / "photo1.xmp", ratingSidecar(1, "2026-03-01T10:00:00Z"));
    logB += b->syncLog();
    logA += a->syncLog();
    EXPECT_NE(readFile(photosA / "photo1.xmp").find(rating(1)), std::string::npos) << logA;
    EXPECT_NE(copiedSidecar(dir / "a", "photo1.xmp").find(rating(1)), std::string::npos)
        << copiedSidecar(dir / "a", "photo1.xmp") << logA;
    // A's other rating stays as A made it.
    EXPECT_NE(readFile(photosA / "photo2.xmp").find(rating(3)), std::string::npos) << logA;
}

}  // namespace
}  // namespace vt::test
