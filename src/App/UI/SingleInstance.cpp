// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/SingleInstance.h"

#include "Platform/Dispatch/Clock.h"

#include "Platform/Files/Paths.h"
#include "Platform/Files/PrivateFiles.h"
#include "Platform/System/ProcessLock.h"
#include "Utils/Logging/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>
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

// A Unix socket's address holds the path and its closing NUL in `sun_path`; Qt refuses a
// path one byte shorter than that already.
bool fitsASocketAddress(const QByteArray& path) {
    return size_t(path.size()) + 2 <= sizeof(sockaddr_un::sun_path);
}

enum class Offer { taken, noAnswer, stopped };

// Sends the paths to the instance listening at `socketPath` and waits for its answer. After
// every `kWaitSliceMs` without one, `poll` may end the wait with an outcome; a connection the
// other side closes, or no one listening, is no answer.
Offer offerPaths(const QString& socketPath, const QStringList& paths, const std::function<std::optional<Offer>()>& poll) {
    if (socketPath.isEmpty()) return Offer::noAnswer;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return Offer::noAnswer;
    QByteArray message;
    for (const QString& path : paths)
        if (!path.isEmpty()) message += path.toUtf8() + kEntryEnd;
    message += kEntryEnd;
    socket.write(message);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs) && socket.bytesToWrite() > 0) return Offer::noAnswer;
    // An instance that accepted the connection may be ending: only its answer says it took
    // the paths.
    QByteArray reply;
    for (;;) {
        const bool arrived = socket.waitForReadyRead(SingleInstance::kWaitSliceMs);
        reply += socket.readAll();
        if (reply.contains(kTaken)) return Offer::taken;
        if (arrived) continue;
        if (socket.state() != QLocalSocket::ConnectedState) return Offer::noAnswer;
        if (const std::optional<Offer> outcome = poll()) return *outcome;
    }
}

// Milliseconds since `start` on the process clock, which tests move by hand.
int millisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto waited = platform::Clock::current().uptime() - start;
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
}

// Waits about one slice with the event loop running, so that a notice on screen stays alive.
void waitOneSlice() {
    QEventLoop loop;
    QTimer::singleShot(SingleInstance::kWaitSliceMs, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QString lockPath, QObject* parent)
    : QObject(parent), socketPath_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {
    if (!lockPath.isEmpty()) lock_ = std::make_unique<platform::ProcessLock>(lockPath.toStdString());
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultLockPath() {
    return QString::fromStdString((platform::Paths::appSupportFolder() / "instance.lock").string());
}

SingleInstance::Start SingleInstance::start(const QStringList& paths, const KeepWaiting& keepWaiting) {
    using Attempt = platform::ProcessLock::Attempt;
    // Without a lock file that works (a read-only profile folder), the hand-over alone decides.
    if (!lock_ || lock_->tryAcquire() == Attempt::unavailable) {
        if (handOver(paths)) return Start::handedOver;
        listen();
        return Start::asInstance;
    }
    const auto waitStart = platform::Clock::current().uptime();
    for (;;) {
        // Nobody alive holds the profile: a socket file left behind is a dead instance's.
        if (lock_->tryAcquire() != Attempt::heldByAnother) {
            listen();
            return Start::asInstance;
        }
        const Offer offer = offerPaths(socketPath_, paths, [&]() -> std::optional<Offer> {
            // The holder has ended without answering: this launch holds the profile now.
            if (lock_->tryAcquire() != Attempt::heldByAnother) return Offer::noAnswer;
            if (!keepWaiting(millisecondsSince(waitStart))) return Offer::stopped;
            return std::nullopt;
        });
        if (offer == Offer::taken) return Start::handedOver;
        if (offer == Offer::stopped) return Start::cancelled;
        if (lock_->tryAcquire() != Attempt::heldByAnother) continue;
        // Alive but not listening: starting, quitting, or on another display.
        if (!keepWaiting(millisecondsSince(waitStart))) return Start::cancelled;
        waitOneSlice();
    }
}

QString SingleInstance::defaultSocketPath() {
    return defaultSocketPath(sessionDisplay());
}

QString SingleInstance::defaultSocketPath(const QString& display) {
    const QByteArray name = '/' + socketFileName(display).toLocal8Bit();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolderOfOurs(runtime)) return QString::fromLocal8Bit(runtime + name);
    // Below our home no other user can make the folder before us.
    const std::filesystem::path own = platform::Paths::cachesFolder() / "run";
    const QByteArray ownFolder = QByteArray::fromStdString(own.string());
    if (fitsASocketAddress(ownFolder + name)) {
        (void)platform::PrivateFiles::makeFolder(own);
        if (isPrivateFolderOfOurs(ownFolder)) return QString::fromLocal8Bit(ownFolder + name);
    }
    // A home too long for a socket's address: the shared temporary folder, trusted only while
    // the folder there is ours and private.
    const QByteArray shared = QDir::tempPath().toLocal8Bit() + "/vantrel-" + QByteArray::number(uint(::getuid()));
    if (fitsASocketAddress(shared + name)) {
        ::mkdir(shared.constData(), 0700);
        if (isPrivateFolderOfOurs(shared)) return QString::fromLocal8Bit(shared + name);
    }
    VT_LOG("no private folder for the single-instance socket (" + own.string() + " and " + shared.toStdString() +
           " are not ours and private, or too long): later launches cannot hand their paths over");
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
    const auto start = platform::Clock::current().uptime();
    const auto outOfTime = [&]() -> std::optional<Offer> {
        if (millisecondsSince(start) >= replyTimeoutMs) return Offer::noAnswer;
        return std::nullopt;
    };
    return offerPaths(socketPath_, paths, outOfTime) == Offer::taken;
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
    // A quit asked for before the launch (Ctrl+Q or the close button still waiting with the
    // window system while this process was busy) comes first: it stops the listening, and a
    // process that is going takes no paths.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    // Such a close may still sit unread in the window system's connection when this process
    // was held: one round trip with the window system brings in all it sent before the launch.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && server_) QGuiApplication::sync();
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
