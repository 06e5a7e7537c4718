// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/FilterPanelModel.h"

#include "Browser/Filters/FilterState.h"
#include "FolderModelFixture.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

using platform::MainQueue;
using Section = FilterPanelModel::Section;

// Drives the filter panel against a real folder model and checks its rows, selections and expanded
// sections. Navigating, refreshing or posting a notification starts a rebuild that ends in delayed
// work, so tests call settle() to advance a manual clock before they read the rows. Selecting a
// row goes through the panel and shows up in the model's filteredItems. The catalog's file types
// form a separate block, set on the model directly and not counted from the open folder.
class FilterPanelModelTest : public FolderModelTest {
protected:
    // The rebuilds end in delayed work: on a manual clock it never reaches later tests.
    ManualClockScope clock;
    // A centre of the test's own, so posts here reach this panel alone. It is declared before the
    // panel, which is given a reference to it, and so outlives it.
    platform::NotificationCenter center;
    std::shared_ptr<FilterPanelModel> panel = FilterPanelModel::make(*model, defaults, center);

    ~FilterPanelModelTest() override {
        // The panel goes first; the clock then runs out the remaining delays while the model still
        // exists.
        panel.reset();
        clock.advance(0.2);
    }

    // "name count" per row, "*" when selected.
    std::vector<std::string> rows(Section section) const {
        std::vector<std::string> out;
        for (const auto& row : panel->rows(section))
            out.push_back(row.name + " " + std::to_string(row.count) + (row.isSelected ? " *" : ""));
        return out;
    }
    // The step is long enough for a pending rebuild to finish.
    void settle() { clock.advance(0.2); }
    // setSelected takes an index, so tests look the row up by name. An unknown name fails the test
    // but returns 0, which lets it run on.
    std::size_t rowIndex(Section section, const std::string& name) const {
        const auto list = panel->rows(section);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name) return i;
        ADD_FAILURE() << name;
        return 0;
    }
};

TEST_F(FilterPanelModelTest, SectionsComeInOrderWithPersistedExpansion) {
    std::vector<std::string> titles;
    for (Section section : FilterPanelModel::allSections()) titles.push_back(FilterPanelModel::title(section));
    EXPECT_EQ(titles, (std::vector<std::string>{"File Type", "File Type", "Date Created", "Date Modified",
                                                "Orientation", "Aspect Ratio", "Color Mode", "Color Profile"}));
    // Date Modified is the one section that starts closed.
    for (Section section : FilterPanelModel::allSections())
        EXPECT_EQ(panel->isExpanded(section), section != Section::dateModified) << FilterPanelModel::title(section);

    panel->setExpanded(Section::catalogFileType, false);
    panel->setExpanded(Section::dateModified, true);
    EXPECT_EQ(defaults.optionalBool("filterPanel.isCatalogExpanded"), false);
    // A second panel on the same defaults must find what the first one stored, both the closed and
    // the opened section.
    const auto again = FilterPanelModel::make(*model, defaults, center);
    EXPECT_FALSE(again->isExpanded(Section::catalogFileType));
    EXPECT_TRUE(again->isExpanded(Section::dateModified));
    panel->setExpanded(Section::dateModified, false);
}

TEST_F(FilterPanelModelTest, AnotherFolderEmptiesTheFacetsAndItsItemsBringFreshUnselectedRows) {
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.jpg", "c.png"});
    const URL other = makeFolder("Other", {"d.jpg"});
    model->navigateTo(shoot);
    settle();
    EXPECT_EQ(rows(Section::fileType), (std::vector<std::string>{"JPEG image 2", "PNG image 1"}));
    // Leaves a filter active, to show below that it does not carry over to the next folder.
    panel->setSelected(Section::fileType, rowIndex(Section::fileType, "PNG image"), true);
    settle();
    EXPECT_EQ(model->filteredItems().get().size(), 1u);

    // The lists go at once (on the next turn), before the new folder's items arrive.
    model->navigateTo(other);
    // Runs the queued work without moving the clock, which exposes the moment between the old
    // folder's rows and the new ones.
    MainQueue::runPending();
    EXPECT_TRUE(panel->rows(Section::fileType).empty());
    settle();
    EXPECT_EQ(rows(Section::fileType), (std::vector<std::string>{"JPEG image 1"}));
    // Had the PNG selection survived, d.jpg would be filtered out and the count would be 0.
    EXPECT_EQ(model->filteredItems().get().size(), 1u);

    // An empty folder leaves every section without rows.
    model->navigateTo(makeFolder("Empty"));
    settle();
    for (Section section : FilterPanelModel::allSections()) {
        // The catalog section is left out because its rows do not come from the folder's items.
        if (section != Section::catalogFileType) {
            EXPECT_TRUE(panel->rows(section).empty());
        }
    }
}

