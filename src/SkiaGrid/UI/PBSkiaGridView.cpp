// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/PBSkiaGridView.h"

#include "Metadata/Sidecar/SidecarDropFile.h"
#include "SkiaGrid/Input/GridXMPDrop.h"
#include "SkiaGrid/UI/GridGlyphs.h"
#include "SkiaGrid/UI/GridKeyMapping.h"
#include "SkiaGrid/UI/PBGridAXCell.h"
#include "SkiaGrid/UI/PBSkiaGridViewAccessible.h"
#include "SkiaGrid/View/GridAccessibility.h"

#include <algorithm>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace vt {

namespace {

// Qt counts a mouse wheel's notch as 120 eighths of a degree.
constexpr double kAngleUnitsPerNotch = 120;

GridPoint gridPoint(const QPointF& point) { return {point.x(), point.y()}; }

std::int64_t threadCPUMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The picture under the pointer while an item is dragged, in points.
constexpr int kDragImageSize = 64;
const QColor kDragGlyph = QColor::fromRgba(0xFFE6E6E6);

QPixmap dragImage(bool folder, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(kDragImageSize, kDragImageSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF area(0, 0, kDragImageSize, kDragImageSize);
    if (folder)
        drawFolderGlyph(painter, area, kDragGlyph);
    else
        drawPhotoGlyph(painter, area, kDragGlyph);
    return pixmap;
}

}  // namespace

PBSkiaGridView::PBSkiaGridView(QWidget* parent, GridThumbnails::Options options)
    : QWidget(parent), core_(GridViewCore::create(std::move(options))), input_(*core_) {
    static std::once_flag accessibilityFactory;
    std::call_once(accessibilityFactory, [] { QAccessible::installFactory(&PBSkiaGridViewAccessible::factory); });
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Sidecar files dropped onto photos.
    setAcceptDrops(true);
    core_->onAccessibilitySelectionChanged = [this] { axNoteSelectionChanged(); };
    core_->canRender = [this] {
        if (isExposed()) return true;
        frameMissed_ = true;
        return false;
    };
    core_->onFrame = [this](GridFrame frame) {
        frame_ = std::move(frame);
        update();
    };
    core_->setBackingScale(devicePixelRatioF());
    logFrames_ = qEnvironmentVariableIsSet("VANTREL_GRID_FRAME_LOG");
}

PBSkiaGridView::~PBSkiaGridView() {
    core_->canRender = nullptr;
    core_->onFrame = nullptr;
    core_->onAccessibilitySelectionChanged = nullptr;
    releaseAXCells();
}

bool PBSkiaGridView::isExposed() const {
    if (!isVisible()) return false;
    const QWindow* window = this->window()->windowHandle();
    return window && window->isExposed();
}

QString PBSkiaGridView::renderBackendName() const { return QStringLiteral("qpainter"); }

bool PBSkiaGridView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            core_->magnify(gesture->value(), gridPoint(gesture->position()));
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void PBSkiaGridView::paintEvent(QPaintEvent* event) {
    if (devicePixelRatioF() != core_->backingScale()) {
        // Moved to a screen of another density: the next frame asks for other sizes.
        core_->setBackingScale(devicePixelRatioF());
        core_->viewDidChangeBackingProperties();
    }
    if (frameMissed_) {
        // The window shows again after frames were skipped: bring the picture up to date.
        frameMissed_ = false;
        frame_ = core_->buildFrame();
    }
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t cpuStarted = threadCPUMicros();
    const std::uint64_t madeBefore = painter_.pictures().picturesMade();
    {
        QPainter painter(this);
        painter_.paint(painter, frame_, devicePixelRatioF(), QRectF(event->rect()));
    }
    ++framesPainted_;
    if (logFrames_) {
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        // Whole numbers only: the process locale may write decimals with a comma.
        const auto shown = std::count_if(frame_.cells.begin(), frame_.cells.end(),
                                         [](const GridCellFrame& cell) { return bool(cell.image); });
        // cpu_us: the paint's own processor time, which other processes on the machine do not
        // stretch; made: pictures filtered for it.
        std::printf("grid frame %llu scroll %lld cells %zu paint_us %lld images %lld pitch %lld cpu_us %lld made %llu\n",
                    static_cast<unsigned long long>(framesPainted_),
                    static_cast<long long>(std::llround(core_->scrollOffset())), frame_.cells.size(),
                    static_cast<long long>(micros), static_cast<long long>(shown),
                    static_cast<long long>(std::llround(core_->rowPitch())),
                    static_cast<long long>(threadCPUMicros() - cpuStarted),
                    static_cast<unsigned long long>(painter_.pictures().picturesMade() - madeBefore));
        std::fflush(stdout);
    }
}

void PBSkiaGridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Qt resizes between two paints: the frame is worked out now so the paint that follows
    // already shows the new layout.
    core_->setFrameSize(width(), height(), true);
}

