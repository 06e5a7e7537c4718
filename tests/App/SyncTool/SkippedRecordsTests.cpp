// SPDX-License-Identifier: GPL-3.0-or-later
// Two computers of one user with folders of their own: the photo records of the other
// computer's folders are skipped by the sidecar path, and a new photo here fetches again only
// the records whose photo it is.
#include "SharedFolderUserProcess.h"
#include "ToolMachine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vt::test {
namespace {

// A photo large enough for previews of every size; each copy made of it by `photo` gets
// bytes of its own after the image, so it has a content of its own.
const fs::path largePhoto = fixturesDir() / "pillow-9.4.0" / "xmp_test.jpg";

struct Fetched {
    std::uint64_t records = 0, bytes = 0;
};

// The run's last line: "fetched N records, B bytes".
Fetched fetchedBy(const std::string& log) {
    Fetched fetched;
    const auto at = log.rfind("fetched ");
    if (at == std::string::npos) return fetched;
    unsigned long long records = 0, bytes = 0;
    if (std::sscanf(log.c_str() + at, "fetched %llu records, %llu bytes", &records, &bytes) == 2) fetched = {records, bytes};
    return fetched;
}

class SkippedRecords : public ::testing::Test {
protected:
    void SetUp() override {
        // A's card: six rated photos; B's own folder: another one.
        fs::create_directories(photosA);
        fs::create_directories(photosB);
        for (int i = 1; i <= 6; ++i) {
            photo(i, photosA / ("a" + std::to_string(i) + ".jpg"));
            writeFile(photosA / ("a" + std::to_string(i) + ".xmp"), ratingSidecar(3, "2026-01-01T10:00:00Z"));
        }
        photo(7, photosB / "b1.jpg");
        for (auto [machine, folder] : {std::pair{&a, photosA}, std::pair{&b, photosB}}) {
            ASSERT_EQ(machine->run({"enable"}), 0);
            ASSERT_EQ(machine->run({"enrol", folder.string()}), 0);
        }
    }
    static void photo(int content, const fs::path& to) {
        writeFile(to, readFile(largePhoto) + std::string(static_cast<std::size_t>(content), '\0'));
    }

    TempDir dir;
    EmbeddedAccount account;
    const std::string settings = account.settings("alice", "Alice Bianchi");
    Machine a{dir / "a", {}, settings};
    Machine b{dir / "b", {}, settings};
    const fs::path photosA = dir / "a" / "Photos";
    const fs::path photosB = dir / "b" / "Photos";
};

// B skips A's six photo records (their photos are not on B). A new photo of B's own fetches
// none of them again; a copy of one of A's photos fetches that one, without its previews, and
// takes its rating.
TEST_F(SkippedRecords, ANewPhotoFetchesAgainOnlyTheRecordsWhosePhotoItIs) {
    a.syncLog();
    const std::string firstB = b.syncLog();
    ASSERT_NE(firstB.find("record skipped — a2.jpg is not on this computer"), std::string::npos) << firstB;
    b.syncLog();
    const auto notFetched = [](const std::string& log, const std::vector<std::string>& names) {
        for (const std::string& name : names)
            EXPECT_EQ(log.find("record skipped — " + name), std::string::npos) << name << "\n" << log;
    };

    photo(8, photosB / "b2.jpg");
    const std::string newPhoto = b.syncLog();
    notFetched(newPhoto, {"a1.jpg", "a2.jpg", "a3.jpg", "a4.jpg", "a5.jpg", "a6.jpg"});
    // B's own records come back with their previews; A's six came in the first run.
    EXPECT_LT(fetchedBy(newPhoto).bytes * 2, fetchedBy(firstB).bytes) << newPhoto << "\n--- first run\n" << firstB;

    photo(2, photosB / "a2 copy.jpg");
    const std::string copy = b.syncLog();
    EXPECT_NE(readFile(photosB / "a2 copy.xmp").find("xmp:Rating=\"3\""), std::string::npos) << copy;
    notFetched(copy, {"a1.jpg", "a3.jpg", "a4.jpg", "a5.jpg", "a6.jpg"});
    EXPECT_LT(fetchedBy(copy).bytes * 2, fetchedBy(firstB).bytes) << copy << "\n--- first run\n" << firstB;

    // Settled: the next run fetches that record no more.
    const std::string settled = b.syncLog();
    EXPECT_EQ(settled.find("reading them from the cloud again"), std::string::npos) << settled;
    std::printf("fetched by B: first run %llu bytes, after a new photo %llu bytes, after a copy of A's photo %llu bytes\n",
                static_cast<unsigned long long>(fetchedBy(firstB).bytes),
                static_cast<unsigned long long>(fetchedBy(newPhoto).bytes),
                static_cast<unsigned long long>(fetchedBy(copy).bytes));
}

}  // namespace
}  // namespace vt::test
