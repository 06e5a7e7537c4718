// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/ImageFile.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionImageSource.h"
#include "Browser/Selection/SelectionManager.h"
#include "Feedback/FakeFeedbackServer.h"
#include "Feedback/FeedbackContext.h"
#include "Feedback/FeedbackReportPayload.h"
#include "Feedback/FeedbackSettings.h"
#include "Feedback/FeedbackTransport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/JSON.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// Builds feedback report payloads and checks what goes into them: attachments of permitted type
// and size, facts about the open folder and selection, and the end of a log with private details
// removed. Small payloads are also posted to a fake service, which judges whether it would accept
// them. The browser checks go through process-wide singletons, so that test sets them first and
// clears them at the end. Log reading and redaction work on temporary files and plain strings.
ZUVEFeedbackAttachment attachment(std::string mime, std::size_t bytes) {
    ZUVEFeedbackAttachment a;
    a.name = "shot.png";
    a.mime = std::move(mime);
    a.data.assign(bytes, 0x5A);
    return a;
}

// Hands out its public vector by reference, so a test can add or change an image after the source
// is installed and the next context sees it.
class ListedImages final : public SelectionImageSource {
public:
    const std::vector<ImageFile>& allImages() const override { return images; }
    std::vector<ImageFile> images;
};

// Sends the payload to the fake service and returns what it made of it.
test::FakeFeedbackServer::Request deliver(const ValueMap& payload) {
    // A new folder, server and settings for each call keep one payload's request from being
    // mistaken for another's.
    test::TempDir dir;
    test::FakeFeedbackServer server;
    UserDefaults defaults("payload-tests", dir.path());
    defaults.set(feedbackEndpointKey, server.baseURL());
    defaults.set(feedbackIngestKeyKey, server.expectedKey());
    // The transport's own time limit: a 5 MiB attachment takes seconds under a sanitizer.
    FeedbackTransport transport(defaults);
    transport.sendReport(toJSON(Value(payload), {.pretty = false, .sortedKeys = false}), {});
    // The send completes only when the queue runs, so the requests are read after the drain and
    // before the server leaves scope.
    MainQueue::drain();
    auto reports = server.reports();
    // When nothing arrived, a default request is returned instead of indexing an empty list, and
    // the caller's check on its contents decides.
    return reports.empty() ? test::FakeFeedbackServer::Request{} : reports[0];
}

}  // namespace

TEST(FeedbackPayload, PaletteReportsCarryOnlySendableAttachments) {
    struct Case {
        const char* what;
        std::vector<ZUVEFeedbackAttachment> attachments;
        bool built;
    };
    const std::vector<Case> cases = {
        {"none", {}, true},
        {"at the limit", {attachment("image/png", 5242880)}, true},
        {"one byte over", {attachment("image/png", 5242881)}, false},
        {"a PDF", {attachment("application/pdf", 10)}, false},
        {"one bad among good", {attachment("image/jpeg", 10), attachment("image/tiff", 10)}, false},
        {"all five types", {attachment("image/png", 1), attachment("image/jpeg", 1), attachment("image/gif", 1),
                            attachment("image/webp", 1), attachment("image/svg+xml", 1)}, true},
    };
    // One unacceptable attachment rejects the whole report rather than being left out, so a
    // successful payload has as many images as attachments, in the same order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto payload = buildPaletteReportPayload("It crashed", c.attachments);
        ASSERT_EQ(payload.has_value(), c.built);
        if (!payload) continue;
        const auto* images = payload->at("images").asArray();
        ASSERT_TRUE(images);
        ASSERT_EQ(images->size(), c.attachments.size());
        for (std::size_t i = 0; i < images->size(); ++i) {
            EXPECT_EQ((*images)[i]["mime"].stringOr(""), c.attachments[i].mime);
            // Decoding proves that the text is valid base64 and that no bytes were lost or added,
            // even at the size limit.
            const auto decoded = base64Decode((*images)[i]["dataB64"].stringOr(""));
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->size(), c.attachments[i].data.size());
        }
        EXPECT_EQ(payload->at("type").stringOr(""), "feedback");
        EXPECT_EQ(payload->at("message").stringOr(""), "It crashed");
        EXPECT_EQ(payload->at("context")["source"].stringOr(""), "palette");
        // Reports with two or more attachments are checked in memory only, so of the built cases
        // the empty one and the one at the limit are posted.
        if (c.attachments.size() <= 1) {
            const auto seen = deliver(*payload);
            EXPECT_TRUE(seen.isReportPayload) << seen.body.substr(0, 300);
        }
    }
}

