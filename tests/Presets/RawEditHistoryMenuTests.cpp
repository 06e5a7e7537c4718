// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditHistoryTestSupport.h"

#include "Presets/EditHistory/RawEditHistoryMenu.h"

#include <atomic>

namespace vt::test {
namespace {

using namespace RawEditHistory;
using Item = RawEditHistoryMenu::Item;
using HistoryKind = Item::Kind;

// Checks the rows a history menu builds for one image. The tests make a menu, call update with a
// date formatter, wait for the history queues and only then read the items. Hover previews are
// counted rather than drawn: a stub service raises a counter, which shows that a preview is asked
// for only where a version has no stored thumbnail.
class RawEditHistoryMenuTest : public EditHistoryTest {
protected:
    void SetUp() override {
        EditHistoryTest::SetUp();
        RawEditHistoryServices services;
        // Returns no picture, so a row's thumbnail can only come from the stored files. The
        // counter is atomic because this call may run on a history queue while the test's thread
        // goes on.
        services.renderHoverPreview = [this](const fs::path&, const RawDevelopClipboard::Payload&, int) {
            ++renders_;
            return std::optional<platform::Picture>();
        };
        setServices(services);
    }

    static std::string shortDate(Date date) { return platform::formatISO8601(date); }

    std::atomic<int> renders_{0};
};

TEST_F(RawEditHistoryMenuTest, WithoutVersions) {
    RawEditHistoryMenu menu("History", makeImage("menu-empty.dng"));
    menu.update(shortDate);
    waitForHistoryQueues();
    EXPECT_EQ(menu.items(), (std::vector<Item>{{HistoryKind::current, "Current", false, true, std::nullopt, std::nullopt},
                                               {},
                                               {HistoryKind::noVersions, "No previous versions", false, false, std::nullopt,
                                                std::nullopt}}));
    EXPECT_EQ(renders_, 0);
}

TEST_F(RawEditHistoryMenuTest, OneItemPerVersionNewestFirstThenARefresh) {
    const fs::path image = makeImage("menu.dng");
    record(image, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::string("Anna"), smallPicture());
    record(image, isoDate("2025-01-02T00:00:00Z"), payloadWithExposure(2), std::nullopt);
    // Newest first, so listed[0] belongs to items()[2]: the current state and an empty item take
    // the first two rows, which makes 2 + 2 = 4 rows.
    const std::vector<Version> listed = versions(image);

    RawEditHistoryMenu menu("History", image);
    menu.update(shortDate);
    waitForHistoryQueues();

    EXPECT_EQ(menu.title(), "History");
    ASSERT_EQ(menu.items().size(), 4u);
    EXPECT_EQ(menu.items()[2], (Item{HistoryKind::version, "2025-01-02T00:00:00Z", true, false,
                                     RawEditHistoryMenuTarget(image, listed[0].url), std::nullopt}));
    EXPECT_EQ(menu.items()[3], (Item{HistoryKind::version, "2025-01-01T00:00:00Z — Anna", true, false,
                                     RawEditHistoryMenuTarget(image, listed[1].url), listed[1].thumbnailURL}));
    EXPECT_EQ(renders_, 1);  // the version without thumbnail
}

}  // namespace
}  // namespace vt::test