void PBSkiaGridView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    core_->setBackingScale(devicePixelRatioF());
    core_->viewDidMoveToWindow();
}

void PBSkiaGridView::wheelEvent(QWheelEvent* event) {
    GridWheelEvent wheel;
    wheel.location = gridPoint(event->position());
    wheel.zoomModifier = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0;
    if (!event->pixelDelta().isNull()) {
        wheel.deltaY = event->pixelDelta().y();
    } else {
        // With Alt held some platforms turn the wheel sideways.
        const int angle = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        const double notches = angle / kAngleUnitsPerNotch;
        if (wheel.zoomModifier) {
            wheel.deltaY = notches;
            wheel.lineDeltas = true;
        } else {
            // A notch scrolls the desktop's wheel step, a line being a row of cells; a
            // free-spinning wheel sends parts of a notch and scrolls by as much. Whole points,
            // so that the cells keep their pixel phase and their drawn pictures.
            wheel.deltaY = std::round(notches * QApplication::wheelScrollLines() * core_->rowPitch());
        }
    }
    core_->scrollWheel(wheel);
    event->accept();
}

// MARK: pointer and keys

void PBSkiaGridView::press(QMouseEvent* event, int clickCount) {
    setFocus(Qt::MouseFocusReason);
    GridMouseEvent press;
    press.location = gridPoint(event->position());
    press.clickCount = clickCount;
    press.modifiers = gridModifiers(event->modifiers());
    input_.mouseDown(press);
    event->accept();
}

void PBSkiaGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // The secondary button asks for the context menu (contextMenuEvent).
        QWidget::mousePressEvent(event);
        return;
    }
    press(event, 1);
}

void PBSkiaGridView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends the second press of a double click here instead of to mousePressEvent.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    press(event, 2);
}

void PBSkiaGridView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (const GridItemRef item = input_.mouseDragged(gridPoint(event->position())))
        startDrag(item);
    event->accept();
}

void PBSkiaGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) input_.mouseUp();
    QWidget::mouseReleaseEvent(event);
}

void PBSkiaGridView::keyPressEvent(QKeyEvent* event) {
    if (!isModifierKey(event->key()) && input_.keyDown(gridKeyEvent(*event))) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PBSkiaGridView::contextMenuEvent(QContextMenuEvent* event) {
    const GridItemRef item = input_.contextMenuItemAtPoint(gridPoint(event->pos()));
    event->accept();
    if (!item || !menuForItem) return;
    std::unique_ptr<QMenu> menu = menuForItem(item);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu.release()->popup(event->globalPos());
}

// MARK: drag source

std::unique_ptr<QMimeData> PBSkiaGridView::dragMimeData(const PBGridItem& item) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(item.url().string()))});
    data->setData(QString::fromLatin1(kGridDragSourceType), QByteArray(kGridDragSourceValue));
    return data;
}

void PBSkiaGridView::startDrag(const GridItemRef& item) {
    auto* drag = new QDrag(this);
    drag->setMimeData(dragMimeData(*item).release());
    drag->setPixmap(dragImage(item->isFolder, devicePixelRatioF()));
    // Centred on the pointer.
    drag->setHotSpot(QPoint(kDragImageSize / 2, kDragImageSize / 2));
    input_.dragSessionWillBegin();
    // Some platforms delete the drag object themselves when the session ends.
    const QPointer<QDrag> session(drag);
    if (runDrag)
        runDrag(*drag);
    else
        drag->exec(Qt::CopyAction);
    if (session) session->deleteLater();
    input_.dragSessionEnded();
}

// MARK: drop target

