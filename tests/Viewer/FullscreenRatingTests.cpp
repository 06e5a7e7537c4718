// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UndoTestSupport.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// The ticked titles of a menu, the colour submenu's after a "/".
std::vector<std::string> ticked(const FullscreenContextMenu& menu) {
    std::vector<std::string> titles;
    for (const FullscreenMenuItem& item : menu.items) {
        if (item.checked) titles.push_back(item.title);
        for (const FullscreenMenuItem& sub : item.submenu)
            if (sub.checked) titles.push_back(item.title + "/" + sub.title);
    }
    return titles;
}

// The result refers into the menu passed in. A temporary menu may therefore be searched only if
// the item is used before the full expression ends, as in choose(*coordinator, itemTitled(menu(),
// "★")).
const FullscreenMenuItem& itemTitled(const FullscreenContextMenu& menu, const std::string& title) {
    for (const FullscreenMenuItem& item : menu.items) {
        if (item.title == title) return item;
        for (const FullscreenMenuItem& sub : item.submenu)
            if (sub.title == title) return sub;
    }
    // Throwing ends the test at a missing title; there is no item a reference could be returned
    // to.
    throw std::runtime_error("no item " + title);
}

// Chooses the item as the platform menu would.
void choose(MetalFullscreenView::Coordinator& coordinator, const FullscreenMenuItem& item) {
    // A rating travels as the item's tag, a colour label as its title, so "None" reaches the
    // coordinator as a word and has to be turned into "no label" there.
    if (item.action == FullscreenMenuItem::Action::setRating) coordinator.setRating(item.tag);
    else if (item.action == FullscreenMenuItem::Action::setColorLabel) coordinator.setColorLabel(item.title);
}

// Works on real sidecars in a temporary directory. Only the level source and the surrounding view
// come from the viewer fixture.
class FullscreenRating : public test::ViewerFixture {
protected:
    void SetUp() override {
        image = photos / "a.jpg";
        // The content need not decode, because ratings depend only on the path and its sidecar.
        test::writeFile(image, "not really an image");
        // The sidecar caches are static and outlive a test, so they are emptied before the image
        // is opened and again at the end.
        XMPSidecarManager::clearCaches();
        ratingService = &service;
        open(image);
    }
    void TearDown() override {
        // Completions still queued must run while the coordinator and the service exist, hence
        // before the base class tears down.
        MainQueue::drain();
        test::ViewerFixture::TearDown();
        XMPSidecarManager::clearCaches();
    }
    // Builds a new menu on each call, so the ticks show the state at that moment.
    FullscreenContextMenu menu() { return *coordinator->makeContextMenu(); }

    test::TempDir photos;
    fs::path image;
    XMPRatingService service;
};

TEST_F(FullscreenRating, MenuListsStarsAndColoursWithTheCurrentChoicesTicked) {
    FullscreenContextMenu m = menu();
    // Three separators, five star entries, "No Rating" and the colour submenu make ten.
    ASSERT_EQ(m.items.size(), 10u);
    std::vector<std::string> titles;
    for (const FullscreenMenuItem& item : m.items) titles.push_back(item.isSeparator ? "-" : item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"-", "★", "★★", "★★★", "★★★★", "★★★★★", "-", "No Rating", "-",
                                                "Color Label"}));
    std::vector<std::string> colours;
    for (const FullscreenMenuItem& item : m.items[9].submenu) colours.push_back(item.title);
    EXPECT_EQ(colours, (std::vector<std::string>{"Red", "Yellow", "Green", "Blue", "Purple", "None"}));
    // After the leading separator the index equals the number of stars, and so does the tag: item
    // 3 carries 3. "No Rating" at index 7 carries 0.
    EXPECT_EQ(m.items[3].tag, 3);
    EXPECT_EQ(m.items[7].tag, 0);
    EXPECT_EQ(ticked(m), (std::vector<std::string>{"No Rating", "Color Label/None"}));

    ASSERT_TRUE(service.setRating(3, image));
    // The label is matched loosely: spaces and case are ignored, and violet counts as Purple.
    ASSERT_TRUE(service.setLabel(std::string(" violet "), image));
    // The sidecar was changed behind the coordinator's back. Without forgetting the cached URL the
    // menu would go on ticking the remembered rating.
    coordinator->cachedRatingURL.reset();
    EXPECT_EQ(ticked(menu()), (std::vector<std::string>{"★★★", "Color Label/Purple"}));
    // A label outside the submenu ticks "None" although the sidecar holds one. No reset is needed
    // here, since labels are read afresh for the menu.
    ASSERT_TRUE(service.setLabel(std::string("Orange"), image));
    EXPECT_EQ(ticked(menu()), (std::vector<std::string>{"★★★", "Color Label/None"}));
}

