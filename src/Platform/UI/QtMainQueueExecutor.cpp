// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/QtMainQueueExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace vt::platform {

QtMainQueueExecutor::QtMainQueueExecutor()
    : context_(std::make_unique<QObject>()), posted_(std::make_shared<std::atomic<bool>>(false)) {
    if (auto* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
}

QtMainQueueExecutor::~QtMainQueueExecutor() {
    // The last owner may let go on another thread; a QObject must be deleted on its own.
    if (context_ && context_->thread() != QThread::currentThread()) context_.release()->deleteLater();
}

void QtMainQueueExecutor::wakeUp() {
    if (posted_->exchange(true)) return;
    QMetaObject::invokeMethod(
        context_.get(),
        [posted = posted_] {
            // Cleared before the turn: work queued during the turn posts the next one.
            posted->store(false);
            MainQueue::runPending();
        },
        Qt::QueuedConnection);
}

}  // namespace vt::platform
