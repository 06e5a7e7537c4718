// SPDX-License-Identifier: GPL-3.0-or-later
// The share items of a folder's menu and the guards in front of edits in shared folders.
#include "RecordingPresenter.h"
#include "SharedFolders/Flows/FolderShareMenu.h"
#include "SharedFolders/Guards/PreviewOnlyNotice.h"
#include "SharedFolders/Guards/ReadOnlyShareGuard.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

using Action = FolderShareMenuItem::Action;

// Puts a recording presenter in the global slot for the length of a test. The destructor empties
// the slot again even when a fatal check leaves the test early, so the next test doesn't inherit
// it.
struct PresenterScope {
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    PresenterScope() { ShareAlertPresenter::install(presenter); }
    ~PresenterScope() { ShareAlertPresenter::install(nullptr); }
};

TEST(FolderShareMenu, TheFirstRuleThatAppliesDecides) {
    FolderShareMenuFacts facts;
    facts.devicesRoot = "/Users/a/Plumbrook/From My Devices";
    // True for everything below Plumbrook, "From My Devices" included. The device rows in the
    // table therefore match two rules and show that the device text wins over "Shared with you".
    facts.isInsideSharedMirror = [](const std::filesystem::path& p) {
        return p.string().rfind("/Users/a/Plumbrook/", 0) == 0;
    };
    // "Day 1" is listed both as shared itself and as lying inside "Trip", which sets up the clash
    // that one of the rows below decides.
    facts.sharedPaths = {"/Photos/Trip", "/Photos/Trip/Day 1"};
    facts.insideSharePaths = {{"/Photos/Trip/Day 1", "Trip"}};

    struct Case {
        std::string folder;
        std::vector<std::pair<std::string, Action>> items;
    };
    // The paths also test the matching: "/Photos/Trip/Day 1/" is found despite its trailing slash,
    // and "/Photos/Trip 2" is not taken for "/Photos/Trip" although it begins with the same
    // characters.
    const std::vector<Case> cases = {
        {"/Users/a/Plumbrook/Shared/Bob's Trip", {{"Shared with you \u2014 only the owner can share it", Action::none}}},
        {"/Users/a/Plumbrook/From My Devices", {{"Share it from the computer where the photos are", Action::none}}},
        {"/Users/a/Plumbrook/From My Devices/iPad/2024", {{"Share it from the computer where the photos are", Action::none}}},
        // Inside a share wins over being shared itself.
        {"/Photos/Trip/Day 1/", {{"Shared as part of \u201cTrip\u201d", Action::none}}},
        {"/Photos/Trip",
         {{"Sharing Options\u2026", Action::shareFolder},
          {"Manage People\u2026", Action::manageFolder},
          {"Stop Sharing", Action::stopSharing}}},
        {"/Photos/Trip 2", {{"Share Folder\u2026", Action::shareFolder}}},
    };
    for (const auto& c : cases) {
        const auto items = folderShareMenuItems(c.folder, facts);
        ASSERT_EQ(items.size(), c.items.size()) << c.folder;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].title, c.items[i].first) << c.folder;
            EXPECT_EQ(items[i].action, c.items[i].second) << c.folder;
            // An item without an action is a mere explanation, so it must be disabled and, as the
            // next check says, carry no folder. Items with an action must be enabled and have one.
            EXPECT_EQ(items[i].enabled, c.items[i].second != Action::none) << c.folder;
            EXPECT_EQ(items[i].folder.empty(), !items[i].enabled) << c.folder;
        }
    }

    // Before the first badge refresh a shared root still offers "Share Folder…".
    EXPECT_EQ(folderShareMenuItems("/Photos/Trip", FolderShareMenuFacts{}).front().title, "Share Folder\u2026");
}

TEST(ReadOnlyShareGuard, BlocksRootsAndWhatLiesBelowThemWithOneAlert) {
    PresenterScope scope;
    // One root is written with a trailing slash and one without, as both spellings must block.
    const std::vector<std::string> roots = {"/S/Trip", "/S/Party/"};
    struct Case {
        std::vector<std::filesystem::path> urls;
        bool blocked;
        std::string folderNamed;
    };
    // The alert names the parent folder of the blocked path, not the root that blocked it:
    // "/S/Trip/Day 1/a.jpg" gives "Day 1", and the root "/S/Trip" itself gives "S". Roots match by
    // whole path components, so "/S/Tripod" and "/S/Trip 2" stay editable.
    const std::vector<Case> cases = {
        {{}, false, ""},
        {{"/S/Trip 2/a.jpg"}, false, ""},
        {{"/S/Tripod"}, false, ""},
        {{"/S/Trip"}, true, "S"},
        {{"/S/Trip/a.jpg"}, true, "Trip"},
        {{"/S/Trip/Day 1/a.jpg"}, true, "Day 1"},
        {{"/S/Party/x.jpg"}, true, "Party"},
        // Only some blocked: still blocked, and the alert names the first blocked one's folder.
        {{"/other/a.jpg", "/S/Trip/Day 2/b.jpg", "/S/Trip/c.jpg"}, true, "Day 2"},
    };
    for (const auto& c : cases) {
        // The presenter is shared by all the cases, so its list is emptied to count the alerts of
        // one call. The last case has two blocked paths and must still raise one alert.
        scope.presenter->alerts.clear();
        EXPECT_EQ(blockedByReadOnlyShare(c.urls, "rating", roots), c.blocked);
        ASSERT_EQ(scope.presenter->alerts.size(), c.blocked ? 1u : 0u);
        if (!c.blocked) continue;
        const auto& alert = scope.presenter->alerts.front();
        EXPECT_EQ(alert.title, "This folder is shared with you as read-only");
        EXPECT_EQ(alert.message, "\u201c" + c.folderNamed +
                                     "\u201d can't be changed here (rating). Ask the person who shared the folder for "
                                     "editing access.");
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    }
    // Without any read-only roots the same path is free to edit.
    EXPECT_FALSE(blockedByReadOnlyShare({"/S/Trip/a.jpg"}, "rating", {}));
}

