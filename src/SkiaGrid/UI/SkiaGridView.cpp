// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/SkiaGridView.h"

#include "Cache/UI/FolderIconCache.h"
#include "Platform/Notifications/ApplicationNotifications.h"
#include "SkiaGrid/UI/GridAlertBox.h"
#include "SkiaGrid/UI/GridMenuAdapter.h"
#include "SkiaGrid/UI/GridRenameSheet.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "Utils/UI/ScrollbarView.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextEdit>

#include <algorithm>
#include <cstring>

namespace vt {

namespace {

// Straight-alpha RGBA8 in sRGB, as the grid's thumbnails are.
platform::Picture pictureFromImage(const QImage& image) {
    if (image.isNull()) return {};
    // RGBA8888 is Qt's straight-alpha format with a fixed byte order, so premultiplied icons are
    // converted here and the rows can then be copied as bytes.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    auto buffer = platform::PictureBuffer::allocate(rgba.width(), rgba.height(), platform::PixelFormat::rgba8());
    if (!buffer) return {};
    for (int y = 0; y < rgba.height(); ++y) std::memcpy(buffer->row(y), rgba.constScanLine(y), buffer->bytesPerRow());
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

// Returns the binding with its setter wrapped: the observer hears each written value first, then
// the original setter gets it. Reading is unchanged, so a value the host changes by itself does
// not reach the observer.
template <class T>
GridBinding<T> alsoTelling(GridBinding<T> binding, std::function<void(T)> observer) {
    // The old setter is moved into inner before the new one is stored, so the wrapper calls the
    // host's setter and not itself.
    binding.set = [inner = GridBinding<T>{{}, std::move(binding.set)}, observer = std::move(observer)](T value) {
        observer(value);
        inner.assign(value);
    };
    return binding;
}

}  // namespace

// The order matters: both child widgets must exist before the callbacks that use them are built,
// and the services must be completed and the bindings wrapped before the coordinator receives
// them.
SkiaGridView::SkiaGridView(SkiaGridRepresentable state, SkiaGridHostServices services, QWidget* parent)
    : QWidget(parent) {
    grid_ = new PBSkiaGridView(this);
    scrollbar_ = new ScrollbarView(this);
    installWindowServices(services);
    state_ = withScrollbar(std::move(state));
    coordinator_ = SkiaGridCoordinator::make(state_, std::move(services));
    coordinator_->attachView(grid_->core().shared_from_this());
    // The weak pointer keeps this callback from prolonging the coordinator's life; once it is gone
    // the result is null and no menu is shown.
    grid_->menuForItem = [weak = std::weak_ptr<SkiaGridCoordinator>(coordinator_), this](const GridItemRef& item) {
        auto coordinator = weak.lock();
        return coordinator ? makeQMenu(coordinator->buildContextMenu(item), this) : nullptr;
    };
    // Moving the scroll bar writes the offset through the binding, then push() reads it back and
    // hands it to the coordinator.
    connect(scrollbar_, &ScrollbarView::scrollOffsetChanged, this, [this](double offset) {
        state_.scrollOffset.assign(offset);
        push();
    });
}

// Runs while the child widgets still exist; QWidget's destructor deletes them afterwards.
SkiaGridView::~SkiaGridView() { coordinator_->dismantle(); }

// Fills in only the services the host left unset, so a host or a test can replace each one
// separately. Most defaults capture this view and must not be called after it is destroyed.
void SkiaGridView::installWindowServices(SkiaGridHostServices& services) {
    if (!services.thumbnails.folderIcon) {
        services.thumbnails.folderIcon = [](const std::filesystem::path& folder,
                                            std::function<void(const platform::Picture&)> deliver) {
            FolderIconCache::shared().icon(folder, [deliver = std::move(deliver)](const std::optional<QImage>& icon) {
                // A missing icon is delivered as an empty picture, so the requester gets an answer
                // either way.
                deliver(icon ? pictureFromImage(*icon) : platform::Picture());
            });
        };
    }
    auto& commands = services.commands;
    if (!commands.beep) commands.beep = [] { QApplication::beep(); };
    if (!commands.runAlert) commands.runAlert = [this](const GridAlert& alert) { return runGridAlert(alert, window()); };
    if (!commands.askForName) {
        commands.askForName = [this](const GridRenamePrompt& prompt,
                                     std::function<void(std::optional<std::string>)> answer) {
            // A sheet on the grid's window when it is shown in one, else a modal dialog.
            showGridRenameSheet(isVisible() ? window() : nullptr, prompt, std::move(answer));
        };
    }
    if (!services.isKeyWindow) services.isKeyWindow = [this] { return window()->isActiveWindow(); };
    if (!services.isInWindow) services.isInWindow = [this] { return isVisible(); };
    // Compares addresses only and never dereferences the sender; changeEvent posts its
    // notification with the same window() pointer.
    if (!services.isViewWindow) services.isViewWindow = [this](const void* sender) { return sender == window(); };
    if (!services.focusGrid) services.focusGrid = [this](bool unlessTextHasFocus) { focusGrid(unlessTextHasFocus); };
}

// Expects bindings straight from the host. Passing state_ back in would wrap its setters again and
// tell the scroll bar twice for each write.
SkiaGridRepresentable SkiaGridView::withScrollbar(SkiaGridRepresentable state) {
    state.contentHeight = alsoTelling<double>(std::move(state.contentHeight),
                                              [this](double height) { scrollbar_->setContentHeight(height); });
    state.viewHeight =
        alsoTelling<double>(std::move(state.viewHeight), [this](double height) { scrollbar_->setViewHeight(height); });
    state.scrollOffset = alsoTelling<double>(std::move(state.scrollOffset),
                                             [this](double offset) { scrollbar_->setScrollOffset(offset); });
    return state;
}

void SkiaGridView::update(SkiaGridRepresentable state) {
    state_ = withScrollbar(std::move(state));
    push();
}

void SkiaGridView::push() {
    // The wrapped setters report only writes made through them, so an offset that arrives with a
    // new host state has to be given to the scroll bar here.
    scrollbar_->setScrollOffset(state_.scrollOffset.value());
    coordinator_->update(state_);
}

void SkiaGridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    grid_->setGeometry(rect());
    // The bar overlaps the grid's right edge instead of narrowing it: in a view 800 wide the grid
    // keeps all 800 and the bar starts at 800 - kScrollbarWidth. Raising it keeps the grid from
    // covering it.
    scrollbar_->setGeometry(width() - kScrollbarWidth, 0, kScrollbarWidth, height());
    scrollbar_->raise();
}

void SkiaGridView::focusGrid(bool unlessTextHasFocus) {
    // The window's own focus widget: the one it has, or the one it gives the keys to when it
    // becomes active.
    QWidget* focus = window()->focusWidget();
    // qobject_cast gives null for a null pointer, so a window without a focus widget counts as
    // having no text focus and the grid takes the keys.
    const bool textHasFocus =
        qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QLineEdit*>(focus);
    if (unlessTextHasFocus && textHasFocus) return;
    grid_->setFocus(Qt::OtherFocusReason);
}

// The grid takes the keys when it appears, whether its window is active yet or not: shown
// before the window's activation, it would otherwise leave them to the window's first button.
void SkiaGridView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Passing true leaves the keys with a text field that already has them.
    focusGrid(true);
}

void SkiaGridView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends ActivationChange both when the window gains and when it loses activation; only the
    // gain is posted.
    if (event->type() == QEvent::ActivationChange && window()->isActiveWindow())
        platform::NotificationCenter::defaultCenter().post(platform::windowDidBecomeKeyNotification, window());
}

}  // namespace vt
