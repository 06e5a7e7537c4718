// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/PublishQueueText.h"
#include "Panels/XMPOperationRowText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <set>

namespace vt {
namespace {

using Kind = PublishPhase::Kind;

// Compares the texts and choices made for the publish and operation rows with fixed expected
// values. The functions get plain values, and the cover search gets its file check as a function,
// so no widget or photo is needed. localTime builds a moment on 1 May 2024 in the machine's own
// zone: months count from 0, years from 1900, and mktime works out daylight saving, so the
// expected clock texts hold in any zone.
Date localTime(int hour, int minute, int second, int millis) {
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 4;
    tm.tm_mday = 1;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(millis);
}

TEST(PublishQueueTextTests, PhaseLabels) {
    // A progress of 0.425 reads 42%, not 43%. Values outside 0 to 1 are clamped, 7.0 to 100% and
    // -3 to 0%, and NaN counts as 0%.
    const struct { PublishPhase phase; PhaseLabel label; } cases[] = {
        {{Kind::waiting, 0, ""}, {"queued", PhaseColour::secondary}},
        {{Kind::exporting, 0, ""}, {"exporting…", PhaseColour::orange}},
        {{Kind::uploading, 0.425, ""}, {"42%", PhaseColour::orange}},
        {{Kind::uploading, 1.0, ""}, {"100%", PhaseColour::orange}},
        {{Kind::uploading, 7.0, ""}, {"100%", PhaseColour::orange}},
        {{Kind::uploading, -3, ""}, {"0%", PhaseColour::orange}},
        {{Kind::uploading, std::nan(""), ""}, {"0%", PhaseColour::orange}},
        {{Kind::done, 0, ""}, {"✓", PhaseColour::green}},
        {{Kind::failed, 0, ""}, {"failed", PhaseColour::red}},
        {{Kind::failed, 0, "HTTP 500"}, {"HTTP 500", PhaseColour::red}},
    };
    for (const auto& c : cases) EXPECT_EQ(phaseLabel(c.phase), c.label) << c.label.text;
}

TEST(PublishQueueTextTests, SixMostRecentPublicWebGalleries) {
    std::vector<PublishedGalleryEntry> entries;
    for (int i = 0; i < 13; ++i) {
        PublishedGalleryEntry e;
        e.id = std::to_string(i);
        // Makes 1, 5 and 9 iCloud shares. Without them the first six in list order are 0, 2, 3, 4,
        // 6 and 7, and the rest is cut off.
        e.kind = i % 4 == 1 ? PublishedGalleryKind::iCloudShare : PublishedGalleryKind::publicWeb;
        entries.push_back(e);
    }
    std::string ids;
    for (const auto& e : recentWebGalleries(entries)) ids += e.id + ",";
    EXPECT_EQ(ids, "0,2,3,4,6,7,");
}

TEST(PublishQueueTextTests, SubtitleAndCover) {
    EXPECT_EQ(gallerySubtitle(1, localTime(14, 5, 0, 0)), "1 photo · 14:05");
    EXPECT_EQ(gallerySubtitle(12, localTime(14, 5, 0, 0)), "12 photos · 14:05");

    std::vector<std::string> paths;
    for (int i = 1; i <= 9; ++i) paths.push_back("/p/" + std::to_string(i) + ".jpg");
    // Takes the place of the disk: a path exists if it is in the set.
    const auto only = [](std::set<std::string> existing) {
        return [existing](const std::filesystem::path& p) { return existing.count(p.string()) > 0; };
    };
    EXPECT_EQ(galleryCover(paths, only({"/p/3.jpg", "/p/5.jpg"})), std::filesystem::path("/p/3.jpg"));
    EXPECT_FALSE(galleryCover(paths, only({"/p/9.jpg"})));  // only the first eight count
    EXPECT_FALSE(galleryCover(std::nullopt, only({"/p/1.jpg"})));
}

TEST(XMPOperationRowTextTests, LocalTimeOfDayWithMilliseconds) {
    EXPECT_EQ(operationTimeText(localTime(14, 3, 7, 45)), "14:03:07.045");
    EXPECT_EQ(operationTimeText(localTime(0, 0, 0, 999)), "00:00:00.999");
}

}  // namespace
}  // namespace vt
