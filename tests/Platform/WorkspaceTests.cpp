// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Workspace/Workspace.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using platform::Workspace;

// Checks which addresses and paths Workspace agrees to open and the exact argument list it builds
// for each. RecordedLaunches stands in for the launcher while it is in scope, so accepted requests
// are recorded instead of started and refused ones leave the list empty. It must be created before
// the first call under test.
struct RecordedLaunches {
    std::vector<std::vector<std::string>> launches;
    RecordedLaunches() {
        // The closure keeps a pointer to this object, so the object must stay in place until the
        // destructor uninstalls it.
        Workspace::setLauncherForTesting([this](const std::vector<std::string>& argv) -> Status {
            launches.push_back(argv);
            return {};
        });
    }
    ~RecordedLaunches() { Workspace::setLauncherForTesting({}); }
};

TEST(WorkspaceTests, OnlyWebAddressesAreWebURLs) {
    const struct { const char* url; bool web; } cases[] = {
        {"https://example.com/g/abc", true},
        {"HTTP://example.com", true},
        {"http://user@host:8080/x?y#z", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"https://", false},
        {"http:///path", false},
        {"https://exa mple.com", false},
        {"https://example.com/\n--x", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Workspace::isWebURL(c.url), c.web) << c.url;
}

TEST(WorkspaceTests, WebPagesGoToXdgOpenAsOneArgumentAndAnythingElseIsRefused) {
    RecordedLaunches recorded;
    EXPECT_TRUE(Workspace::openURL("https://example.com/a b").ok() == false);
    EXPECT_FALSE(Workspace::openURL("file:///home").ok());
    EXPECT_TRUE(recorded.launches.empty());

    ASSERT_TRUE(Workspace::openURL("https://example.com/g?a=1;rm -rf").ok() == false);
    ASSERT_TRUE(Workspace::openURL("https://example.com/g?a=1&b=$(id)").ok());
    ASSERT_EQ(recorded.launches.size(), 1u);
    // The "$(id)" stays literal inside a single argument.
    EXPECT_EQ(recorded.launches[0], (std::vector<std::string>{"xdg-open", "https://example.com/g?a=1&b=$(id)"}));
}

TEST(WorkspaceTests, RevealingFilesNamesThemAsEncodedFileURLs) {
    RecordedLaunches recorded;
    ASSERT_TRUE(Workspace::activateFileViewerSelecting({"/photos/a,b é.xmp"}).ok());
    ASSERT_EQ(recorded.launches.size(), 1u);
    const auto& argv = recorded.launches[0];
    EXPECT_EQ(argv.front(), "dbus-send");
    // dbus-send separates array elements at commas, so the comma in the name has to become %2C or
    // the path would be split in two. The é turns into its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(argv[argv.size() - 2], "array:string:file:///photos/a%2Cb%20%C3%A9.xmp");
}

TEST(WorkspaceTests, FilesOpenWithTheDefaultApplicationAsOneEncodedURL) {
    RecordedLaunches recorded;
    EXPECT_FALSE(Workspace::openFile("-x.jpg").ok());  // never a relative name, never an option
    EXPECT_TRUE(recorded.launches.empty());
    // Unlike the web address above, a path is encoded, so "$", the parentheses and the space all
    // arrive as percent escapes while the slashes stay.
    ASSERT_TRUE(Workspace::openFile("/photos/$(id) a.jpg").ok());
    ASSERT_EQ(recorded.launches.size(), 1u);
    EXPECT_EQ(recorded.launches[0], (std::vector<std::string>{"xdg-open", "file:///photos/%24%28id%29%20a.jpg"}));
}

}  // namespace
}  // namespace vt
