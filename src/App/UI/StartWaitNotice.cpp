// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/StartWaitNotice.h"

#include "App/UI/SingleInstance.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <cstdio>

namespace vt {

// Polled from a wait loop, the notice stays silent until the wait reaches
// SingleInstance::kReplyTimeoutMs, then prints its text once and shows a box that does not block.
const char* const StartWaitNotice::kText =
    "Vantrel is already running and has not answered yet. It opens what you asked for as soon as it answers, "
    "or this start goes on once it has quit.";

StartWaitNotice::~StartWaitNotice() { close(); }

bool StartWaitNotice::keepWaiting(int waitedMs) {
    if (!told_ && waitedMs >= SingleInstance::kReplyTimeoutMs) {
        told_ = true;
        std::fprintf(stderr, "Vantrel: %s\n", kText);
        std::fflush(stderr);
        box_ = new QMessageBox(QMessageBox::Information, QStringLiteral("Vantrel"), QString::fromUtf8(kText),
                               QMessageBox::Cancel);
        box_->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box_, &QMessageBox::finished, [this] { cancelled_ = true; });
        box_->show();
    }
    // Needed on every call: the box's Cancel is only noticed while events are processed, and a
    // click handled here already shows in the value returned below.
    QCoreApplication::processEvents();
    return !cancelled_;
}

void StartWaitNotice::close() {
    if (!box_) return;
    // Closing the box emits finished too, so without this the end of the wait would set
    // cancelled_.
    QObject::disconnect(box_, &QMessageBox::finished, nullptr, nullptr);
    box_->close();
}

}  // namespace vt
