// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

constexpr int kHandOverTimeoutMs = 2000;

// A folder another user could write to would let them answer in our place.
bool isPrivateFolderOfOurs(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolderOfOurs(runtime))
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/vantrel.socket");
    const QByteArray fallback = QDir::tempPath().toLocal8Bit() + "/vantrel-" + QByteArray::number(uint(::getuid()));
    ::mkdir(fallback.constData(), 0700);
    if (isPrivateFolderOfOurs(fallback)) return QString::fromLocal8Bit(fallback) + QStringLiteral("/vantrel.socket");
    return QString();
}

bool SingleInstance::handOver(const QStringList& paths) const {
    if (socketPath_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kHandOverTimeoutMs)) return false;
    QByteArray message;
    for (const QString& path : paths) message += path.toUtf8() + '\0';
    socket.write(message);
    if (!socket.waitForBytesWritten(kHandOverTimeoutMs) && socket.bytesToWrite() > 0) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kHandOverTimeoutMs);
    return true;
}

bool SingleInstance::listen() {
    if (socketPath_.isEmpty()) return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // A socket file left by an instance that ended without removing it.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] { *buffer += socket->readAll(); });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                QStringList paths;
                for (const QByteArray& part : buffer->split('\0'))
                    if (!part.isEmpty()) paths << QString::fromUtf8(part);
                socket->deleteLater();
                emit pathsReceived(paths);
            });
        }
    });
    return true;
}

}  // namespace vt
