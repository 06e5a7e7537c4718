// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/QtMainQueueExecutor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vt::platform {

namespace {

// Qt hands a posted event to the GUI thread under a lock of its own that a thread sanitizer
// cannot see; these tell it that the event's making comes before its delivery.
void handingOver([[maybe_unused]] const void* token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(token));
#endif
}

void handedOver([[maybe_unused]] const void* token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(token));
#endif
}

QEvent::Type wakeUpEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Receives the wake-ups as plain events.
class WakeUpReceiver final : public QObject {
public:
    explicit WakeUpReceiver(std::shared_ptr<std::atomic<bool>> posted) : posted_(std::move(posted)) {}

    bool event(QEvent* event) override {
        handedOver(posted_.get());
        if (event->type() != wakeUpEventType()) return QObject::event(event);
        // Cleared before the turn: work queued during the turn posts the next one.
        posted_->store(false);
        MainQueue::runPending();
        return true;
    }

private:
    const std::shared_ptr<std::atomic<bool>> posted_;
};

}  // namespace

QtMainQueueExecutor::QtMainQueueExecutor()
    : posted_(std::make_shared<std::atomic<bool>>(false)), context_(std::make_unique<WakeUpReceiver>(posted_)) {
    if (auto* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
}

QtMainQueueExecutor::~QtMainQueueExecutor() {
    // The last owner may let go on another thread; a QObject must be deleted on its own.
    if (context_ && context_->thread() != QThread::currentThread()) context_.release()->deleteLater();
}

void QtMainQueueExecutor::wakeUp() {
    if (posted_->exchange(true)) return;
    auto* wakeUp = new QEvent(wakeUpEventType());
    handingOver(posted_.get());
    QCoreApplication::postEvent(context_.get(), wakeUp);
}

}  // namespace vt::platform
