// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vt {

namespace {

constexpr int kConnectTimeoutMs = 2000;
// The paths, each followed by a NUL, then one more NUL: an empty entry ends the request (no
// path is empty), so the connection stays open for the answer.
constexpr char kEntryEnd = '\0';
// The running instance's answer once it has taken the paths.
constexpr char kTaken = 'T';

bool isCompleteRequest(const QByteArray& message) {
    return message.endsWith(QByteArray(2, kEntryEnd)) || message == QByteArray(1, kEntryEnd);
}
// Keeps the socket's path well inside the 108 bytes of a Unix socket address.
constexpr qsizetype kLongestDisplayComponent = 40;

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
    return defaultSocketPath(sessionDisplay());
}

QString SingleInstance::defaultSocketPath(const QString& display) {
    const QString name = QLatin1Char('/') + socketFileName(display);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolderOfOurs(runtime)) return QString::fromLocal8Bit(runtime) + name;
    const QByteArray fallback = QDir::tempPath().toLocal8Bit() + "/vantrel-" + QByteArray::number(uint(::getuid()));
    ::mkdir(fallback.constData(), 0700);
    if (isPrivateFolderOfOurs(fallback)) return QString::fromLocal8Bit(fallback) + name;
    return QString();
}

QString SingleInstance::sessionDisplay() {
    const QString platform =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::platformName() : QString();
    return sessionDisplay(platform, qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"));
}

QString SingleInstance::sessionDisplay(const QString& platformName, const QByteArray& waylandDisplay,
                                       const QByteArray& x11Display) {
    if (platformName.startsWith(QLatin1String("wayland")))
        return waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : QString::fromLocal8Bit(waylandDisplay);
    if (platformName == QLatin1String("xcb")) return QString::fromLocal8Bit(x11Display);
    if (!platformName.isEmpty()) return QString();
    return QString::fromLocal8Bit(waylandDisplay.isEmpty() ? x11Display : waylandDisplay);
}

QString SingleInstance::socketFileName(const QString& display) {
    if (display.isEmpty()) return QStringLiteral("vantrel.socket");
    QString value = display;
    // "host:0.1" is screen 1 of the X server "host:0": the same session as "host:0".
    if (const qsizetype colon = value.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        const qsizetype dot = value.indexOf(QLatin1Char('.'), colon);
        if (dot > colon) value.truncate(dot);
    }
    QByteArray component;
    for (const char c : value.toUtf8()) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.';
        if (safe) component += c;
        else component += '_' + QByteArray(1, c).toHex().toUpper();
    }
    if (component.size() > kLongestDisplayComponent)
        component = "_sha256-" + QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("vantrel-") + QString::fromLatin1(component) + QStringLiteral(".socket");
}

bool SingleInstance::handOver(const QStringList& paths, int replyTimeoutMs) const {
    if (socketPath_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    QByteArray message;
    for (const QString& path : paths)
        if (!path.isEmpty()) message += path.toUtf8() + kEntryEnd;
    message += kEntryEnd;
    socket.write(message);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs) && socket.bytesToWrite() > 0) return false;
    // An instance that accepted the connection may be ending: only its answer says it took
    // the paths.
    QByteArray reply;
    while (!reply.contains(kTaken) && socket.waitForReadyRead(replyTimeoutMs)) reply += socket.readAll();
    reply += socket.readAll();
    return reply.contains(kTaken);
}

bool SingleInstance::listen() {
    if (socketPath_.isEmpty()) return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // A socket file left by an instance that ended without removing it, or one that no
        // longer answers.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                if (isCompleteRequest(*buffer)) answer(socket, std::exchange(*buffer, QByteArray()));
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

void SingleInstance::answer(QLocalSocket* socket, const QByteArray& message) {
    // Stopped meanwhile: no answer, so the launch opens its own window.
    if (!server_) return;
    QStringList paths;
    for (const QByteArray& part : message.split(kEntryEnd))
        if (!part.isEmpty()) paths << QString::fromUtf8(part);
    emit pathsReceived(paths);
    socket->write(QByteArray(1, kTaken));
    socket->flush();
    socket->disconnectFromServer();
}

void SingleInstance::stopListening() {
    if (!server_) return;
    // Closing removes the socket's file, so a launch from now on finds no one and starts.
    server_->close();
    delete server_;
    server_ = nullptr;
}

}  // namespace vt
