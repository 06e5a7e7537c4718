// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Input/GridInput.h"
#include "SkiaGrid/UI/GridFramePainter.h"
#include "SkiaGrid/View/GridViewCore.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QAccessibleEvent;
class QDrag;
class QMenu;
class QMimeData;

namespace vt {

class PBGridAXCell;

// The browser's thumbnail grid: a widget that keeps its own scroll offset (the wrapper lays
// its own scroll bar over it), zooms with a pinch or a modified wheel, and draws the frames
// its GridViewCore works out. Its state and rules live in that core, reached with core().
class PBSkiaGridView : public QWidget {
    Q_OBJECT

public:
    static constexpr double minimumThumbnailSize = GridViewCore::minimumThumbnailSize;
    static constexpr double maximumThumbnailSize = GridViewCore::maximumThumbnailSize;

    explicit PBSkiaGridView(QWidget* parent = nullptr, GridThumbnails::Options options = {});
    ~PBSkiaGridView() override;

    GridViewCore& core() const { return *core_; }
    void setDelegate(const std::shared_ptr<PBSkiaGridViewDelegate>& delegate) { core_->setDelegate(delegate); }
    // What draws the frames: "qpainter", Qt's painter on the widget's backing store, which
    // exists whenever the view does (there is no GPU context here that could be missing).
    QString renderBackendName() const;

    void setNeedsRender() { core_->setNeedsRender(); }
    void renderNow() { core_->renderNow(); }
    // The frame the next paint shows.
    const GridFrame& currentFrame() const { return frame_; }
    // The painter of the frames, for drawing a frame elsewhere (an image of the grid).
    const GridFramePainter& framePainter() const { return painter_; }

    // The pointer and key rules (selection, rating clicks, drag start).
    GridInput& input() { return input_; }

    // The context menu of an item, built by the host; none shows no menu. The item is
    // already the only selection when this is asked.
    std::function<std::unique_ptr<QMenu>(const GridItemRef& item)> menuForItem;
    // Runs a drag session to its end. Unset: QDrag::exec, which holds the event loop until
    // the drop; tests put a stand-in here.
    std::function<void(QDrag& drag)> runDrag;

    // The drag's data for an item: its file URL and the grid's drag-source mark.
    static std::unique_ptr<QMimeData> dragMimeData(const PBGridItem& item);
    // The local files a drag carries, in its order; other URLs are skipped.
    static std::vector<std::filesystem::path> draggedFiles(const QMimeData& data);

    // MARK: accessibility

    // The cells of the visible rows, in order; reuses the cells of the previous call and
    // drops those of rows that scrolled away.
    std::vector<PBGridAXCell*> axCells();
    // The published cell of the primary selection, or null.
    PBGridAXCell* axCellForSelection();
    // −1 for an identifier that is not listed.
    std::int64_t axIndexOfItemID(const std::optional<std::string>& itemID) const;
    GridItemRef axItemAtIndex(std::int64_t index) const;
    // Accessibility's press: the item becomes the selection (reported) and scrolls into view.
    void axSelectIndex(std::int64_t index);
    // Accessibility's "Open": select, then open with no modifiers.
    void axOpenIndex(std::int64_t index);
    // Tells a running screen reader that the selection changed and which cell has focus.
    void axNoteSelectionChanged();
    // Whether a screen reader listens, and where announcements go. Unset: Qt's
    // accessibility (tests stand in for both; the offscreen platform has no reader).
    std::function<bool()> isScreenReaderActive;
    std::function<void(QAccessibleEvent& event)> postAccessibilityEvent;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether the window shows anything: frames are worked out only then.
    bool isExposed() const;
    void press(QMouseEvent* event, int clickCount);
    void startDrag(const GridItemRef& item);
    void releaseAXCells();

    std::shared_ptr<GridViewCore> core_;
    GridInput input_;
    // The accessibility cells published last, by item identifier, with their numbers in
    // Qt's accessibility cache, which owns them once registered.
    struct PublishedCell {
        PBGridAXCell* cell = nullptr;
        unsigned id = 0;
    };
    std::unordered_map<std::string, PublishedCell> axCells_;
    GridFrame frame_;
    GridFramePainter painter_;
    // A frame was asked for while the window was hidden; the next paint works it out.
    bool frameMissed_ = false;
    // With VANTREL_GRID_FRAME_LOG set, each paint writes a line to standard output (standard
    // error goes to the log file): frames so far, the scroll offset, the cells, the paint's
    // time, the cells that show their image and the row pitch, so that a test or a benchmark driving the
    // real program sees it keep up.
    bool logFrames_ = false;
    std::uint64_t framesPainted_ = 0;
};

}  // namespace vt