TEST(ReadOnlyShareGuard, AFolderNameHoldingAPlaceholderStaysAsWritten) {
    PresenterScope scope;
    // The folder name looks like a format string, so it would come out altered if the message were
    // passed through a formatter after the name was put in.
    EXPECT_TRUE(blockedByReadOnlyShare({"/S/%@ 50%/a.jpg"}, "color label", {"/S"}));
    EXPECT_EQ(scope.presenter->alerts.at(0).message,
              "\u201c%@ 50%\u201d can't be changed here (color label). Ask the person who shared the folder for "
              "editing access.");
}

// A device ID is what turns the entry into one of the user's own device folders. The random folder
// ID keeps the entries apart for the once-per-folder rule.
std::shared_ptr<SharedFolderEntry> entry(std::optional<std::string> owner, bool device) {
    auto e = std::make_shared<SharedFolderEntry>();
    e->folderID = UUID::random();
    e->ownerDisplayName = std::move(owner);
    if (device) e->deviceID = "ipad-1";
    return e;
}

TEST(PreviewOnlyNotice, OncePerFolderPerRunWithTheTextsOfItsKind) {
    PresenterScope scope;
    const auto bobs = entry("Bob <b>x</b>", false);
    const auto nameless = entry("", false);
    const auto ipad = entry("Alice", true);
    // The lookup goes by the name of the image's parent folder and returns the same entry each
    // time, so two photos in "Bob" share one folder ID. Null stands for an image outside any
    // shared folder.
    PreviewOnlyNotice notice([&](const std::filesystem::path& image) -> std::shared_ptr<const SharedFolderEntry> {
        const auto folder = image.parent_path().filename().string();
        if (folder == "Bob") return bobs;
        if (folder == "Nameless") return nameless;
        if (folder == "iPad") return ipad;
        return nullptr;
    });

    notice.alertIfPreviewOnly("/x/Bob/1.jpg");
    notice.alertIfPreviewOnly("/x/Bob/2.jpg");
    notice.alertIfPreviewOnly("/x/Elsewhere/1.jpg");
    notice.alertIfPreviewOnly("/x/Nameless/1.jpg");
    notice.alertIfPreviewOnly("/x/iPad/1.jpg");
    const auto& alerts = scope.presenter->alerts;
    // Five calls give three alerts: the second photo in "Bob" is a repeat, and "Elsewhere" has no
    // entry.
    ASSERT_EQ(alerts.size(), 3u);
    // The owner's name is shown as written, markup characters included. An empty name falls back
    // to the plain title, and so does the device folder, even though its entry names Alice as
    // owner.
    EXPECT_EQ(alerts[0].title, "Shared with you by Bob <b>x</b> \u2014 you're working on a preview");
    // rfind() with position 0 tests just the beginning, so the rest of the message can change
    // without touching this test.
    EXPECT_EQ(alerts[0].message.rfind("The photos in a folder shared with you are previews", 0), 0u);
    EXPECT_EQ(alerts[1].title, "You're working on a preview");
    EXPECT_EQ(alerts[2].title, "You're working on a preview");
    // Another computer of the user's uploaded them, at the 2048 px the uploader makes at most.
    EXPECT_EQ(alerts[2].message.rfind("The photos in a folder uploaded from one of your other computers are previews "
                                      "of up to 2048 pixels \u2014 the originals stay on that computer.",
                                      0),
              0u);

    // A new run (a fresh record) tells once more.
    PreviewOnlyNotice relaunched([&](const std::filesystem::path&) { return bobs; });
    relaunched.alertIfPreviewOnly("/x/Bob/1.jpg");
    // alerts refers to the presenter's own list, so it grows from three to four. The record of
    // folders already told belongs to each notice object, and a new object starts without it.
    EXPECT_EQ(alerts.size(), 4u);
}

}  // namespace
}  // namespace vt::test
