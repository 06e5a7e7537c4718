// SPDX-License-Identifier: GPL-3.0-or-later
// The requests waiting for the owner's approval, kept on disk between runs.
#include "SharedFolders/Originals/PendingOriginalRequestFile.h"

#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/JSON.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// The requests differ only in asset, requester and file name; device, time, zone, owner and folder
// are fixed. `asset` must be a valid UUID, since the parse result is dereferenced unchecked. The
// values are given by position, so their order has to follow PendingOriginalRequest. The time has
// a fraction of 250 ms, so a loss of precision on disk would show as a difference.
PendingOriginalRequest request(const char* asset, std::optional<std::string> requester, const char* fileName) {
    return {*UUID::parse(asset),
            *UUID::parse("9F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"),
            std::move(requester),
            fileName,
            *platform::parseISO8601("2031-04-05T06:07:08.250Z"),
            "shared-1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
            "__defaultOwner__",
            "Trip"};
}

class PendingOriginalRequestFileTest : public ::testing::Test {
protected:
    // Each call makes a new object on the same path, which stands for a new run: whatever a later
    // call reads must have come from disk. The log lines of all of them gather in `lines`.
    PendingOriginalRequestFile file() {
        return PendingOriginalRequestFile(path, [this](const std::string& line) { lines.push_back(line); });
    }

    test::TempDir dir;
    // The "Plumbrook" folder does not exist at first, so the first save of a test that writes
    // nothing itself also shows that save() creates it.
    fs::path path = dir.path() / "Plumbrook" / "PendingOriginalRequests.json";
    std::vector<std::string> lines;
};

