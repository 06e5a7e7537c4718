// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FolderDropZoneView.h"

#include <QDragEnterEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

#include <vector>

namespace vt {

namespace {

// Lights a square while local files are dragged over it and passes the dropped ones to its
// FolderDropZone. That object also holds the targeted flag: the drag handlers change it through
// setTargeted(), and paintEvent() draws nothing while it is off. A failed copy comes back through
// the handler set in the constructor, which shows the alert.
std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (!data) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

}  // namespace

void showCopyFailedAlert(QWidget* parent, const std::string& description) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Copy Failed"), QStringLiteral("Copy Failed"),
                      QMessageBox::Ok, parent);
    alert.setInformativeText(QStringLiteral("Could not copy file: ") + QString::fromStdString(description));
    // exec() runs its own event loop and returns only when the alert is dismissed.
    alert.exec();
}

FolderDropZoneView::FolderDropZoneView(FolderDropZone zone, QWidget* parent) : QWidget(parent), zone_(std::move(zone)) {
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // The pointer turns null when the widget is deleted, so a failure reported later still shows
    // its alert, just without a parent window.
    QPointer<FolderDropZoneView> self(this);
    zone_.setCopyFailedHandler([self](const std::string& description) {
        showCopyFailedAlert(self ? self->window() : nullptr, description);
    });
}

void FolderDropZoneView::paintEvent(QPaintEvent*) {
    if (!zone_.isDropTargeted()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path. With a width of 4 the path moves in by 2, which keeps the
    // whole outline within the widget.
    const qreal inset = kOutlineWidth / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius, kCornerRadius);
    QColor fill(Qt::blue);
    fill.setAlphaF(kFillOpacity);
    painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(QColor(Qt::blue), kOutlineWidth));
}

void FolderDropZoneView::dragEnterEvent(QDragEnterEvent* event) {
    // Without a local file the event stays unaccepted, so the drag is not taken here.
    if (localFiles(event->mimeData()).empty()) return;
    event->acceptProposedAction();
    setTargeted(true);
}

void FolderDropZoneView::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void FolderDropZoneView::dropEvent(QDropEvent* event) {
    // Cleared before the files are handled, so a refused drop also ends the highlight.
    setTargeted(false);
    if (zone_.handleDrop(localFiles(event->mimeData()))) event->acceptProposedAction();
}

void FolderDropZoneView::setTargeted(bool targeted) {
    // Repaints only when the flag really changes.
    if (zone_.isDropTargeted() == targeted) return;
    zone_.setDropTargeted(targeted);
    update();
}

}  // namespace vt
