// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace vt {

// One running Vantrel per session: the first launch listens on a local socket in the user's
// runtime folder, named after the display its windows are on; a later launch on the same
// display hands its paths over and ends. A launch on another display (another session of
// the same user) runs on its own.
// A hand-over counts only when the running instance answers that it has taken the paths: an
// instance that is quitting stops listening first, and one that no longer answers leaves the
// later launch to open its own window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` empty: the session's default.
    explicit SingleInstance(QString socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "<runtime>/vantrel-<display>.socket" (or "vantrel.socket" without a display), where
    // runtime is $XDG_RUNTIME_DIR when that folder is ours and private, else a folder of our
    // own under the temporary folder; empty when neither can be trusted.
    static QString defaultSocketPath();
    static QString defaultSocketPath(const QString& display);
    // The display this process's windows go to (see the overload), for the running Qt
    // platform; without a GUI application, the variables alone decide.
    static QString sessionDisplay();
    // `platformName` is Qt's platform plugin: WAYLAND_DISPLAY on Wayland ("wayland-0" when
    // unset, as the client library assumes), DISPLAY on X11, empty on platforms without a
    // display (offscreen). An empty name: WAYLAND_DISPLAY, else DISPLAY.
    static QString sessionDisplay(const QString& platformName, const QByteArray& waylandDisplay,
                                  const QByteArray& x11Display);
    // The socket's file name for a display: the value made into one safe file-name
    // component: an X11 screen number dropped, bytes other than ASCII letters, digits, "-"
    // and "." written as "_" and two hex digits, a long value replaced by its hash.
    static QString socketFileName(const QString& display);

    const QString& socketPath() const { return socketPath_; }
    // Hands the paths to a running instance; false when none answers that it took them
    // within `replyTimeoutMs`.
    bool handOver(const QStringList& paths, int replyTimeoutMs = kReplyTimeoutMs) const;
    // Starts answering later launches; false when the socket cannot be made.
    bool listen();
    // Answers no later launch from now on, so that they start on their own (at quit).
    void stopListening();

    static constexpr int kReplyTimeoutMs = 3000;

signals:
    // A later launch's paths (possibly none: it only asked to be brought forward).
    void pathsReceived(const QStringList& paths);

private:
    void answer(QLocalSocket* socket, const QByteArray& message);

    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace vt