TEST_F(PendingOriginalRequestFileTest, WhatOneRunKeepsTheNextReadsBackAsItWas) {
    using Answer = PendingOriginalRequestFile::Answer;
    // A missing file is the normal first run: it reads as empty contents and logs nothing, as the
    // check on `lines` at the end confirms.
    EXPECT_EQ(file().load(), PendingOriginalRequestFile::Contents{});
    PendingOriginalRequestFile::Contents contents;
    contents.account = "5d41402abc4b2a76b9719d911017c592";
    // The spaces around "  Bruno " must come back untrimmed, and a request without a requester
    // name must stay without one.
    for (const auto& r : {request("1B4E28BA-2FA1-11D2-883F-0016D3CCA427", std::string("  Bruno "), "IMG_1.CR3"),
                          request("2C5F39CB-3FB2-42E3-994F-1127E4DDB538", std::nullopt, "b.jpg")})
        contents.waiting[r.id()] = r;
    const auto approved = request("3D6A4ADC-4AC3-43F4-8A50-2238F5EEC649", std::string("Carla"), "c.nef");
    const auto denied = request("4E7B5BED-5BD4-4405-9B61-3349A6FFD75A", std::nullopt, "d.jpg");
    contents.answering[approved.id()] = {approved, Answer::approved};
    contents.answering[denied.id()] = {denied, Answer::denied};
    auto own = request("5F8C6CFE-6CE5-4516-8C72-445AB7A0E86B", std::nullopt, "e.dng");
    // An owner other than the default shows that the name is kept for each request and not filled
    // in on reading.
    own.ownerName = "_f00d";
    contents.downloads[own.id()] = {own, 3};
    ASSERT_TRUE(file().save(contents));
    EXPECT_EQ(file().load(), contents);

    // Saving replaces the whole file and does not merge: one of two waiting requests and the
    // approved answer are dropped, and neither may come back on loading.
    contents.waiting.erase(contents.waiting.begin());
    contents.answering.erase(approved.id());
    ASSERT_TRUE(file().save(contents));
    EXPECT_EQ(file().load(), contents);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// The file as a run wrote it: each field is read from its own key, so two fields swapped
// on both sides of a round trip show here.
TEST_F(PendingOriginalRequestFileTest, AFileWrittenByAnEarlierRunReadsFieldByField) {
    const std::string written = R"({
  "requests": [
    {
      "assetID": "1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
      "fileName": "IMG_1.CR3",
      "folderName": "Trip",
      "ownerName": "__defaultOwner__",
      "requestedAtNanoseconds": 1933135628250000000,
      "requesterDeviceID": "9F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8",
      "requesterName": "Bruno",
      "zoneName": "shared-2C5F39CB-3FB2-42E3-994F-1127E4DDB538"
    }
  ],
  "version": 1
}
)";
    test::writeFile(path, written);
    const PendingOriginalRequestFile::Contents contents = file().load();
    // An older build's file names no account and holds only waiting requests.
    EXPECT_EQ(contents.account, "");
    EXPECT_TRUE(contents.answering.empty());
    ASSERT_EQ(contents.waiting.size(), 1u);
    const PendingOriginalRequest& read = contents.waiting.begin()->second;
    EXPECT_EQ(read.assetID.string(), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(read.requesterDeviceID.string(), "9F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8");
    EXPECT_EQ(read.requesterName, "Bruno");
    EXPECT_EQ(read.fileName, "IMG_1.CR3");
    // 1933135628250000000 nanoseconds after the start of 1970 are 1933135628.25 seconds, which is
    // 2031-04-05 06:07:08.250 UTC.
    EXPECT_EQ(read.requestedAt, *platform::parseISO8601("2031-04-05T06:07:08.250Z"));
    EXPECT_EQ(read.zoneName, "shared-2C5F39CB-3FB2-42E3-994F-1127E4DDB538");
    EXPECT_EQ(read.ownerName, "__defaultOwner__");
    EXPECT_EQ(read.folderName, "Trip");

    // Written back, it says the same.
    ASSERT_TRUE(file().save(contents));
    // Parsed values are compared, not bytes, so spacing does not matter. A key added for the parts
    // that are empty here would still show as a difference.
    EXPECT_EQ(platform::parseJSON(test::readFile(path)).value(), platform::parseJSON(written).value());
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// A file that cannot be read is said so and kept aside; the next write does not replace it
// with what little this run knows.
TEST_F(PendingOriginalRequestFileTest, AnUnreadableFileIsLoggedAndKeptNotOverwritten) {
    // In turn: text cut short, a list where an object belongs, an object where the list belongs,
    // an entry with a bad ID, and an answer that is neither approved nor denied. The last two show
    // that one bad entry makes the whole file count as unreadable, so no request is silently
    // dropped.
    const std::vector<std::string> unreadable = {
        "{\"requests\": [",
        "[]",
        R"({"requests": {}})",
        R"({"requests": [{"assetID": "not a uuid", "fileName": "a.jpg"}], "version": 1})",
        R"({"requests": [{"assetID": "1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "fileName": "IMG_1.CR3",
            "folderName": "Trip", "ownerName": "o", "requestedAtNanoseconds": 1, "zoneName": "z",
            "requesterDeviceID": "9F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8", "answer": "maybe"}], "version": 1})",
    };
    for (const std::string& bytes : unreadable) {
        SCOPED_TRACE(bytes);
        lines.clear();
        // The copy set aside in the previous round is removed, so the comparison below can only
        // succeed with this round's bytes.
        fs::remove(path.string() + ".unreadable");
        test::writeFile(path, bytes);
        // The same object loads and then saves, as within one run, so the save follows a failed
        // read of that very file.
        auto reader = file();
        EXPECT_EQ(reader.load(), PendingOriginalRequestFile::Contents{});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("waiting requests that cannot be read in " + path.string()), std::string::npos) << lines[0];
        const auto one = request("1B4E28BA-2FA1-11D2-883F-0016D3CCA427", std::nullopt, "a.jpg");
        EXPECT_TRUE(reader.save({"", {{one.id(), one}}, {}, {}}));
        // The bytes set aside are exactly those written, still there after the save has put a new
        // file at the original path.
        EXPECT_EQ(test::readFile(path.string() + ".unreadable"), bytes);
        // A new object finds the one request just saved, so setting the old file aside does not
        // stop later writes from being kept.
        EXPECT_EQ(file().load().waiting.size(), 1u);
    }
}

}  // namespace
}  // namespace vt
