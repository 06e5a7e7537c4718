// SPDX-License-Identifier: GPL-3.0-or-later
// Process entry: paths given on the command line are the system's open requests.
#include "App/UI/PlumbrookApp.h"
#include "App/UI/QueuedCommandOrder.h"
#include "App/UI/SingleInstance.h"
#include "App/UI/StartWaitNotice.h"
#include "Cache/MultiResolutionCache.h"
#include "Platform/Files/PrivateFiles.h"
#include "Platform/System/AllocatorRetention.h"
#include "Platform/System/ProcessEnd.h"
#include "Platform/System/ThreadClass.h"
#include "Utils/Logging/Log.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop normally, so termination runs and logs as on quit.
void quitOnTerminationSignals(QApplication& application) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] {
        char byte;
        [[maybe_unused]] const auto got = ::read(gSignalPipe[0], &byte, 1);
        vt::quitAfterQueuedCommands(application);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    vt::platform::limitAllocatorRetention();
    // The window's thread: its frames get a processor as soon as they are asked for.
    vt::platform::takeShortTimeSlices();
    // Before anything writes there: previews, logs and copies of other people's photos are
    // this user's alone, in a new install and in one from before.
    vt::platform::PrivateFiles::makeProgramFoldersPrivate(
        [](const std::string& line) { std::fprintf(stderr, "Plumbrook: %s\n", line.c_str()); });
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QStringList openRequests = QApplication::arguments();
    openRequests.removeFirst();
    // A running instance takes the paths (or just comes forward) and this launch ends; one
    // that lives on without answering is waited for, never run beside.
    vt::SingleInstance instance(QString(), vt::SingleInstance::defaultLockPath());
    {
        vt::StartWaitNotice notice;
        const auto start = instance.start(openRequests, [&notice](int waitedMs) { return notice.keepWaiting(waitedMs); });
        if (start == vt::SingleInstance::Start::handedOver) return 0;
        if (start == vt::SingleInstance::Start::cancelled) return 1;
    }
    // First of all when a quit is asked for (Ctrl+Q, closing the last window, SIGTERM), and
    // whatever else ends the event loop: a launch from then on starts on its own instead of
    // handing its paths to a process that is going.
    vt::onQuitRequested([&instance] { instance.stopListening(); });
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &instance, &vt::SingleInstance::stopListening);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance, &vt::SingleInstance::stopListening);
    quitOnTerminationSignals(application);
    // Never destroyed: decodes and encodes still running on the shared queues would hand
    // their results to windows and services that are going, and waiting for them kept a quit
    // (and the socket) for seconds. What the user asked to be written (a rating pressed just
    // before the quit, a turn, which goes through the cache) is written first, within a
    // bound; then the cache starts nothing more, settings and logs are written, and the
    // process ends without destructors; running work ends with it.
    auto* app = new vt::PlumbrookApp(application, openRequests, &instance);
    app->launch();
    // From here the services exist: a library's exit() (the display connection lost) ends the
    // process as a quit does, with what the user asked to be written written first.
    vt::platform::endProcessOnExit();
    const int status = QApplication::exec();
    vt::platform::setProcessEndReporter([](const std::string& line) { VT_LOG(line); });
    // Run by the process end once the writes the user asked for are finished, before the
    // other end handlers: thumbnail work is abandoned, never a write.
    vt::platform::atProcessEnd([] { vt::MultiResolutionCache::shared().endWork(); });
    vt::platform::endProcess(status);
}
