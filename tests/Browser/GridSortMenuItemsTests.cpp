// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/GridSortMenuItems.h"

#include "Browser/Sort/GridSortStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Drives the sort menu over a real store whose defaults live in a temporary directory, then reads
// the outcome back from the check marks and the stored values. The menu is asked for its items
// again at each check, so the tests see the order the store holds at that moment. Choices go in by
// title, through the item's index, and come out as the checked titles: one key, one direction and,
// when it is on, the folders item.
class GridSortMenuItemsTest : public ::testing::Test {
protected:
    // Declaration order counts here: the defaults need the directory's path, the store needs the
    // defaults and the menu needs the store. Members are destroyed in reverse, so each one goes
    // before what it refers to.
    test::TempDir dir;
    platform::UserDefaults defaults{"sortmenu.test", dir.path() / "defaults"};
    GridSortStore store{defaults};
    GridSortMenuItems menu{store};

    // The checked titles, in menu order.
    std::vector<std::string> checked() const {
        std::vector<std::string> out;
        for (const auto& item : menu.items())
            if (item.isChecked) out.push_back(item.title);
        return out;
    }
    std::size_t indexOf(const std::string& title) const {
        const auto items = menu.items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].title == title) return i;
        // A title that is not in the menu fails the test but does not end it; the caller goes on
        // with item 0.
        ADD_FAILURE() << title;
        return 0;
    }
    void choose(const std::string& title) {
        const std::size_t index = indexOf(title);
        // The second argument is the state opposite to the present mark, so an item that is
        // already checked is passed false.
        menu.choose(index, !menu.items()[index].isChecked);
    }
    // One entry is enough to look for, because a changed order is stored under all three keys
    // together.
    bool written() const { return defaults.object(GridSortStore::keyDefaultsKey).has_value(); }
};

TEST_F(GridSortMenuItemsTest, ItemsInMenuOrderWithSeparators) {
    std::vector<std::string> titles;
    for (const auto& item : menu.items())
        titles.push_back(item.kind == GridSortMenuItems::Item::Kind::separator ? "-" : item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Capture Date", "Date Modified", "File Size", "Rating",
                                                "Color Label", "Kind", "-", "Ascending", "Descending", "-",
                                                "Folders First"}));
    EXPECT_EQ(checked(), (std::vector<std::string>{"Name", "Ascending", "Folders First"}));
}

TEST_F(GridSortMenuItemsTest, ChoosingKeysDirectionsAndFoldersFirst) {
    choose("Ascending");  // already checked: nothing changes, nothing is written
    EXPECT_EQ(checked(), (std::vector<std::string>{"Name", "Ascending", "Folders First"}));
    EXPECT_FALSE(written());

    choose("Name");  // the current key reverses the direction
    EXPECT_EQ(checked(), (std::vector<std::string>{"Name", "Descending", "Folders First"}));
    EXPECT_EQ(defaults.optionalBool(GridSortStore::ascendingDefaultsKey), false);

    // Rating starts out descending, and the direction was descending already, so this step cannot
    // tell a picked direction from a kept one. The step to Kind can: it turns the direction back
    // to ascending.
    choose("Rating");
    EXPECT_EQ(checked(), (std::vector<std::string>{"Rating", "Descending", "Folders First"}));
    choose("Kind");
    EXPECT_EQ(checked(), (std::vector<std::string>{"Kind", "Ascending", "Folders First"}));
    EXPECT_EQ(defaults.string(GridSortStore::keyDefaultsKey), "fileType");

    choose("Folders First");
    EXPECT_EQ(checked(), (std::vector<std::string>{"Kind", "Ascending"}));
    EXPECT_EQ(defaults.optionalBool(GridSortStore::foldersFirstDefaultsKey), false);
    choose("Descending");
    EXPECT_EQ(checked(), (std::vector<std::string>{"Kind", "Descending"}));

    // An order set elsewhere shows at once.
    store.order().set(GridSortOrder{GridSortKey::captureDate, true, true});
    // Capture Date picked from the menu would start descending; an order assigned directly keeps
    // the direction it came with.
    EXPECT_EQ(checked(), (std::vector<std::string>{"Capture Date", "Ascending", "Folders First"}));
}

}  // namespace
}  // namespace vt