TEST_F(FullscreenRating, ChoicesAreWrittenInOrderLoggedAndRemembered) {
    std::vector<std::string> lines = test::bufferedLogLines([&] {
        choose(*coordinator, itemTitled(menu(), "★"));
        choose(*coordinator, itemTitled(menu(), "★★★★★"));
        choose(*coordinator, itemTitled(menu(), "★★"));
        // Drained inside the capture, so that lines logged by the completions are caught too.
        MainQueue::drain();
    });
    // One queue, one write after the other: the last choice is what the sidecar keeps.
    EXPECT_EQ(service.rating(image), 2);
    const auto has = [&](const std::string& text) {
        // Only the end is compared, which leaves room for a prefix in front of the message.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(text); });
    };
    EXPECT_TRUE(has("✅ Rating set to 1 star: a.jpg"));
    EXPECT_TRUE(has("✅ Rating set to 5 stars: a.jpg"));
    EXPECT_EQ(coordinator->cachedRating, 2);

    // The next menu ticks the choice without reading the sidecar again.
    ASSERT_TRUE(service.setRating(4, image));
    // The sidecar now holds 4, written past the coordinator, while the cached 2 is what gets
    // ticked.
    EXPECT_EQ(ticked(menu()), (std::vector<std::string>{"★★", "Color Label/None"}));

    lines = test::bufferedLogLines([&] {
        choose(*coordinator, itemTitled(menu(), "Green"));
        MainQueue::drain();
    });
    EXPECT_EQ(service.label(image), "Green");
    EXPECT_TRUE(has("✅ Color label Green: a.jpg"));
    lines = test::bufferedLogLines([&] {
        choose(*coordinator, itemTitled(menu(), "None"));
        MainQueue::drain();
    });
    // Choosing "None" removes the label; the word itself is not stored.
    EXPECT_EQ(service.label(image), std::nullopt);
    EXPECT_TRUE(has("✅ Color label none: a.jpg"));
}

// A rating service whose writes are refused.
class RefusingRatingService : public XMPRatingService {
public:
    // Refuses at once and touches no sidecar. The error appears as "error 0" in the logged text.
    XMPRatingStatus setRating(std::int64_t, const URL&) override { return XMPRatingFailure(XMPRatingError::invalidRating); }
};

TEST_F(FullscreenRating, AFailedWriteIsLoggedCommittedAndLeavesTheCacheAlone) {
    test::UndoHookScope hooks;
    std::vector<std::shared_ptr<test::RecordingTransaction>> opened;
    SidecarUndoHook::setBeginTransaction([&](const std::string& name) {
        // The test keeps a share of each transaction, so name and finish count can be read after
        // the coordinator has let go of it.
        opened.push_back(std::make_shared<test::RecordingTransaction>(name));
        return opened.back();
    });
    RefusingRatingService refusing;
    ratingService = &refusing;
    open(image);
    // The cache is seeded with 1 for this very image, so storing the refused 4 would show.
    coordinator->cachedRating = 1;
    coordinator->cachedRatingURL = image;
    const auto lines = test::bufferedLogLines([&] {
        coordinator->setRating(4);
        MainQueue::drain();
    });
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.ends_with("❌ Error setting rating: The operation couldn’t be completed. "
                           "(XMPRatingService.XMPRatingError error 0.)");
    }));
    EXPECT_EQ(coordinator->cachedRating, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->name, "Set Rating");
    // The transaction is finished exactly once although the write failed.
    EXPECT_EQ(opened[0]->finishes(), 1);
}

// The browser's undo takes a rating choice back as one step.
class FullscreenRatingUndo : public test::UndoFixture {};

TEST_F(FullscreenRatingUndo, UndoAfterARatingChoicePutsTheSidecarBack) {
    const fs::path photo = image("a.jpg");
    XMPRatingService service;
    ASSERT_TRUE(service.setRating(2, photo));
    // The undo step of this preparing write has to be registered before the count is taken, or it
    // would be mistaken for the coordinator's.
    MainQueue::drain();
    const std::size_t undosBefore = manager->undoCount();
    // Comparing digests checks the whole sidecar, not just the rating in it.
    const std::string before = test::digestOf(sidecarOf(photo));

    test::ViewerParent parent;
    FullscreenViewerServices services;
    // The services hold plain pointers to the center and the rating service. Both are declared
    // before the coordinator and so are destroyed after it.
    platform::NotificationCenter center;
    services.notificationCenter = &center;
    services.levels = std::make_shared<test::FakeLevelSource>();
    services.hoverPreviewCenter = PresetHoverPreviewCenter::make();
    services.ratingService = &service;
    auto coordinator = parent.view(photo).makeCoordinator(services);
    MainQueue::drain();
    coordinator->setRating(5);
    MainQueue::drain();
    EXPECT_EQ(service.rating(photo), 5);
    ASSERT_EQ(manager->undoCount(), undosBefore + 1);
    EXPECT_EQ(manager->undoActionName(), "Set Rating");

    manager->undo();
    MainQueue::drain();
    EXPECT_EQ(test::digestOf(sidecarOf(photo)), before);
    // Empties the caches so that the rating is read from the restored file.
    XMPSidecarManager::clearCaches();
    EXPECT_EQ(service.rating(photo), 2);
}

}  // namespace
}  // namespace vt
