// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

namespace vt {

// The feedback palette's floating window: a tool window titled "Feedback" that stays above
// the browser and editor windows, in the dark appearance. Escape that no view inside takes,
// and Ctrl+W, hide it; moving, resizing and closing are reported to its controller.
class ZUVEFeedbackPalettePanel : public QWidget {
    Q_OBJECT
public:
    explicit ZUVEFeedbackPalettePanel(QWidget* content);

    std::function<void()> onCancel;        // Escape or Ctrl+W
    std::function<void()> onFrameChanged;  // moved or resized
    std::function<void()> onClose;         // the close button

    QWidget* content() const { return content_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* content_;
};

}  // namespace vt
