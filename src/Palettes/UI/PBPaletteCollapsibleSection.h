// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Sections/PaletteSectionPath.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace vt {

class PBPaletteDisclosureTriangle;

// A section header in a palette's section stack: a disclosure triangle and the section's
// title, indented by its nesting level. A click folds or unfolds the section.
class PBPaletteCollapsibleSection : public QWidget {
    Q_OBJECT
public:
    PBPaletteCollapsibleSection(PaletteSectionPath path, int level, bool isExpanded, QWidget* parent = nullptr);

    const PaletteSectionPath& path() const { return path_; }
    int level() const { return level_; }
    bool isExpanded() const { return isExpanded_; }
    bool isHovered() const { return hovered_; }
    PBPaletteDisclosureTriangle* triangle() const { return triangle_; }
    QLabel* titleLabel() const { return title_; }

    // Called after each click, with the new state already set.
    std::function<void(PBPaletteCollapsibleSection*)> onToggle;

    // Sets the state and turns the triangle to it.
    void setExpanded(bool expanded, bool animated);
    // White behind the header: 5 % for nested sections, 6 % more while hovered.
    double backgroundOpacity() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    PaletteSectionPath path_;
    int level_;
    bool isExpanded_;
    bool hovered_ = false;
    PBPaletteDisclosureTriangle* triangle_;
    QLabel* title_;
};

}  // namespace vt
