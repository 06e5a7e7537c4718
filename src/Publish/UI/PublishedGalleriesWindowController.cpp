// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/PublishedGalleriesWindowController.h"

#include "Platform/UI/WindowCloseKeys.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/UI/WindowFrameAutosaver.h"
#include "Platform/Workspace/Workspace.h"
#include "Publish/Galleries/PublishedGalleriesViewModel.h"
#include "Publish/Service/CloudKitPublishService.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Publish/UI/PublishedGalleriesView.h"
#include "Publish/UI/QtPublishedGalleriesAlertPresenter.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace vt {

namespace {

// The top-level window; it tells its controller when it closes.
class PublishedGalleriesWindow final : public QWidget {
public:
    // Set as the last step of the controller's constructor and cleared by its destructor, because
    // the function captures the controller by raw pointer.
    std::function<void()> onClose;

protected:
    // The base class runs first so that the event's accepted state is settled before it is tested;
    // a refused close leaves the controller alone. The notice destroys the controller, but the
    // window outlives this call because the destructor only schedules its deletion.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // A copy: the controller it calls clears the member on its way out.
        if (const auto notify = onClose; event->isAccepted() && notify) notify();
    }
};

// Owns the controller of the open window, and is null while there is none. It returns a reference
// so that `show` can fill it and `windowWillClose` can move it out.
std::unique_ptr<PublishedGalleriesWindowController>& slot() {
    static platform::detail::NoDestructor<std::unique_ptr<PublishedGalleriesWindowController>> current;
    return *current;
}

PublishedGalleriesWindowController::Dependencies& testDependencies() {
    static platform::detail::NoDestructor<PublishedGalleriesWindowController::Dependencies> dependencies;
    return *dependencies;
}

// Works on a copy of the test dependencies, so the defaults filled in here are never written back
// and a later window resolves its empty fields afresh.
PublishedGalleriesWindowController::Dependencies resolved() {
    auto d = testDependencies();
    // The shared store and service are never destroyed: held without owning them.
    if (!d.store) d.store = std::shared_ptr<PublishedGalleryStore>(std::shared_ptr<void>(), &PublishedGalleryStore::shared());
    if (!d.service)
        d.service = std::shared_ptr<PublishService>(std::shared_ptr<void>(), &CloudKitPublishService::shared());
    // Unlike the shared store and service, this presenter is made anew on each call and is owned
    // through the pointer.
    if (!d.alerts) d.alerts = std::make_shared<QtPublishedGalleriesAlertPresenter>();
    if (!d.copyToPasteboard)
        d.copyToPasteboard = [](const std::string& text) {
            QClipboard* clipboard = QApplication::clipboard();
            clipboard->clear();
            clipboard->setText(QString::fromStdString(text));
        };
    if (!d.openURL) d.openURL = [](const std::string& link) { return platform::Workspace::openURL(link); };
    if (!d.beep) d.beep = [] { QApplication::beep(); };
    return d;
}

void bringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

void PublishedGalleriesWindowController::setDependenciesForTesting(Dependencies dependencies) {
    testDependencies() = std::move(dependencies);
}

PublishedGalleriesWindowController* PublishedGalleriesWindowController::current() { return slot().get(); }

// The slot is filled only after the constructor has returned, so `current()` is still null while
// the window is being built.
void PublishedGalleriesWindowController::show() {
    if (PublishedGalleriesWindowController* open = current()) {
        if (open->window_) bringToFront(open->window_);
        return;
    }
    slot() = std::make_unique<PublishedGalleriesWindowController>();
    bringToFront(slot()->window_);
}

PublishedGalleriesWindowController::PublishedGalleriesWindowController() {
    const Dependencies d = resolved();
    viewModel_ = PublishedGalleriesViewModel::make(d.store, d.service, {d.alerts, d.copyToPasteboard});

    auto* window = new PublishedGalleriesWindow;
    window_ = window;
    // The controller's destructor deletes the window, so closing must not delete it as well.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Published Galleries"));
    platform::closeWithKeyboard(window);
    // The starting size, which stands when the autosaver has no saved frame to restore.
    window->resize(contentWidth, contentHeight);

    alertWindow_ = std::make_shared<PublishedGalleriesQtAlertWindow>(window);
    viewModel_->window = alertWindow_;

    // Only http and https links go to the browser; anything else is refused with a beep.
    auto openLink = [openURL = d.openURL, beep = d.beep](const std::string& link) {
        // Both functions are captured by value, since the resolved dependencies are local to this
        // constructor while the content keeps the link handler.
        if (!openURL(link) && beep) beep();
    };
    content_ = new PublishedGalleriesView(*viewModel_, *d.store, openLink, window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    window->setMinimumSize(PublishedGalleriesView::minimumWidth, PublishedGalleriesView::minimumHeight);

    auto* autosaver = new platform::WindowFrameAutosaver(window, QString::fromLatin1(frameAutosaveName));
    autosaver->restore();
    // Centred on the screen, at the saved size.
    if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        // This must follow the restore, because it keeps the restored size and replaces the
        // position. With a 600 by 380 frame and an available area of 1920 by 1040 at the origin,
        // the top left corner lands at 660, 330.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // Connected last, so a close can reach the controller only once everything above is in place.
    window->onClose = [this] { windowWillClose(); };
}

PublishedGalleriesWindowController::~PublishedGalleriesWindowController() {
    // The content stops following the model before the model goes; the window itself goes
    // once the event that closed it is over.
    if (content_) content_->detach();
    if (window_) {
        // Cleared before hiding, so that a window still waiting for its deletion cannot call back
        // into a destroyed controller. The cast holds because the constructor only stores a
        // `PublishedGalleriesWindow` here.
        static_cast<PublishedGalleriesWindow*>(window_.data())->onClose = nullptr;
        window_->hide();
        window_->deleteLater();
    }
}

void PublishedGalleriesWindowController::windowWillClose() {
    // A controller that is not in the slot, such as one built directly, is owned elsewhere and is
    // left untouched.
    if (slot().get() != this) return;
    // Moving the pointer out first makes `current()` null while the controller is torn down. The
    // local then deletes this object at the closing brace, so no member may be used after this
    // line.
    std::unique_ptr<PublishedGalleriesWindowController> closing = std::move(slot());
}

}  // namespace vt
