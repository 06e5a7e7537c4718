// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

namespace vt {

// The header of a sidebar section: a chevron, the section's symbol, its title and, at the
// trailing edge, its count, all in the secondary colour; a click anywhere on it toggles the
// section's expansion. The title is shown as given (callers pass translated text).
class SidebarSectionHeader : public QWidget {
    Q_OBJECT
public:
    SidebarSectionHeader(QString symbol, QString title, QWidget* parent = nullptr);

    void setCount(long long count);
    long long count() const { return count_; }
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    const QString& title() const { return title_; }
    // "chevron.down" while expanded, "chevron.right" while collapsed.
    QString chevronSymbol() const;

    // Told the new expansion after a click.
    std::function<void(bool)> onToggle;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString symbol_;
    QString title_;
    long long count_ = 0;
    bool expanded_ = true;
};

}  // namespace vt
