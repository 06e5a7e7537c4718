// SPDX-License-Identifier: GPL-3.0-or-later
// A participant asks for the original of a photo in a shared folder; the owner's computer
// fetches the request with the sync tool, and the owner decides later, in the program.
#include "SharedFolderUserProcess.h"
#include "ToolMachine.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

const fs::path annasPhotoFixture = fixturesDir() / "piexif-1.1.3" / "r_sigma.jpg";

class OriginalRequestThroughTheTool : public ::testing::Test {
protected:
    TempDir dir;
    EmbeddedAccount account;
    const std::string annasSettings = account.settings("anna", "Anna Rossi");
    Machine annasComputer{dir / "anna", {}, annasSettings};
};

// The request the tool fetched outlives the tool: the owner's next run lists it for approval.
TEST_F(OriginalRequestThroughTheTool, ARequestTheToolFetchedWaitsForTheOwnersDecisionAfterItEnds) {
    const fs::path photos = dir / "Trip";
    fs::create_directories(photos);
    fs::copy_file(annasPhotoFixture, photos / "p1.jpg");
    SharedFolderUser bruno(dir / "bruno", account.settings("bruno", "Bruno Verdi"));
    ASSERT_EQ(bruno.ask("hello").rfind("failed", 0), std::string::npos);
    std::string asset, link;
    {
        // Anna shares a folder of her own photo with Bruno, who may write in it (and so ask for
        // originals), then leaves her store to the tool.
        SharedFolderUser anna(dir / "anna", annasSettings);
        ASSERT_EQ(anna.ask("hello").rfind("failed", 0), std::string::npos);
        const auto trip = anna.askWords("enrol " + photos.string());
        ASSERT_EQ(trip.size(), 2u);
        asset = trip[1];
        link = anna.ask("share " + trip[0] + " readwrite bruno@example.com");
        ASSERT_EQ(link.rfind("failed", 0), std::string::npos) << link;
    }
    ASSERT_EQ(bruno.ask("accept " + link).rfind("ok shared-", 0), 0u);
    ASSERT_EQ(bruno.ask("request " + asset), "ok");

    ASSERT_EQ(annasComputer.run({"enable"}), 0);
    std::string toolLog;
    ASSERT_EQ(annasComputer.sync(&toolLog), 0) << toolLog;
    const std::string toolLines = readFile(dir / "anna" / "data" / "Plumbrook" / "plumbrook-synctool.log");
    ASSERT_NE(toolLines.find("chiede p1.jpg"), std::string::npos) << toolLog << toolLines;

    SharedFolderUser annaLater(dir / "anna", annasSettings);
    // Bruno's computer names itself by its host name.
    const std::string inbox = annaLater.ask("inbox");
    EXPECT_EQ(inbox.rfind(asset + " p1.jpg ", 0), 0u) << inbox << "\n" << toolLines;
    EXPECT_EQ(inbox.find(','), std::string::npos) << inbox;
}

}  // namespace
}  // namespace vt::test
