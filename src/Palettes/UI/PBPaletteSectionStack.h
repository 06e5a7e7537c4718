// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Sections/PaletteCollapsedSections.h"
#include "Palettes/Sections/PaletteSectionPath.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vt {

class PBPaletteCollapsibleSection;
class PBPaletteStackScrollView;

// A palette's list of controls as collapsible sections. Add headers and rows in display
// order, each with the path of its section; folding a section hides every row and nested
// header below it. Which sections are folded is kept under the defaults key, if any.
// Lives as long as its scroll view.
class PBPaletteSectionStack : public QObject {
    Q_OBJECT
public:
    struct Entry {
        PaletteSectionPath path;
        QPointer<QWidget> view;
        QPointer<PBPaletteCollapsibleSection> section;  // set when the entry is a header
    };

    PBPaletteSectionStack(PBPaletteStackScrollView* scroll, std::optional<std::string> defaultsKey,
                          platform::UserDefaults& defaults = platform::UserDefaults::standard());

    PBPaletteStackScrollView* scroll() const { return scroll_; }
    const std::optional<std::string>& defaultsKey() const { return collapsed_.defaultsKey(); }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::set<std::string>& collapsed() const { return collapsed_.keys(); }

    // Called after every re-layout caused by folding (for example to resize the panel).
    std::function<void()> onSectionsChanged;

    PBPaletteCollapsibleSection* addSection(int level, const PaletteSectionPath& path);
    void addRow(QWidget* view, const PaletteSectionPath& path);
    // Folds or unfolds every section at once, without animating the triangles.
    void setAllExpanded(bool expand);

    void sectionToggled(PBPaletteCollapsibleSection* section);
    bool isVisible(const PaletteSectionPath& path, bool isSection) const;
    void relayout();

private:
    PBPaletteStackScrollView* scroll_;
    PaletteCollapsedSections collapsed_;
    std::vector<Entry> entries_;
};

}  // namespace vt
