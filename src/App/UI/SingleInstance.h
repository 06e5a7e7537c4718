// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace vt {

namespace platform {
class ProcessLock;
}

// One running Vantrel per profile: the running instance holds a lock file in its Application
// Support folder for as long as its process lives (the kernel lets go when it ends, however it
// ends), and listens on a local socket in the user's runtime folder, named after the display
// its windows are on. A later launch on the same display hands its paths over and ends.
// A hand-over counts only when the running instance answers that it has taken the paths. A
// launch never runs beside a live instance: while the lock's holder lives and has not taken
// the paths (its main thread is busy, it is quitting, or its windows are on another display),
// the launch waits, says so after a while, and starts only once that process has ended.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` empty: the session's default. `lockPath` empty: no profile lock (the
    // hand-over alone decides).
    explicit SingleInstance(QString socketPath = QString(), QString lockPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "instance.lock" in Application Support/Plumbrook: the profile whose settings, offline
    // shadow and catalogue one instance at a time may write.
    static QString defaultLockPath();

    // "<runtime>/vantrel-<display>.socket" (or "vantrel.socket" without a display), where
    // runtime is $XDG_RUNTIME_DIR when that folder is ours and private, else "run" in our
    // Caches folder (made 0700), else, when that path is too long for a socket, a folder of
    // our own under the temporary folder; empty (and logged) when none can be trusted.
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

    enum class Start {
        asInstance,  // this launch holds the profile and listens (when the socket can be made)
        handedOver,  // the running instance took the paths: this launch ends
        cancelled,   // the user stopped waiting for a running instance that stayed busy
    };
    // Called while the launch waits for a running instance, about every `kWaitSliceMs`, with
    // the time waited so far; false stops waiting. The program tells the user once the wait
    // passes kReplyTimeoutMs and keeps its notice answering.
    using KeepWaiting = std::function<bool(int waitedMs)>;
    // Becomes the running instance when no live process holds the profile, else hands the
    // paths to it, waiting for as long as it lives without answering.
    Start start(const QStringList& paths, const KeepWaiting& keepWaiting);

    // Hands the paths to a running instance; false when none answers that it took them
    // within `replyTimeoutMs`.
    bool handOver(const QStringList& paths, int replyTimeoutMs = kReplyTimeoutMs) const;
    // Starts answering later launches; false when the socket cannot be made.
    bool listen();
    bool isListening() const { return server_ != nullptr; }
    // Answers no later launch from now on, so that they start on their own once this process
    // has ended (at quit; the profile stays held until then).
    void stopListening();

    static constexpr int kReplyTimeoutMs = 3000;
    static constexpr int kWaitSliceMs = 100;

signals:
    // A later launch's paths (possibly none: it only asked to be brought forward).
    void pathsReceived(const QStringList& paths);

private:
    void answer(QLocalSocket* socket, const QByteArray& message);

    QString socketPath_;
    std::unique_ptr<platform::ProcessLock> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace vt
