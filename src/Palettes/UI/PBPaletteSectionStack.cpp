// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteSectionStack.h"

#include "Palettes/UI/PBPaletteCollapsibleSection.h"
#include "Palettes/UI/PBPaletteFlippedView.h"
#include "Palettes/UI/PBPaletteStackScrollView.h"

#include <QLayout>

namespace vt {

// Keeps a flat, ordered list of headers and rows and derives what is shown from one set of folded
// sections. A toggle or setAllExpanded changes that set first, and relayout then brings the
// widgets in line with it. The scroll view is the QObject parent, so it destroys the stack along
// with itself.
PBPaletteSectionStack::PBPaletteSectionStack(PBPaletteStackScrollView* scroll, std::optional<std::string> defaultsKey,
                                             platform::UserDefaults& defaults)
    : QObject(scroll), scroll_(scroll), collapsed_(std::move(defaultsKey), defaults) {}

PBPaletteCollapsibleSection* PBPaletteSectionStack::addSection(int level, const PaletteSectionPath& path) {
    auto* section = new PBPaletteCollapsibleSection(path, level, !collapsed_.isCollapsed(path));
    // The header holds this callback, so the guarded pointer makes a toggle after the stack's
    // destruction do nothing.
    QPointer<PBPaletteSectionStack> stack(this);
    section->onToggle = [stack](PBPaletteCollapsibleSection* toggled) {
        if (stack) stack->sectionToggled(toggled);
    };
    scroll_->append(section);
    entries_.push_back({path, section, section});
    section->setHidden(!isVisible(path, true));
    return section;
}

void PBPaletteSectionStack::addRow(QWidget* view, const PaletteSectionPath& path) {
    scroll_->append(view);
    entries_.push_back({path, view, nullptr});
    view->setHidden(!isVisible(path, false));
}

void PBPaletteSectionStack::setAllExpanded(bool expand) {
    std::vector<PaletteSectionPath> sections;
    for (const Entry& entry : entries_)
        if (entry.section) sections.push_back(entry.path);
    collapsed_.setAllExpanded(expand, sections);
    for (const Entry& entry : entries_) {
        if (!entry.section) continue;
        const bool expanded = !collapsed_.isCollapsed(entry.path);
        if (entry.section->isExpanded() != expanded) entry.section->setExpanded(expanded, false);
    }
    relayout();
}

void PBPaletteSectionStack::sectionToggled(PBPaletteCollapsibleSection* section) {
    collapsed_.setExpanded(section->path(), section->isExpanded());
    relayout();
}

bool PBPaletteSectionStack::isVisible(const PaletteSectionPath& path, bool isSection) const {
    return collapsed_.isVisible(path, isSection);
}

void PBPaletteSectionStack::relayout() {
    for (const Entry& entry : entries_) {
        // An entry whose widget was deleted elsewhere stays in the list with a null pointer.
        if (!entry.view) continue;
        const bool hidden = !isVisible(entry.path, entry.section != nullptr);
        // isHidden() reads the widget's own flag, whereas isVisible() is also false while the
        // palette itself is hidden, so this comparison works for a closed palette too.
        if (entry.view->isHidden() != hidden) entry.view->setHidden(hidden);
    }
    // Applied at once and not on a later event, so that a listener of onSectionsChanged can
    // measure the new layout.
    scroll_->documentView()->layout()->activate();
    if (onSectionsChanged) onSectionsChanged();
}

}  // namespace vt
