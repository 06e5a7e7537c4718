// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/DropTargetModifier.h"
#include "Browser/Window/WindowTrace.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Checks how a dropped item becomes a file path, first in the text parser with its normalisation,
// then along the whole route from item providers to a delivered path. The fixture builds providers
// whose loader answers at once, calls handleDrop, checks that nothing has arrived yet, and drains
// the main queue to let the delivery through. Trace lines go through a test sink into a vector
// shared by the fixture, so the tests can compare the log as well as the outcome.
TEST(DroppedURLTest, ParsesDroppedTextByTheDropRules) {
    struct Case {
        const char* text;
        std::optional<std::string> path;  // after normalising; none: no URL
        const char* scheme;
    };
    const Case cases[] = {
        {"file:///home/me/Photos/a.jpg", "/home/me/Photos/a.jpg", "file"},
        {"file://localhost/home/me/a%20b.jpg", "/home/me/a b.jpg", "file"},
        {"file:///x/100%25.jpg", "/x/100%.jpg", "file"},
        {"file:///x/bad%zz.jpg", "/x/bad%zz.jpg", "file"},
        {"/home/me/My Photos/é.jpg", "/home/me/My Photos/é.jpg", "file"},  // a path, taken as it is
        {"/x/a%20b.jpg", "/x/a%20b.jpg", "file"},                          // no decoding of a path
        {"https://example.com/pics/a.jpg?x=1", "/pics/a.jpg", "file"},      // another scheme: its path
        {"relative/a.jpg", "relative/a.jpg", "none"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<DroppedURL> url = DroppedURL::fromDroppedText(c.text);
        // Has to stop the test on a mismatch, because the lines below dereference c.path once a
        // URL exists.
        ASSERT_EQ(url.has_value(), c.path.has_value()) << c.text;
        if (!url) continue;
        const DroppedURL normal = url->normalised();
        EXPECT_EQ(normal.path, fs::path(*c.path)) << c.text;
        EXPECT_EQ(normal.scheme.value_or("none"), c.scheme) << c.text;
    }
}

class DropTargetTest : public ::testing::Test {
protected:
    DropTargetTest() {
        window_trace::setSinkForTesting([this](const std::string& line) { lines.push_back(line); });
    }
    // The sink captures this, so it is replaced before the vector it writes to is destroyed.
    ~DropTargetTest() override { window_trace::setSinkForTesting({}); }

    static DropItemProvider provider(std::vector<std::string> types, DropLoadResult result) {
        DropItemProvider p;
        p.registeredTypeIdentifiers = std::move(types);
        // Completes before loadFileURL returns, and holds its own copy of the result so that
        // copies of the provider can be loaded independently.
        p.loadFileURL = [result](std::function<void(DropLoadResult)> completion) { completion(result); };
        return p;
    }
    static DropItemProvider fileProvider(const fs::path& path, bool internal = false) {
        std::vector<std::string> types = {DropTargetModifier::kFileURLType};
        if (internal) types.push_back(DropTargetModifier::kInternalDragType);
        return provider(types, DropLoadResult{std::nullopt, DroppedURL::fileURL(path)});
    }
    // Runs the drop and the main-queue hand-over; returns the URLs delivered.
    std::vector<fs::path> drop(const std::vector<DropItemProvider>& providers, bool acceptInternal, bool& taken) {
        std::vector<fs::path> delivered;
        DropTargetModifier target([&](const fs::path& url) { delivered.push_back(url); }, acceptInternal);
        taken = target.handleDrop(providers);
        EXPECT_TRUE(delivered.empty()) << "delivered before the main queue ran";
        // Must run while delivered is still in scope, since the callback holds a reference to it.
        platform::MainQueue::drain();
        return delivered;
    }

    std::vector<std::string> lines;
};

TEST_F(DropTargetTest, InternalDragsAreRefusedUnlessAcceptedAndOnlyTheFirstFileArrives) {
    bool taken = false;
    // Only the second provider carries the internal marker, yet that is enough to refuse the whole
    // drop.
    const std::vector<DropItemProvider> grid = {fileProvider("/p/a.jpg"), fileProvider("/p/b.jpg", true)};
    EXPECT_TRUE(drop(grid, false, taken).empty());
    EXPECT_FALSE(taken);
    EXPECT_EQ(lines.back(), "❌ Drop: Ignoring internal drag from MetalView (acceptInternalDrags=false)");

    EXPECT_EQ(drop(grid, true, taken), (std::vector<fs::path>{"/p/a.jpg"}));
    EXPECT_TRUE(taken);

    lines.clear();
    EXPECT_EQ(drop({fileProvider("/p/a b.jpg"), fileProvider("/p/c.jpg")}, false, taken),
              (std::vector<fs::path>{"/p/a b.jpg"}));
    // The whole log is compared, order included. The path line shows the decoded name, "a b.jpg",
    // while the URL lines show it encoded as "a%20b.jpg".
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "🔍 Drop: handleDrop called with 2 provider(s), acceptInternalDrags=false",
                         "📋 Available types: [\"public.file-url\"]",
                         "✅ Drop: No internal marker found, accepting drop",
                         "📁 Provider has fileURL type",
                         "✅ Got URL directly: file:///p/a%20b.jpg",
                         "✅ Drop succeeded: /p/a b.jpg",
                         "   URL scheme: file",
                         "   URL absoluteString: file:///p/a%20b.jpg",
                     }));
}