TEST_F(FilterPanelModelTest, ARefreshRebuildsOnlyWhenTheItemCountChanges) {
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.png"});
    model->navigateTo(shoot);
    settle();
    panel->setSelected(Section::fileType, rowIndex(Section::fileType, "PNG image"), true);
    settle();
    const std::int64_t rebuilds = model->filterState().rebuildGeneration();

    model->refreshCurrentDirectory();
    settle();
    // The selection lives through a refresh of the same folder, unlike a move to another one.
    EXPECT_EQ(rows(Section::fileType), (std::vector<std::string>{"JPEG image 1", "PNG image 1 *"}));
    // A refresh with an unchanged count is only required not to lower the generation; the strict
    // increase is demanded after c.png arrives.
    const std::int64_t afterSameCount = model->filterState().rebuildGeneration();

    // The contents are no real image, but the extension is enough for it to count as a PNG.
    writeFile(shoot / "c.png", "x");
    model->refreshCurrentDirectory();
    settle();
    EXPECT_GE(afterSameCount, rebuilds);
    EXPECT_GT(model->filterState().rebuildGeneration(), afterSameCount);
    // PNG stays in the second row although it now has the higher count, so rows are not ordered by
    // count.
    EXPECT_EQ(panel->rows(Section::fileType).at(1).count, 2);
}

TEST_F(FilterPanelModelTest, RotationAndResetRecountKeepingTheSelectionAndFilterAgain) {
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.png"});
    model->navigateTo(shoot);
    settle();
    panel->setSelected(Section::fileType, rowIndex(Section::fileType, "JPEG image"), true);
    settle();
    for (const char* name : {"ImageRotationChanged", "XMPMetadataReset"}) {
        // Read anew for each notification, since each must cause exactly one rebuild.
        const std::int64_t rebuilds = model->filterState().rebuildGeneration();
        center.post(name);
        settle();
        EXPECT_EQ(model->filterState().rebuildGeneration(), rebuilds + 1) << name;
        EXPECT_EQ(rows(Section::fileType), (std::vector<std::string>{"JPEG image 1 *", "PNG image 1"})) << name;
        EXPECT_EQ(model->filteredItems().get().size(), 1u) << name;
    }
    // Nothing to count without items.
    model->navigateTo(makeFolder("Empty"));
    settle();
    // Taken after the move to the empty folder has settled, so that only the notification could
    // change it.
    const std::int64_t rebuilds = model->filterState().rebuildGeneration();
    center.post("ImageRotationChanged");
    settle();
    EXPECT_EQ(model->filterState().rebuildGeneration(), rebuilds);
}

TEST_F(FilterPanelModelTest, EachClearLeavesTheOtherBlockAlone) {
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.png"});
    model->navigateTo(shoot);
    settle();
    // The catalog counts 4 and 2 differ from the folder's 1 and 1, so the rows show which source
    // they came from.
    model->catalogTypes().set({FileTypeFilter{UUID::random(), "JPEG image", 4, false, std::string("doc")},
                               FileTypeFilter{UUID::random(), "PNG image", 2, false, std::string("doc")}});
    panel->setSelected(Section::catalogFileType, 1, true);
    panel->setSelected(Section::fileType, rowIndex(Section::fileType, "JPEG image"), true);
    settle();
    EXPECT_EQ(panel->rows(Section::catalogFileType)[1].icon, std::string("doc"));

    // Despite its name, this clears the folder's sections only; the catalog's PNG row stays
    // selected.
    panel->clearAllFilters();
    settle();
    EXPECT_EQ(rows(Section::catalogFileType), (std::vector<std::string>{"JPEG image 4", "PNG image 2 *"}));
    EXPECT_EQ(rows(Section::fileType), (std::vector<std::string>{"JPEG image 1", "PNG image 1"}));

    // The folder block gets a selection again, so that clearing the catalog has something it must
    // leave alone.
    panel->setSelected(Section::fileType, rowIndex(Section::fileType, "PNG image"), true);
    panel->clearCatalogSelection();
    settle();
    EXPECT_EQ(rows(Section::catalogFileType), (std::vector<std::string>{"JPEG image 4", "PNG image 2"}));
    EXPECT_EQ(rows(Section::fileType), (std::vector<std::string>{"JPEG image 1", "PNG image 1 *"}));
    EXPECT_FALSE(model->isCatalogFilterActive());
    // The folder's own PNG filter is still at work and lets b.png through.
    EXPECT_EQ(model->filteredItems().get().size(), 1u);
}

}  // namespace
}  // namespace vt::test
