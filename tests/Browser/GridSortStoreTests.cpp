// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sort/GridSortStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vt;
using platform::UserDefaults;
using vt::Value;

namespace {

// Checks the sort keys' fixed texts and the store that keeps the grid's order in the user
// defaults. A store takes its starting order from three stored values, each falling back by itself
// when it is missing or unusable. Later changes pass through one observable order, which tells its
// subscribers and is written back to the defaults. The tests read the defaults directly as well as
// through the store, so that a write that should not happen is noticed too.
class GridSortStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    UserDefaults defaults{"sort.test", dir.path()};

    bool anyKeyStored() const {
        return defaults.object(GridSortStore::keyDefaultsKey) || defaults.object(GridSortStore::ascendingDefaultsKey) ||
               defaults.object(GridSortStore::foldersFirstDefaultsKey);
    }
};

}  // namespace

TEST(GridSortKey, TextsOfEveryKey) {
    const struct {
        const char* raw;
        const char* title;
        const char* symbol;
        bool needsMetadata;
    } expected[] = {
        {"name", "Name", "textformat.abc", false},       {"captureDate", "Capture Date", "camera", true},
        {"dateModified", "Date Modified", "clock", false}, {"fileSize", "File Size", "externaldrive", true},
        {"rating", "Rating", "star", false},             {"colorLabel", "Color Label", "tag", false},
        {"fileType", "Kind", "doc", false},
    };
    // The loop below indexes both lists by position, so a difference in length has to stop the
    // test here.
    ASSERT_EQ(GridSortKey::allCases().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const GridSortKey key = GridSortKey::allCases()[i];
        EXPECT_EQ(key.rawValue(), expected[i].raw);
        EXPECT_EQ(key.title(), expected[i].title);
        EXPECT_EQ(key.identifier(), std::string("sort.key.") + expected[i].raw);
        EXPECT_EQ(key.systemImage(), expected[i].symbol);
        EXPECT_EQ(key.needsImageMetadata(), expected[i].needsMetadata);
        EXPECT_EQ(GridSortKey::fromRawValue(expected[i].raw), key);
    }
    // Raw values are matched with case: "captureDate" is a key, "CaptureDate" is not.
    EXPECT_EQ(GridSortKey::fromRawValue("CaptureDate"), std::nullopt);
}

TEST_F(GridSortStoreTest, ReadsTheStoredOrderAndFallsBackPerKey) {
    // The third row stores the text "false" and the number 0. Neither is taken as a boolean, so
    // both flags stay at their default of true. The fourth row has an unknown key beside usable
    // flags: only the key falls back to name, and foldersFirst keeps its stored false.
    const struct {
        Value key, ascending, foldersFirst;
        GridSortOrder expected;
    } cases[] = {
        {Value(), Value(), Value(), GridSortOrder::defaultOrder()},
        {Value("captureDate"), Value(false), Value(false), {GridSortKey::captureDate, false, false}},
        {Value("CaptureDate"), Value("false"), Value(0), {GridSortKey::name, true, true}},  // unusable values
        {Value("sizeOfFile"), Value(true), Value(false), {GridSortKey::name, true, false}},
    };
    for (const auto& c : cases) {
        // The rows share one defaults object, so each row sets all three values; otherwise one
        // left by the row before would leak into the next. The store is built only after that.
        defaults.set(GridSortStore::keyDefaultsKey, c.key);
        defaults.set(GridSortStore::ascendingDefaultsKey, c.ascending);
        defaults.set(GridSortStore::foldersFirstDefaultsKey, c.foldersFirst);
        const auto before = defaults.dictionaryRepresentation();
        GridSortStore store(defaults);
        EXPECT_EQ(store.currentOrder(), c.expected);
        EXPECT_EQ(defaults.dictionaryRepresentation(), before);  // creation writes nothing
    }
}

TEST_F(GridSortStoreTest, SelectingKeysFlipsOrPicksTheKeysNaturalDirection) {
    GridSortStore store(defaults);
    // Folders first is switched off from its default of true, so the comparisons below also show
    // that selecting a key leaves this flag alone.
    store.setFoldersFirst(false);
    store.select(GridSortKey::name);  // the current key: flips
    EXPECT_EQ(store.currentOrder(), (GridSortOrder{GridSortKey::name, false, false}));
    store.select(GridSortKey::name);
    EXPECT_EQ(store.currentOrder(), (GridSortOrder{GridSortKey::name, true, false}));
    const struct {
        GridSortKey key;
        bool ascending;
    } picks[] = {{GridSortKey::captureDate, false}, {GridSortKey::fileType, true}, {GridSortKey::dateModified, false},
                 {GridSortKey::fileSize, false},    {GridSortKey::rating, false},  {GridSortKey::colorLabel, false},
                 {GridSortKey::name, true}};
    // No row repeats the key before it, since selecting the current key would flip the direction
    // instead of picking one. Name can therefore come last, after colorLabel, and start ascending
    // again.
    for (const auto& p : picks) {
        store.select(p.key);
        EXPECT_EQ(store.currentOrder(), (GridSortOrder{p.key, p.ascending, false})) << p.key.rawValue();
    }
}

TEST_F(GridSortStoreTest, OnlyChangesAreWrittenButEveryAssignmentIsTold) {
    GridSortStore store(defaults);
    int told = 0;
    // Subscribing does not itself call back: the count is still 0 after the two setters below.
    auto subscription = store.order().subscribe([&](const GridSortOrder&) { ++told; });

    store.setAscending(true);  // already so: nothing at all
    store.setFoldersFirst(true);
    EXPECT_EQ(told, 0);
    store.order().set(store.currentOrder());  // equal assignment: told, not written
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(anyKeyStored());

    store.toggleFoldersFirst();
    EXPECT_EQ(told, 2);
    // Only the folders flag changed, yet the key and direction are stored with it, although both
    // still have their default values.
    EXPECT_EQ(defaults.string(GridSortStore::keyDefaultsKey), "name");
    EXPECT_EQ(defaults.optionalBool(GridSortStore::ascendingDefaultsKey), true);
    EXPECT_EQ(defaults.optionalBool(GridSortStore::foldersFirstDefaultsKey), false);

    store.order().set({GridSortKey::rating, false, false});  // a view's binding assigns directly
    // The second defaults object reads the same directory, so the changes have to be on disk
    // before it is opened.
    defaults.synchronize();
    UserDefaults reopened("sort.test", dir.path());
    EXPECT_EQ(GridSortStore(reopened).currentOrder(), (GridSortOrder{GridSortKey::rating, false, false}));
}
