// SPDX-License-Identifier: GPL-3.0-or-later
// Another person's shared folder on the computer of a participant who syncs it with the tool
// and with the application, one after the other on one store.
#include "SharedFolderUserProcess.h"
#include "ToolMachine.h"

#include "Platform/Foundation/JSON.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt::test {
namespace {

std::string sidecarOf(const fs::path& preview) {
    fs::path sidecar = preview;
    return readFile(sidecar.replace_extension(".xmp"));
}

// Whether the copy's sidecar on disk carries the owner's edit.
bool carries(const fs::path& preview, const std::string& rating, const std::string& exposure) {
    const std::string text = sidecarOf(preview);
    return text.find("xmp:Rating=\"" + rating + "\"") != std::string::npos &&
           text.find("crs:Exposure2012=\"" + exposure + "\"") != std::string::npos;
}

// Anna shares a folder of one photo read-only with Bruno, who accepts it on his computer.
class SharedFolderAfterTheTool : public ::testing::Test {
protected:
    void shareAnnasTripWithBruno() {
        ASSERT_EQ(anna.ask("hello").rfind("failed", 0), std::string::npos);
        // Bruno accepts the link in his computer's folders, then leaves the store to the tool.
        auto accepting = std::make_unique<SharedFolderUser>(dir / "bruno", brunosSettings);
        ASSERT_EQ(accepting->ask("hello").rfind("failed", 0), std::string::npos);
        const auto trip = anna.askWords("folder /Trip 1");
        ASSERT_EQ(trip.size(), 2u);
        photo = trip[1];
        const std::string link = anna.ask("share " + trip[0] + " readonly bruno@example.com");
        ASSERT_EQ(accepting->ask("accept " + link), "ok shared-" + trip[0]);
        preview = accepting->catalogue().assets[photo]["preview"];
    }

    TempDir dir;
    EmbeddedAccount account;
    // The tool and the application sign in as Bruno, the participant, not as the computer's
    // default user.
    const std::string brunosSettings = account.settings("bruno", "Bruno Verdi");
    Machine brunosComputer{dir / "bruno", {}, brunosSettings};
    SharedFolderUser anna{dir / "anna", account.settings("anna", "Anna Rossi")};
    std::string photo;
    fs::path preview;
};

// Bruno's tool brings Anna's shared folder into his copy; Anna edits a photo while nothing of
// Bruno's runs; the application started on Bruno's store then brings her edit into his copy,
// as it does with her next edit while it runs, and the tool with the one after.
TEST_F(SharedFolderAfterTheTool, AnOwnersEditMadeMeanwhileReachesTheCopyTheProgramShows) {
    ASSERT_NO_FATAL_FAILURE(shareAnnasTripWithBruno());
    ASSERT_EQ(brunosComputer.run({"enable"}), 0);
    std::string toolLog;
    ASSERT_EQ(brunosComputer.sync(&toolLog), 0) << toolLog;
    ASSERT_NE(sidecarOf(preview).find("xmp:Rating=\"1\""), std::string::npos) << sidecarOf(preview) << toolLog;

    ASSERT_EQ(anna.ask("owner-edit " + photo + " 2031-01-01T10:00:00Z 4 +1.25"), "ok");
    const fs::path programLog = dir / "bruno" / "program.log";
    const pid_t program = brunosComputer.spawn({}, programLog, VANTREL_APP);
    const bool edited = until([&] { return carries(preview, "4", "+1.25"); });
    bool editedWhileRunning = false;
    if (edited) {
        EXPECT_EQ(anna.ask("owner-edit " + photo + " 2031-02-01T10:00:00Z 2 -0.50"), "ok");
        editedWhileRunning = until([&] { return carries(preview, "2", "-0.50"); });
    }
    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);
    const std::string logs = "\n--- tool\n" + toolLog + "\n--- program\n" + readFile(programLog) +
                             readFile(dir / "bruno" / "data" / "Plumbrook" / "plumbrook.log");
    ASSERT_TRUE(edited) << sidecarOf(preview) << logs;
    EXPECT_TRUE(editedWhileRunning) << sidecarOf(preview) << logs;

    ASSERT_EQ(anna.ask("owner-edit " + photo + " 2031-03-01T10:00:00Z 5 +0.75"), "ok");
    ASSERT_EQ(brunosComputer.sync(&toolLog), 0) << toolLog;
    EXPECT_TRUE(carries(preview, "5", "+0.75")) << sidecarOf(preview) << toolLog;
}

// The tool saves its fetch position once it has handed the owner's edit to the shared-folder
// service; if it ended before that service wrote the edit, the edit would never come again.
// Here the service writes nothing until the tool waits for it.
TEST_F(SharedFolderAfterTheTool, AnEditStillBeingWrittenIsOnDiskWhenTheToolEnds) {
    ASSERT_NO_FATAL_FAILURE(shareAnnasTripWithBruno());
    ASSERT_EQ(anna.ask("owner-edit " + photo + " 2031-01-01T10:00:00Z 4 +1.25"), "ok");
    ASSERT_FALSE(carries(preview, "4", "+1.25"));
    ASSERT_EQ(brunosComputer.run({"enable"}), 0);
    std::string toolLog;
    ASSERT_EQ(brunosComputer.sync(&toolLog, VT_GATED_SYNCTOOL), 0) << toolLog;
    EXPECT_TRUE(carries(preview, "4", "+1.25"))
        << sidecarOf(preview) << toolLog << readFile(dir / "bruno" / "data" / "Plumbrook" / "plumbrook-synctool.log");
}

// The folders the program's sidebar pins, as it stores them.
std::vector<std::string> pinnedFolders(const fs::path& machine) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (fs::directory_iterator it(machine / "config" / "Plumbrook", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        const auto parsed = platform::parseJSON(readFile(it->path()));
        if (!parsed) continue;
        const Value* favourites = parsed->find("com.plumbrook.mappedFolders");
        if (!favourites || !favourites->asArray()) continue;
        for (const Value& entry : *favourites->asArray())
            if (const std::string* path = entry["path"].asString()) paths.push_back(*path);
    }
    return paths;
}

// The tool has no sidebar: the shared folder it brought in is pinned by the program's next
// start, not recorded as pinned by the tool and then never shown.
TEST_F(SharedFolderAfterTheTool, AFolderTheToolBroughtInIsPinnedByTheProgram) {
    ASSERT_NO_FATAL_FAILURE(shareAnnasTripWithBruno());
    ASSERT_EQ(brunosComputer.run({"enable"}), 0);
    std::string toolLog;
    ASSERT_EQ(brunosComputer.sync(&toolLog), 0) << toolLog;
    ASSERT_NE(sidecarOf(preview).find("xmp:Rating=\"1\""), std::string::npos) << sidecarOf(preview) << toolLog;

    const std::string shared = (dir / "bruno" / "data" / "Plumbrook" / "Shared").string();
    const fs::path programLog = dir / "bruno" / "program.log";
    const pid_t program = brunosComputer.spawn({}, programLog, VANTREL_APP);
    const bool pinned = until([&] {
        const auto paths = pinnedFolders(dir / "bruno");
        return std::find(paths.begin(), paths.end(), shared) != paths.end();
    });
    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);
    EXPECT_TRUE(pinned) << ::testing::PrintToString(pinnedFolders(dir / "bruno")) << "\n--- program\n"
                        << readFile(programLog) << readFile(dir / "bruno" / "data" / "Plumbrook" / "plumbrook.log");
}

}  // namespace
}  // namespace vt::test