TEST_F(DropTargetTest, ItemsThatYieldNoURLAreTakenButDeliverNothing) {
    // Starts as true so that the false checked below must come from handleDrop.
    bool taken = true;
    EXPECT_TRUE(drop({}, false, taken).empty());
    EXPECT_FALSE(taken);
    EXPECT_EQ(lines.back(), "⚠️ Drop: No provider found");

    struct Case {
        const char* name;
        DropItemProvider provider;
        std::optional<fs::path> delivered;
        const char* lastLine;
    };
    // A drop counts as taken as soon as there is a provider, even one with no file URL type or
    // whose load fails. The web URL case delivers just its path, /p/x.jpg, and is logged with the
    // file scheme.
    const Case cases[] = {
        {"text only", provider({"public.utf8-plain-text"}, {}), std::nullopt, "❌ Provider doesn't have fileURL type"},
        {"load error", provider({DropTargetModifier::kFileURLType}, {std::string("gone"), {}}), std::nullopt,
         "❌ Drop error loading fileURL: gone"},
        {"unknown item", provider({DropTargetModifier::kFileURLType}, {}), std::nullopt,
         "❌ Failed to extract URL from item"},
        {"bytes not UTF-8", provider({DropTargetModifier::kFileURLType}, {std::nullopt, DroppedData{"\xff\xfe"}}),
         std::nullopt, "❌ Failed to extract URL from item"},
        {"bytes of a path", provider({DropTargetModifier::kFileURLType}, {std::nullopt, DroppedData{"/p/a.jpg"}}),
         fs::path("/p/a.jpg"), "   URL absoluteString: file:///p/a.jpg"},
        {"text of a file URL",
         provider({DropTargetModifier::kFileURLType}, {std::nullopt, DroppedText{"file:///p/%C3%A9.jpg"}}),
         fs::path("/p/é.jpg"), "   URL absoluteString: file:///p/%C3%A9.jpg"},
        {"a web URL", provider({DropTargetModifier::kFileURLType}, {std::nullopt, *DroppedURL::parse("https://h/p/x.jpg")}),
         fs::path("/p/x.jpg"), "   URL absoluteString: file:///p/x.jpg"},
    };
    for (const Case& c : cases) {
        // Without this, lines.back() could be a line left by the previous case.
        lines.clear();
        const std::vector<fs::path> delivered = drop({c.provider}, false, taken);
        EXPECT_TRUE(taken) << c.name;
        EXPECT_EQ(delivered.empty(), !c.delivered) << c.name;
        // The check above does not stop the test, so front() needs its own guard against an empty
        // vector.
        if (c.delivered && !delivered.empty()) {
            EXPECT_EQ(delivered.front(), *c.delivered) << c.name;
        }
        EXPECT_EQ(lines.back(), c.lastLine) << c.name;
    }
}

}  // namespace
}  // namespace vt
