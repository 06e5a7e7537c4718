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
    // Anna shares a folder of her own photo with Bruno, who may write in it (and so ask for
    // originals) and asks for the photo's original; Anna's tool fetches the request. The
    // photo's asset ID.
    std::string brunoAsksForAnnasOriginal() {
        const fs::path photos = dir / "Trip";
        fs::create_directories(photos);
        fs::copy_file(annasPhotoFixture, photos / "p1.jpg");
        SharedFolderUser bruno(dir / "bruno", account.settings("bruno", "Bruno Verdi"));
        EXPECT_EQ(bruno.ask("hello").rfind("failed", 0), std::string::npos);
        std::string asset, link;
        {
            SharedFolderUser anna(dir / "anna", annasSettings);
            EXPECT_EQ(anna.ask("hello").rfind("failed", 0), std::string::npos);
            const auto trip = anna.askWords("enrol " + photos.string());
            if (trip.size() != 2u) {
                ADD_FAILURE() << "enrol answered " << trip.size() << " words";
                return {};
            }
            asset = trip[1];
            link = anna.ask("share " + trip[0] + " readwrite bruno@example.com");
            EXPECT_EQ(link.rfind("failed", 0), std::string::npos) << link;
        }
        EXPECT_EQ(bruno.ask("accept " + link).rfind("ok shared-", 0), 0u);
        EXPECT_EQ(bruno.ask("request " + asset), "ok");

        EXPECT_EQ(annasComputer.run({"enable"}), 0);
        std::string toolLog;
        EXPECT_EQ(annasComputer.sync(&toolLog), 0) << toolLog;
        const std::string toolLines = readFile(dir / "anna" / "data" / "Plumbrook" / "plumbrook-synctool.log");
        EXPECT_NE(toolLines.find("asks for p1.jpg"), std::string::npos) << toolLog << toolLines;
        return asset;
    }

    TempDir dir;
    EmbeddedAccount account;
    const std::string annasSettings = account.settings("anna", "Anna Rossi");
    Machine annasComputer{dir / "anna", {}, annasSettings};
};

// The request the tool fetched outlives the tool: the owner's next run lists it for approval.
TEST_F(OriginalRequestThroughTheTool, ARequestTheToolFetchedWaitsForTheOwnersDecisionAfterItEnds) {
    const std::string asset = brunoAsksForAnnasOriginal();
    ASSERT_FALSE(asset.empty());
    SharedFolderUser annaLater(dir / "anna", annasSettings);
    // Bruno's computer names itself by its host name.
    const std::string inbox = annaLater.ask("inbox");
    EXPECT_EQ(inbox.rfind(asset + " p1.jpg ", 0), 0u) << inbox;
    EXPECT_EQ(inbox.find(','), std::string::npos) << inbox;
}

// The requests the tool kept belong to the account they came from: with another account in
// cloud.json the program lists none of them.
TEST_F(OriginalRequestThroughTheTool, AnotherAccountDoesNotListTheRequestsTheToolKept) {
    ASSERT_FALSE(brunoAsksForAnnasOriginal().empty());
    SharedFolderUser carla(dir / "anna", account.settings("carla", "Carla Neri"));
    EXPECT_EQ(carla.ask("inbox"), "-");
}

}  // namespace
}  // namespace vt::test
