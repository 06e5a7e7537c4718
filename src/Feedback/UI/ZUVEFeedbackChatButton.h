// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/Palette/ChatButtonGesture.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

class QMimeData;

namespace vt {

namespace platform {
class UserDefaults;
}

inline constexpr const char* feedbackChatButtonOffsetKey = "ZUVEFeedbackChatButtonOffset";

// The round blue button that opens and closes the feedback palette; files, images and web
// addresses dropped on it go to the next feedback message. A movable button (the browser
// window's) lies over its parent, rests in the parent's bottom-right corner and can be
// dragged anywhere inside it; where it was dragged is kept in the user defaults. A fixed
// button is placed by its host. Either way the widget is 72 × 72: the 44-point circle with
// 14 points around it, and only the circle takes the pointer.
class ZUVEFeedbackChatButton : public QWidget {
    Q_OBJECT
public:
    struct Services {
        platform::UserDefaults* defaults = nullptr;  // null: the standard defaults
        std::function<void()> toggle;                // a click; the shared palette's toggle when unset
        std::function<void()> show;                  // after an accepted drop; the shared palette's show
        // A drop; true when anything was taken. The shared chat model when unset.
        std::function<bool(const QMimeData&)> acceptDrop;
    };

    static constexpr int side = int(ChatButtonGesture::side);
    static constexpr int margin = 14;
    static constexpr int diameter = 44;

    // A fixed button.
    explicit ZUVEFeedbackChatButton(QWidget* parent = nullptr);
    ZUVEFeedbackChatButton(QWidget* parent, Services services);
    // A movable one when `movable`; it places itself in `parent`.
    ZUVEFeedbackChatButton(bool movable, QWidget* parent);
    ZUVEFeedbackChatButton(bool movable, QWidget* parent, Services services);
    ~ZUVEFeedbackChatButton() override;

    bool movable() const { return gesture_.movable(); }
    bool hovering() const { return hovering_; }
    bool dropTargeted() const { return dropTargeted_; }
    bool pressed() const { return gesture_.pressed(); }
    // The offset as kept (from the defaults, or the end of the last move).
    platform::Size offset() const { return gesture_.offset(); }
    // The offset as shown in the current parent.
    platform::Size displayedOffset() const;
    double scale() const { return pressed() ? 0.94 : 1.0; }

    // The accessibility press action and a click.
    void toggle();
    // A fixed button kept `leading` points from its parent's left edge and `bottom` points
    // above its bottom edge (the editor windows place it so over the edit view).
    void pinToParent(int leading, int bottom);

    QSize sizeHint() const override { return {side, side}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What the button's picture depends on.
    struct Look {
        double scale = 1;
        bool hovering = false;
        bool dropTargeted = false;
        double devicePixelRatio = 1;
        bool operator==(const Look&) const = default;
    };
    QImage drawPicture(const Look& look) const;

    void setUp(QWidget* parent);
    void relayout();
    std::optional<platform::Size> parentSize() const;
    bool inCircle(const QPointF& point) const;
    void setHovering(bool hovering);
    platform::UserDefaults& defaults() const;

    Services services_;
    ChatButtonGesture gesture_;
    std::optional<QPoint> pin_;  // leading, bottom
    bool tracking_ = false;
    QPointF pressGlobal_;
    bool hovering_ = false;
    bool dropTargeted_ = false;
    QImage picture_;
    Look pictureLook_;
};

// Makes the accessibility interface of chat buttons (one button element named "Send
// Feedback" whose press action toggles the palette). Called once; the buttons call it.
void installChatButtonAccessibility();

}  // namespace vt
