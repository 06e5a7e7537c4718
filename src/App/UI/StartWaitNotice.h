// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>

class QMessageBox;

namespace vt {

// What a launch shows while it waits for a running instance of the same profile that neither
// takes its paths nor ends (its main thread busy, a long quit, another session): once the wait
// passes the hand-over's reply time, a line on standard error and a small window whose Cancel
// ends the wait. Standard error only: the log file is the running instance's.
class StartWaitNotice {
public:
    StartWaitNotice() = default;
    ~StartWaitNotice();
    StartWaitNotice(const StartWaitNotice&) = delete;
    StartWaitNotice& operator=(const StartWaitNotice&) = delete;

    // SingleInstance::KeepWaiting: tells the user when it is time, keeps the window answering,
    // and returns false once the user cancelled.
    bool keepWaiting(int waitedMs);
    // Takes the window away (the wait is over).
    void close();

    static const char* const kText;

private:
    QPointer<QMessageBox> box_;
    bool told_ = false;
    bool cancelled_ = false;
};

}  // namespace vt
