// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace vt {

class SidebarSectionHeader;

// The frame of a shared-folder section of the sidebar: 4 above, a divider, the collapsible
// header and the body that the header shows and hides. A section with nothing to list hides
// itself whole, so it takes no space.
class SharedSidebarSection : public QWidget {
    Q_OBJECT
public:
    SharedSidebarSection(QString symbol, QString title, bool expanded, QWidget* parent = nullptr);

    SidebarSectionHeader* header() const { return header_; }
    QWidget* body() const { return body_; }
    bool isExpanded() const;
    // True while the section hides itself for want of folders.
    bool showsNothing() const { return isHidden(); }

protected:
    // A row padded by 8 on each side and 2 above and below, and `indent` more on the leading side.
    QWidget* padded(QWidget* row, int indent = 0);
    // Drops the body's widgets (after the current event: a row may be running its menu).
    void clearBody();
    void addToBody(QWidget* widget);
    void setEmpty(bool empty) { setVisible(!empty); }

private:
    SidebarSectionHeader* header_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
};

}  // namespace vt