TEST(FeedbackPayload, TheBrowserPartSaysOnlyWhatIsKnown) {
    test::TempDir dir;
    // The standard defaults and shared managers may hold values from earlier tests, so size,
    // folder, source and selection are reset to make the first context predictable.
    UserDefaults::standard().remove("thumbnailSize");
    FolderManager::shared().currentDirectory().set(std::nullopt);
    auto source = std::make_shared<ListedImages>();
    SelectionManager::shared().setImageSource(source);
    SelectionManager::shared().clearSelection();
    {
        const ValueMap context = feedbackContext();
        const ValueMap browser = *context.at("browser").asMap();
        // Exactly three entries means that the folder and selection are left out when unknown, not
        // written as empty or null.
        EXPECT_EQ(browser.size(), 3u);
        EXPECT_EQ(browser.at("thumbnail_size"), Value(0.0));
        EXPECT_EQ(browser.at("subfolders"), Value(false));
        EXPECT_TRUE(browser.at("items").isInteger());
    }
    const fs::path image = dir / "Shoot" / "IMG_0001.CR3";
    test::writeFile(image, "raw");
    source->images.emplace_back(image, Date{}, true);
    FolderManager::shared().currentDirectory().set(dir / "Shoot");
    SelectionManager::shared().selectImage(image);
    {
        // The map is copied out within this statement. A pointer kept from asMap() would dangle,
        // as the context it points into is a temporary.
        const ValueMap browser = *feedbackContext().at("browser").asMap();
        EXPECT_EQ(browser.at("folder").stringOr(""), "Shoot");
        const ValueMap selected = *browser.at("selected").asMap();
        // Comparing the whole map also shows that no size is reported before one is cached. The
        // extension is lower-cased while the name keeps its case, and of the path only the file
        // name appears.
        EXPECT_EQ(selected, (ValueMap{{"name", Value("IMG_0001.CR3")}, {"ext", Value("cr3")}, {"xmp", Value(true)}}));
    }
    source->images.back().cachedSize = PixelSize{6000, 4000};
    EXPECT_EQ(feedbackContext().at("browser")["selected"]["size"].stringOr(""), "6000x4000");
    // Fractions are cut off, not rounded: 1512.7 becomes 1512.
    FeedbackEnvironment::shared().mainScreen = [] { return FeedbackScreen{1512.7, 982.2, 2}; };
    EXPECT_EQ(feedbackContext().at("screen").stringOr(""), "1512x982@2x");
    // These objects outlive the test, so the screen hook, selection, image source and folder are
    // all cleared for whatever runs next.
    FeedbackEnvironment::shared().mainScreen = nullptr;
    SelectionManager::shared().clearSelection();
    SelectionManager::shared().setImageSource({});
    FolderManager::shared().currentDirectory().set(std::nullopt);
}

TEST(FeedbackPayload, TheLogTailIsTheRedactedEndOfAValidUTF8Log) {
    test::TempDir dir;
    const fs::path log = dir / "plumbrook.log";
    test::writeFile(log, "short log\n");
    EXPECT_EQ(feedbackLogTail(log, 2000), "short log\n");
    // 0xC3 opens a two-byte character, but 0x28 cannot continue one. Invalid text gives no tail at
    // all instead of a repaired one, the same answer as for a missing file.
    test::writeFile(log, "ok\n\xC3\x28 broken\n");
    EXPECT_EQ(feedbackLogTail(log, 2000), std::nullopt);
    EXPECT_EQ(feedbackLogTail(dir / "missing.log", 2000), std::nullopt);

    std::string big;
    // Each line has a two-byte é, so a limit counted in bytes and one counted in characters give
    // different tails.
    for (int i = 0; i < 5000; ++i) big += "line é " + std::to_string(i) + "\n";
    test::writeFile(log, big);
    const auto tail = feedbackLogTail(log, 2000);
    ASSERT_TRUE(tail);
    EXPECT_EQ(big.substr(big.size() - tail->size()), *tail);
    std::size_t codePoints = 0;
    // Bytes of the form 10xxxxxx continue a character, so counting the others counts code points.
    // The limit of 2000 is thus in characters, and the tail is longer than that in bytes.
    for (unsigned char c : *tail) codePoints += (c & 0xC0) != 0x80;
    EXPECT_EQ(codePoints, 2000u);

    const fs::path home = "/home/ada";
    struct Case {
        std::string in, out;
    };
    // The home folder is replaced only as a whole path component, so /home/ada2 is kept. A link
    // shrinks to scheme, host and port, losing user name, password, path and query, where tokens
    // may sit. A file link has no host, so only its scheme remains, and a "://" without a scheme
    // is left alone.
    for (const Case& c : std::vector<Case>{
             {"opened /home/ada/Pictures/a.jpg", "opened ~/Pictures/a.jpg"},
             {"/home/ada2/x stays, /home/ada stays ~", "/home/ada2/x stays, ~ stays ~"},
             {"link https://gallery.example.com/g/SECRET-TOKEN?x=1 shared",
              "link https://gallery.example.com shared"},
             {"\"vantrel-share://s/TOKEN\"", "\"vantrel-share://s\""},
             {"http://user:pw@host.example:8080/p", "http://host.example:8080"},
             {"file:///home/ada/x.jpg", "file://"},
             {"no scheme ://here", "no scheme ://here"},
         }) {
        EXPECT_EQ(redactedForFeedback(c.in, home), c.out) << c.in;
    }
}
