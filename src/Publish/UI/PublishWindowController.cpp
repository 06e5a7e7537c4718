// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/PublishWindowController.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UI/WindowCloseKeys.h"
#include "Platform/UI/WindowFrameAutosaver.h"
#include "Publish/Service/CloudKitPublishService.h"
#include "Utils/Logging/BufferedLogger.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QScreen>

namespace vt {

namespace {

// Opens, reuses and tears down the publish window, keeping the controller that show() made last in
// one static slot. show() either brings that window forward or closes it and builds a new one for
// the other destination. Every way of closing passes through the window's closeEvent into
// windowWillClose(), which stops a running upload, empties the slot and schedules the controller's
// deletion. The controller owns the window, the window owns the view, and view and controller
// share the model.
PublishWindowController*& currentSlot() {
    static PublishWindowController* controller = nullptr;
    return controller;
}

platform::UserDefaults& frameDefaults() {
    auto* defaults = PublishWindowController::services().view.defaults;
    return defaults ? *defaults : platform::UserDefaults::standard();
}

// The top-level window: tells its controller when it closes and passes it the keys it handles.
class PublishWindow final : public QWidget {
public:
    // The controller's destructor deletes the window, so a window that deleted itself on close
    // would leave window_ dangling.
    explicit PublishWindow(PublishWindowController& controller) : controller_(&controller) {
        setAttribute(Qt::WA_DeleteOnClose, false);
    }
    void detach() { controller_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // The controller is still alive after this call, because windowWillClose() only schedules
        // its deletion.
        if (controller_) controller_->windowWillClose();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // A key with a modifier, such as Shift+Return, skips handleKey and gets the plain widget
        // handling.
        if (controller_ && event->modifiers() == Qt::NoModifier && controller_->view()->handleKey(event->key())) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    PublishWindowController* controller_;
};

// The empty deleter keeps the last shared_ptr from destroying a static object.
std::shared_ptr<PublishService> defaultService() {
    // The shared service lives for the process.
    return std::shared_ptr<PublishService>(&CloudKitPublishService::shared(), [](PublishService*) {});
}

}  // namespace

// The service, environment and view entries are taken when a controller is built, so changing them
// leaves an open window as it is; beep is looked up at each use.
PublishWindowServices& PublishWindowController::services() {
    static PublishWindowServices services;
    return services;
}

PublishWindowController* PublishWindowController::current() { return currentSlot(); }

void PublishWindowController::show(const std::vector<URL>& urls, PublishDestination destination) {
    if (urls.empty()) return;
    if (PublishWindowController* open = currentSlot()) {
        // Tested before the destination, so a running upload is never replaced: the user hears a
        // beep and the new photos are ignored.
        if (open->viewModel().state->kind == PublishViewModel::State::Kind::publishing) {
            if (services().beep) services().beep();
            else QApplication::beep();
            open->bringForward();
            return;
        }
        // The open window keeps the photos it already has; the new list is dropped.
        if (open->viewModel().destination() == destination) {
            open->bringForward();
            return;
        }
        // Runs windowWillClose() before returning, so the slot is free for the new controller
        // although the old one is deleted later.
        open->close();
    }
    auto* controller = new PublishWindowController(urls, destination);
    currentSlot() = controller;
    controller->bringForward();
}

PublishWindowController::PublishWindowController(const std::vector<URL>& urls, PublishDestination destination) {
    const PublishWindowServices& s = services();
    // A copy, so filling in the clipboard default doesn't change the shared services.
    PublishViewModelEnvironment environment = s.environment;
    if (!environment.copyToPasteboard)
        environment.copyToPasteboard = [](const std::string& text) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(QString::fromStdString(text));
        };
    viewModel_ = PublishViewModel::create(urls, std::nullopt, destination, s.service ? s.service() : defaultService(),
                                          std::move(environment));

    window_ = new PublishWindow(*this);
    window_->setObjectName(QStringLiteral("PublishWindow"));
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    window_->setWindowTitle(destination == PublishDestination::publicWeb ? tr("Publish Photos Online")
                                                                         : tr("Share Gallery via the Cloud Store"));
    // Set before restore(), so a saved size can replace it.
    window_->resize(520, 460);
    // Escape is the sheet's Cancel here (and does nothing once done): only Ctrl+W closes.
    platform::closeWithKeyboard(window_, /*escapeToo=*/false);
    // The saved size is kept; the window is then centred.
    (new platform::WindowFrameAutosaver(window_, QString::fromLatin1(frameAutosaveName), frameDefaults()))->restore();

    // The close action reaches the controller only while it lives.
    QPointer<PublishWindowController> weak(this);
    view_ = new PublishView(viewModel_, [weak] {
        if (weak) weak->close();
    }, s.view, window_);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    if (QScreen* screen = window_->screen()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        // move() places the outer frame, hence frameGeometry() above. A 520x460 frame on a
        // 1920x1040 area at the origin lands at (700, 290).
        window_->move(frame.topLeft());
    }
}

PublishWindowController::~PublishWindowController() {
    // By now the slot may hold a newer controller, which must stay.
    if (currentSlot() == this) currentSlot() = nullptr;
    if (window_) {
        // Cuts the link first, so no event during the window's teardown reaches a controller that
        // is being destroyed.
        static_cast<PublishWindow*>(window_)->detach();
        delete window_;
    }
}

void PublishWindowController::bringForward() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void PublishWindowController::close() {
    if (closed_) return;
    window_->close();
}

void PublishWindowController::windowWillClose() {
    if (closed_) return;
    // Set before cancelling, so a close() arriving from there returns at once.
    closed_ = true;
    if (viewModel_->state->kind == PublishViewModel::State::Kind::publishing) {
        const std::string line = "📡 PUBLISH: window closed during the upload → cancelling";
        if (services().environment.log) services().environment.log(line);
        else BufferedLogger::shared().log(line);
        viewModel_->service().cancel();
    }
    if (currentSlot() == this) currentSlot() = nullptr;
    // The window closes from one of its own handlers; the controller and model go after it returns.
    deleteLater();
}

}  // namespace vt
