// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace vt {

// One running Vantrel per user: the first launch listens on a local socket in the user's
// runtime folder; a later launch hands its paths over and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` empty: the per-user default.
    explicit SingleInstance(QString socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/vantrel.socket" when that folder is ours and private, else a
    // folder of our own under the temporary folder; empty when neither can be trusted.
    static QString defaultSocketPath();

    const QString& socketPath() const { return socketPath_; }
    // Hands the paths to a running instance; false when none answers.
    bool handOver(const QStringList& paths) const;
    // Starts answering later launches; false when the socket cannot be made.
    bool listen();

signals:
    // A later launch's paths (possibly none: it only asked to be brought forward).
    void pathsReceived(const QStringList& paths);

private:
    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace vt
