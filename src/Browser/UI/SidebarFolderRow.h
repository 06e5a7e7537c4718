// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QHBoxLayout;

namespace vt {

// The sidebar's generic folder row: thumbnail, title over a one-line subtitle (which carries
// the tooltip), and an accessory at the trailing edge, on a rounded background that shows
// selection and drop hover. A click anywhere runs the tap action.
class SidebarFolderRow : public QWidget {
    Q_OBJECT
public:
    // The fill of a selected folder row.
    static QColor sidebarSelectionColor();

    SidebarFolderRow(QWidget* thumbnail, QWidget* accessory, QWidget* parent = nullptr);

    // Rich text; the caller colours it.
    void setTitle(const QString& title);
    // An empty optional hides the subtitle.
    void setSubtitle(const std::optional<QString>& subtitle, const QString& tooltip);
    void setFlags(bool selected, bool dropTargeted, bool dimmed);

    QWidget* accessory() const { return accessory_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    bool isSelected() const { return selected_; }
    bool isDropTargeted() const { return dropTargeted_; }
    bool isDimmed() const { return dimmed_; }

    std::function<void()> onTap;

    static constexpr double kCornerRadius = 14;
    static constexpr double kDimmedOpacity = 0.45;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A drag that starts from the press cancels the tap.
    void cancelTap() { pressed_ = false; }
    bool isPressed() const { return pressed_; }

private:
    void applySubtitleColour();

    QLabel* title_;
    QLabel* subtitle_;
    QWidget* accessory_;
    bool selected_ = false;
    bool dropTargeted_ = false;
    bool dimmed_ = false;
    bool pressed_ = false;
};

}  // namespace vt
