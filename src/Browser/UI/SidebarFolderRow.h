// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace vt {

// The sidebar's generic folder row: thumbnail, title over a one-line subtitle, and an
// accessory at the trailing edge, on a rounded background that shows selection and drop
// hover. Dimming fades the content only, never the background or outline. A click anywhere
// runs the tap action. Titles and subtitles are plain text unless a caller sets a rich title
// it built (and escaped) itself.
class SidebarFolderRow : public QWidget {
    Q_OBJECT
public:
    // The fill of a selected folder row.
    static QColor sidebarSelectionColor();
    // The fill of a row something is dragged over (the system blue at 80 %).
    static QColor dropTargetColor();

    SidebarFolderRow(QWidget* thumbnail, QWidget* accessory, QWidget* parent = nullptr);

    // Plain text, cut at its end when too long, coloured by the row's state.
    void setTitle(const QString& title);
    // Rich text the caller made and coloured.
    void setRichTitle(const QString& html);
    // An empty optional hides the subtitle; `help` is its tooltip.
    void setSubtitle(const std::optional<QString>& subtitle, const QString& help);
    void setFlags(bool selected, bool dropTargeted, bool dimmed);

    QWidget* accessory() const { return accessory_; }
    // Thumbnail, texts and accessory: what dimming fades.
    QWidget* content() const { return content_; }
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
    void applyTextColours();

    QWidget* content_;
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* accessory_;
    bool selected_ = false;
    bool dropTargeted_ = false;
    bool dimmed_ = false;
    bool pressed_ = false;
};

}  // namespace vt
