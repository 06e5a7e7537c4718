// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/ZUVEFeedbackPalettePanel.h"

#include "Feedback/Palette/PalettePlacement.h"
#include "Feedback/UI/FeedbackPaletteStyle.h"
#include "Platform/UI/WindowCloseKeys.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace vt {

namespace {

// Frames one content widget in a dark top-level window and turns its key, move, resize and close
// events into three optional callbacks. Close keys take two steps: event() claims the shortcut,
// then keyPressEvent() calls onCancel. The panel does not hide itself on those keys; that is left
// to the callback. Unset callbacks are skipped.
QPalette darkPalette() {
    QPalette dark;
    const QColor text(230, 230, 230);
    dark.setColor(QPalette::Window, feedback_style::panelBackground());
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, QColor(28, 28, 30));
    dark.setColor(QPalette::AlternateBase, QColor(44, 44, 46));
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::PlaceholderText, feedback_style::secondary());
    dark.setColor(QPalette::Button, QColor(58, 58, 60));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, feedback_style::accent());
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(50, 50, 52));
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Light, QColor(70, 70, 72));
    dark.setColor(QPalette::Midlight, QColor(60, 60, 62));
    dark.setColor(QPalette::Mid, QColor(40, 40, 42));
    dark.setColor(QPalette::Dark, QColor(20, 20, 20));
    dark.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group writes all groups, so the Disabled colours must come after the
    // general ones or they would be overwritten.
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    // Some Qt styles draw disabled text with an offset copy in the Light colour; transparent makes
    // that copy vanish.
    dark.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    return dark;
}

}  // namespace

ZUVEFeedbackPalettePanel::ZUVEFeedbackPalettePanel(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      content_(content) {
    setObjectName(QStringLiteral("ZUVEFeedbackPalettePanel"));
    setWindowTitle(QStringLiteral("Feedback"));
    // Closing only hides the panel, so it and its content can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setPalette(darkPalette());
    setAutoFillBackground(true);
    setMinimumSize(int(palette_placement::minimumWidth), int(palette_placement::minimumHeight));
    resize(int(palette_placement::contentWidth), int(palette_placement::contentHeight));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the panel the parent of content_, which is then deleted with it.
    layout->addWidget(content_);
}

bool ZUVEFeedbackPalettePanel::event(QEvent* event) {
    // Ctrl+W is the main menu's application-wide Close too: claimed here, before shortcuts are
    // looked up, so the key press reaches the palette instead of closing the window behind it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Escape is left unclaimed so that views inside and their shortcuts get it first.
        if (key->key() != Qt::Key_Escape && platform::isWindowCloseKey(*key)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void ZUVEFeedbackPalettePanel::keyPressEvent(QKeyEvent* event) {
    // Qt passes a key press up to here only when the focused child ignored it.
    if (platform::isWindowCloseKey(*event)) {
        if (onCancel) onCancel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZUVEFeedbackPalettePanel::moveEvent(QMoveEvent* event) {
    // Moves made by code arrive here too, not just the user's.
    QWidget::moveEvent(event);
    if (onFrameChanged) onFrameChanged();
}

void ZUVEFeedbackPalettePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (onFrameChanged) onFrameChanged();
}

void ZUVEFeedbackPalettePanel::closeEvent(QCloseEvent* event) {
    // Runs before Qt hides the window, so the panel is still visible during the callback.
    if (onClose) onClose();
    QWidget::closeEvent(event);
}

}  // namespace vt
