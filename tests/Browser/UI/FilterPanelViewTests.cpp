// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/FolderModelFixture.h"
#include "Browser/Filters/FilterState.h"
#include "Browser/UI/FilterPanelView.h"
#include "Browser/UI/FilterSectionView.h"
#include "Browser/UI/SimpleFilterItemView.h"
#include "support/UITestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace vt {
namespace {

using platform::MainQueue;
using Section = FilterPanelModel::Section;

// Drives the filter panel as a user would and checks it against the model beneath it. The fixture
// builds the view over the inherited model and defaults, with its own notification center, and
// time moves only when the manual clock is advanced. A test changes the model or clicks, calls
// settle(), and then reads the rows and the filter state side by side.
class FilterPanelViewTest : public test::FolderModelTest {
protected:
    test::ManualClockScope clock;
    platform::NotificationCenter center;
    std::unique_ptr<FilterPanelView> view;

    FilterPanelViewTest() {
        test::uiTestApplication();
        view = std::make_unique<FilterPanelView>(FilterPanelModel::make(*model, defaults, center));
        view->resize(250, 700);
        view->show();
    }
    // The view goes first because it is built on the model and the center. The clock then moves on
    // while both still exist, so work due within 0.3 s does not outlive them.
    ~FilterPanelViewTest() override {
        view.reset();
        clock.advance(0.3);
    }

    std::vector<SimpleFilterItemView*> rows(Section section) const {
        std::vector<SimpleFilterItemView*> out;
        // The cast is unchecked: it holds only while the rows of a section are
        // SimpleFilterItemView widgets.
        for (QWidget* w : view->section(section)->rows()) out.push_back(static_cast<SimpleFilterItemView*>(w));
        return out;
    }
    void settle() {
        clock.advance(0.3);
        QApplication::processEvents();
    }
};

TEST_F(FilterPanelViewTest, RowsFollowTheFilterStateAndAClickSelects) {
    for (Section section : FilterPanelModel::allSections())
        EXPECT_TRUE(rows(section).empty()) << FilterPanelModel::title(section);
    EXPECT_FALSE(view->section(Section::dateModified)->body()->isVisible()) << "starts collapsed";
    EXPECT_TRUE(view->section(Section::dateCreated)->body()->isVisible());

    model->navigateTo(makeFolder("Shoot", {"a.jpg", "b.jpg", "c.png"}));
    settle();
    auto types = rows(Section::fileType);
    // Three files give two types, so this has to stop the test before types[1] is read.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0]->name(), "JPEG image");
    EXPECT_EQ(types[0]->countText(), "(2)");
    EXPECT_FALSE(types[1]->isSelected());

    QTest::mouseClick(types[1], Qt::LeftButton);
    settle();
    EXPECT_TRUE(model->filterState().fileTypes().get()[1].isSelected);
    // Fetched again rather than read through types, so the check holds even if the panel has
    // replaced its row widgets.
    EXPECT_TRUE(rows(Section::fileType)[1]->isSelected());
    EXPECT_EQ(model->filteredItems().get().size(), 1u);

    view->clearFiltersButton()->click();
    settle();
    EXPECT_FALSE(rows(Section::fileType)[1]->isSelected());
    EXPECT_EQ(model->filteredItems().get().size(), 3u);
}

TEST_F(FilterPanelViewTest, AClickAnywhereOnTheHeaderLineFoldsTheSectionAndItIsRemembered) {
    FilterSectionView* section = view->section(Section::orientation);
    QWidget* header = section->header();
    // Far right of the title, on the blank part of the line.
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, QPoint(header->width() - 5, header->height() / 2));
    EXPECT_FALSE(section->isExpanded());
    EXPECT_FALSE(model->filterState().isOrientationExpanded().get());

    QTest::mouseClick(view->section(Section::catalogFileType)->header(), Qt::LeftButton);
    // An empty optional does not equal false, so this passes only if the fold was really stored.
    EXPECT_EQ(defaults.optionalBool(FilterPanelModel::isCatalogExpandedKey), false);
    model->filterState().isOrientationExpanded().set(true);
}

}  // namespace
}  // namespace vt
