// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/MainWindowCommands.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// Services that record each call as "<service> <file names>".
struct RecordingServices {
    std::optional<fs::path> selected;
    Paths targets;
    bool clipboardFull = false;
    std::vector<std::string> calls;

    // Joins the file names with commas and no spaces. An empty list gives an empty string, so a
    // service called without images is recorded as its name and a trailing space.
    static std::string names(const Paths& paths) {
        std::string text;
        for (const fs::path& p : paths) text += (text.empty() ? "" : ",") + p.filename().string();
        return text;
    }

    // The callbacks hold a pointer to this object, so it has to outlive the commands and stay
    // where it is. They read the fields when called, so later changes to selected or targets
    // count.
    MainWindowCommandServices make(bool withOptionalParts) {
        MainWindowCommandServices s;
        s.selectedImage = [this] { return selected; };
        s.actionTargets = [this] { return targets; };
        s.clipboardHasPayload = [this] { return clipboardFull; };
        // Builds a recorder for services that take one image. The name is captured as a pointer,
        // which is fine for the string literals passed here because they live as long as the
        // program.
        auto one = [this](const char* name) {
            return [this, name](const fs::path& p) { calls.push_back(std::string(name) + " " + p.filename().string()); };
        };
        // The same for services that take the whole list of targets.
        auto many = [this](const char* name) {
            return [this, name](const Paths& p) { calls.push_back(std::string(name) + " " + names(p)); };
        };
        s.copyRawSettings = one("copy");
        s.pasteRawSettings = many("paste");
        s.presentPasteSpecial = many("pasteSpecial");
        s.showInFinder = one("finder");
        s.showXMPData = one("xmp");
        s.beep = [this] { calls.push_back("beep"); };
        // Without the optional parts these members stay unset, which stands for a build that lacks
        // those features.
        if (withOptionalParts) {
            s.showPublishWindow = [this](const Paths& p, PublishDestination d) {
                // The destination goes into the recorded name, so mixing up the two publishing
                // commands shows in the result.
                calls.push_back(std::string(d == PublishDestination::publicWeb ? "publishWeb " : "publishICloud ") +
                                names(p));
            };
            s.openPublishedPage = many("openPage");
            s.quickWebPublishToggle = many("quickPublish");
            s.showPublishedGalleries = [this] { calls.push_back("galleries"); };
            s.openEditWindow = one("edit");
            s.openAppleEditWindow = one("appleEdit");
        }
        return s;
    }
};

TEST(MainWindowCommandsTest, EachCommandReachesItsReceiverWithTheRightImages) {
    RecordingServices r;
    r.selected = "/p/b.jpg";
    // The selected image is one of three targets, so a command that uses the wrong source records
    // a different list.
    r.targets = {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"};
    r.clipboardFull = true;
    platform::NotificationCenter center;
    MainWindowCommands commands(r.make(true));
    commands.install(center);
    // Posts every name the commands claim to handle, in their own order. The expected calls follow
    // that order, so a new or moved name has to be added at the matching place below.
    for (const std::string& name : MainWindowCommands::notificationNames()) center.post(name);
    // Copy, the editors, Finder and XMP data take the selected image alone; the rest the targets.
    EXPECT_EQ(r.calls, (std::vector<std::string>{
                           "copy b.jpg", "paste a.jpg,b.jpg,c.jpg", "pasteSpecial a.jpg,b.jpg,c.jpg",
                           "publishWeb a.jpg,b.jpg,c.jpg", "publishICloud a.jpg,b.jpg,c.jpg",
                           "openPage a.jpg,b.jpg,c.jpg", "quickPublish a.jpg,b.jpg,c.jpg", "galleries", "finder b.jpg",
                           "edit b.jpg", "appleEdit b.jpg", "xmp b.jpg"}));

    // Emptied so that anything recorded from here on can only come from the post after uninstall.
    r.calls.clear();
    commands.uninstall();
    center.post("CopyRawSettings");
    EXPECT_TRUE(r.calls.empty());
    // receive is called directly, without the notification center. False means that the name is
    // not one of the window's commands.
    EXPECT_FALSE(commands.receive("SelectAllImages"));  // the grid's, not the window's
}

TEST(MainWindowCommandsTest, WithNothingToActOnOnlyTheSheetsAndMissingPartsBeep) {
    struct Case {
        const char* name;
        // Whether an image is selected, whether there are targets, whether the clipboard holds
        // settings, and whether the optional services are set.
        bool selected, targets, clipboard, optionalParts;
        std::vector<std::string> calls;
    };
    // An empty list means silence. Plain paste and the commands for the selected image do nothing
    // without input, while paste special and publishing beep. A missing selection is judged before
    // a missing part: OpenEditWindow with a selection but no editor beeps, OpenAppleEditWindow
    // without a selection does not.
    const Case cases[] = {
        {"CopyRawSettings", false, false, false, true, {}},
        {"ShowInFinder", false, true, true, true, {}},
        {"ShowXMPData", false, true, true, true, {}},
        {"OpenEditWindow", false, true, true, true, {}},
        {"PasteRawSettings", true, true, false, true, {}},  // before any copy: silent
        {"PasteRawSettings", true, false, true, true, {}},
        {"PasteRawSettingsSpecial", true, true, false, true, {"beep"}},
        {"PasteRawSettingsSpecial", true, false, true, true, {"beep"}},
        {"PublishPhotosOnline", true, false, true, true, {"beep"}},
        {"PublishPublicWebGallery", true, false, true, true, {"beep"}},
        {"OpenPublishedWebPage", true, false, true, true, {"openPage "}},  // judged by the operation
        // Parts this build does not have yet.
        {"PublishPhotosOnline", true, true, true, false, {"beep"}},
        {"QuickWebPublishToggle", true, true, true, false, {"beep"}},
        {"ShowPublishedGalleries", false, false, false, false, {"beep"}},
        {"OpenEditWindow", true, true, true, false, {"beep"}},
        {"OpenAppleEditWindow", false, true, true, false, {}},  // nothing selected: silent
    };
    for (const Case& c : cases) {
        // A new recorder for each row, so no call or selection carries over.
        RecordingServices r;
        if (c.selected) r.selected = "/p/a.jpg";
        if (c.targets) r.targets = {"/p/a.jpg"};
        r.clipboardFull = c.clipboard;
        MainWindowCommands commands(r.make(c.optionalParts));
        // True says that the name is known, not that anything was done; it holds for the silent
        // rows too.
        EXPECT_TRUE(commands.receive(c.name));
        EXPECT_EQ(r.calls, c.calls) << c.name;
    }
}

}  // namespace
}  // namespace vt
