// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/ZUVEComposerTextView.h"

#include "Feedback/UI/FeedbackPaletteStyle.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace vt {

namespace {

// Turns a plain text editor into a message composer that reports what the user does through
// callbacks and tolerates unset ones. Return keys lead to onCommandReturn, onSend or a line break.
// Dropped and pasted files are filtered by readComposerFileURLs and go to onFiles. Other drags go
// to the base class with dropping_ set, which is how the two mime data methods tell a drop from a
// paste.
bool isCommandReturn(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & Qt::ControlModifier);
}

}  // namespace

// Judges files by name alone, without touching the disk. Entries that don't qualify are skipped
// singly, so a mixed list still yields the ones that do, in their order.
std::vector<std::filesystem::path> readComposerFileURLs(const QMimeData& data) {
    std::vector<std::filesystem::path> files;
    if (!data.hasUrls()) return files;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        const std::filesystem::path path(url.toLocalFile().toStdString());
        std::string extension = path.extension().string();
        // The extension includes its dot, so this drops both "" and a lone ".". For ".PNG" the dot
        // is then removed and the rest lowered to "png".
        if (extension.size() < 2) continue;
        extension.erase(0, 1);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        if (std::find(composerFileExtensions.begin(), composerFileExtensions.end(), extension) !=
            composerFileExtensions.end())
            files.push_back(path);
    }
    return files;
}

ZUVEComposerTextView::ZUVEComposerTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("FeedbackComposer"));
    setFont(feedback_style::font(12));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    setUndoRedoEnabled(true);
    setAcceptDrops(true);
}

bool ZUVEComposerTextView::event(QEvent* event) {
    // Ctrl+Return belongs to the composer while it has the focus, not to a window shortcut.
    if (event->type() == QEvent::ShortcutOverride && isCommandReturn(static_cast<QKeyEvent*>(event))) {
        // Once this is accepted, Qt delivers the keys as an ordinary key press, which
        // keyPressEvent then handles.
        event->accept();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void ZUVEComposerTextView::keyPressEvent(QKeyEvent* event) {
    // Must come before the plain Return test, which Ctrl+Return would also pass. The key is
    // consumed even with no callback set, so no line break slips in.
    if (isCommandReturn(event)) {
        if (onCommandReturn) onCommandReturn();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        if (onSend) onSend();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Shift+Return: a plain line break (Qt would insert a line separator).
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ZUVEComposerTextView::mousePressEvent(QMouseEvent* event) {
    if (QWidget* w = window(); w && !w->isActiveWindow()) w->activateWindow();
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    QPlainTextEdit::mousePressEvent(event);
}

void ZUVEComposerTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && !readComposerFileURLs(*event->mimeData()).empty()) {
        // Always a copy: if a move were reported, the source might delete its file.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    // The base class calls canInsertFromMimeData from within this handler. Without the flag that
    // method would answer true to every kind of drag.
    dropping_ = true;
    QPlainTextEdit::dragEnterEvent(event);
    dropping_ = false;
}

void ZUVEComposerTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && !readComposerFileURLs(*event->mimeData()).empty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    dropping_ = true;
    QPlainTextEdit::dragMoveEvent(event);
    dropping_ = false;
}

void ZUVEComposerTextView::dropEvent(QDropEvent* event) {
    if (event->mimeData()) {
        const auto files = readComposerFileURLs(*event->mimeData());
        if (!files.empty()) {
            if (onFiles) onFiles(files);
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
    }
    // The base class inserts the dropped text during this call, so the flag must stay set until it
    // returns.
    dropping_ = true;
    QPlainTextEdit::dropEvent(event);
    dropping_ = false;
}

bool ZUVEComposerTextView::canInsertFromMimeData(const QMimeData* source) const {
    if (dropping_) return QPlainTextEdit::canInsertFromMimeData(source);
    return true;  // a paste may bring files or images as well as text
}

// Both the paste key and the context menu's Paste come here; a drop's text does too, and
// takes the ordinary way.
void ZUVEComposerTextView::insertFromMimeData(const QMimeData* source) {
    if (dropping_ || !source) {
        if (source) QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Files come first because copied files often carry their addresses as text too, which would
    // otherwise land in the message.
    const auto files = readComposerFileURLs(*source);
    if (!files.empty()) {
        if (onFiles) onFiles(files);
        return;
    }
    // The callback gets no data and has to find the images itself. True ends the paste; false lets
    // the text be inserted.
    if (onPasteImages && onPasteImages()) return;
    if (source->hasText()) insertPlainText(source->text());
}

}  // namespace vt