std::vector<std::filesystem::path> PBSkiaGridView::draggedFiles(const QMimeData& data) {
    std::vector<std::filesystem::path> files;
    if (!data.hasUrls()) return files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

void PBSkiaGridView::dragEnterEvent(QDragEnterEvent* event) {
    const auto files = draggedFiles(*event->mimeData());
    const bool copy = updateXMPDrag(*core_, files, gridPoint(event->position()));
    const auto delegate = core_->delegate();
    // Qt sends no further moves for a refused entry, so a drag that could land on some
    // photo is taken in even where it enters between cells.
    if (!sidecarFileOfDrop(files) || !delegate || !delegate->implementsDropXMPFile()) {
        event->ignore();
        return;
    }
    event->setDropAction(copy ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
}

void PBSkiaGridView::dragMoveEvent(QDragMoveEvent* event) {
    if (updateXMPDrag(*core_, draggedFiles(*event->mimeData()), gridPoint(event->position()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PBSkiaGridView::dragLeaveEvent(QDragLeaveEvent* event) {
    endXMPDrag(*core_);
    event->accept();
}

void PBSkiaGridView::dropEvent(QDropEvent* event) {
    if (performXMPDrop(*core_, draggedFiles(*event->mimeData()), gridPoint(event->position()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// MARK: accessibility

std::vector<PBGridAXCell*> PBSkiaGridView::axCells() {
    const IndexRange range = axVisibleRange(*core_);
    const auto& items = core_->items();
    std::vector<PBGridAXCell*> cells;
    std::unordered_map<std::string, PublishedCell> published;
    for (std::size_t i = range.first; i < range.end; ++i) {
        const std::string& itemID = items[i]->itemID;
        PublishedCell entry;
        if (auto previous = axCells_.find(itemID); previous != axCells_.end()) {
            entry = previous->second;
            axCells_.erase(previous);
        } else {
            entry.cell = new PBGridAXCell(this, itemID);
            entry.id = QAccessible::registerAccessibleInterface(entry.cell);
        }
        cells.push_back(entry.cell);
        published.emplace(itemID, entry);
    }
    // What is left belongs to rows that scrolled away or items that left.
    releaseAXCells();
    axCells_ = std::move(published);
    return cells;
}

void PBSkiaGridView::releaseAXCells() {
    for (const auto& [itemID, entry] : axCells_) QAccessible::deleteAccessibleInterface(entry.id);
    axCells_.clear();
}

PBGridAXCell* PBSkiaGridView::axCellForSelection() {
    const auto& selected = core_->selectedItemID();
    if (!selected) return nullptr;
    for (PBGridAXCell* cell : axCells())
        if (cell->itemID() == *selected) return cell;
    return nullptr;
}

std::int64_t PBSkiaGridView::axIndexOfItemID(const std::optional<std::string>& itemID) const {
    return itemID ? core_->indexOfItemID(*itemID) : -1;
}

GridItemRef PBSkiaGridView::axItemAtIndex(std::int64_t index) const {
    const auto& items = core_->items();
    return index >= 0 && std::size_t(index) < items.size() ? items[std::size_t(index)] : nullptr;
}

void PBSkiaGridView::axSelectIndex(std::int64_t index) {
    core_->selectIndex(index, true);
    core_->ensureSelectionVisible();
}

void PBSkiaGridView::axOpenIndex(std::int64_t index) {
    const GridItemRef item = axItemAtIndex(index);
    if (!item) return;
    axSelectIndex(index);
    if (auto delegate = core_->delegate()) delegate->gridViewOpenItem(*core_, item, 0);
}

void PBSkiaGridView::axNoteSelectionChanged() {
    // Publishing cells costs a walk of the visible rows: only for a listening screen reader.
    if (!(isScreenReaderActive ? isScreenReaderActive() : QAccessible::isActive())) return;
    auto post = [this](QAccessibleEvent& event) {
        if (postAccessibilityEvent)
            postAccessibilityEvent(event);
        else
            QAccessible::updateAccessibility(&event);
    };
    QAccessibleEvent selection(this, QAccessible::SelectionWithin);
    post(selection);
    if (PBGridAXCell* cell = axCellForSelection()) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        post(focus);
    }
}

}  // namespace vt
