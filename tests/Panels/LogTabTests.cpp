// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/LogTab.h"

#include <gtest/gtest.h>

#include <string>

namespace vt {
namespace {

TEST(LogTabTests, StoredValuesSelectTheirTabsAndEverythingElseShowsXMPData) {
    // Covers each stored number from 0 to 5, then the first one past the end, a negative one and a
    // distant one, which must all fall back.
    const struct { std::int64_t stored; LogTab tab; } cases[] = {
        {0, LogTab::cache},  {1, LogTab::exif},     {2, LogTab::xmpOps},  {3, LogTab::xmpData},
        {4, LogTab::iCloud}, {5, LogTab::publish},  {6, LogTab::xmpData}, {-1, LogTab::xmpData},
        {99, LogTab::xmpData},
    };
    for (const auto& c : cases) EXPECT_EQ(logTabForStoredValue(c.stored), c.tab) << c.stored;
}

TEST(LogTabTests, SegmentsKeepTheirOrderAndTheirOwnStoredNumbers) {
    std::string titles;
    std::string stored;
    for (const LogTab tab : kLogTabSegments) {
        titles += std::string(logTabTitle(tab)) + "|";
        stored += std::to_string(storedValue(tab));
        // The round trip keeps the two mappings in step when a tab is added.
        EXPECT_EQ(logTabForStoredValue(storedValue(tab)), tab);
    }
    EXPECT_EQ(titles, "Cache|EXIF|Cloud|Publish|XMP Ops|XMP Data|");
    // The digits follow the segment order, so Cloud gives 4 and XMP Ops 2. Renumbering by position
    // would make a saved number open another tab.
    EXPECT_EQ(stored, "014523");
}

}  // namespace
}  // namespace vt
