// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Workspace/Workspace.h"

#include "Platform/Workspace/DesktopApplication.h"

#include <cerrno>
#include <mutex>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

// Turns web addresses, files and selections into argument lists and starts the desktop's helper
// programs with them. Each open or show call checks or encodes its input, builds the list and
// hands it to launch, which runs the replacement launcher if one is set and spawnDetached
// otherwise. The replacement is the one piece of shared state, guarded by its mutex. With
// spawnDetached, the Status covers only the start, since the program's exit status is dropped.
extern char** environ;

namespace vt::platform {

namespace {

std::mutex gLauncherMutex;
Workspace::Launcher gLauncher;

Status spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return Error{EINVAL, "nothing to start"};
    // These pointers borrow the strings in argv, which must stay unchanged until the spawn call
    // returns. The list has to end with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value here; posix_spawnp does not report through errno.
    const int err = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (err != 0) return Error::fromErrno(err, "Cannot start " + argv[0]);
    // Reap it when it ends so no zombie stays behind; nobody waits for the answer.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return {};
}

Status launch(const std::vector<std::string>& argv) {
    Workspace::Launcher launcher;
    {
        // Only the copy is made under the lock. The call runs outside it, so a slow launcher
        // blocks nobody and one that calls setLauncherForTesting cannot deadlock.
        std::lock_guard lock(gLauncherMutex);
        launcher = gLauncher;
    }
    return launcher ? launcher(argv) : spawnDetached(argv);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool Workspace::isWebURL(std::string_view url) {
    std::size_t rest = 0;
    if (startsWithNoCase(url, "https://")) rest = 8;
    else if (startsWithNoCase(url, "http://")) rest = 7;
    else return false;
    for (const char ch : url) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and fail the control
        // character test.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) return false;
    }
    // A host must follow: "http:///x" or "http://?a" name none.
    const std::string_view authority = url.substr(rest, url.find_first_of("/?#", rest) - rest);
    const std::size_t at = authority.rfind('@');
    const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    return !host.empty() && host.front() != ':';
}

Status Workspace::openURL(const std::string& url) {
    if (!isWebURL(url)) return Error{EINVAL, "Not a web address: " + url};
    return launch({"xdg-open", url});
}

Status Workspace::openFile(const std::filesystem::path& file) {
    // A URL rather than a path, so that no file name can read as an option of the opener.
    if (!file.is_absolute()) return Error{EINVAL, "Not an absolute path: " + file.string()};
    return launch({"xdg-open", fileURL(file)});
}

Status Workspace::openFiles(const std::vector<std::filesystem::path>& files, const DesktopApplication& application) {
    auto argv = application.commandLine(files);
    if (!argv) return argv.error();
    return launch(argv.value());
}

std::string Workspace::fileURL(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char ch : path.string()) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            url += ch;
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

Status Workspace::activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) {
    // An empty selection counts as success and starts nothing.
    if (files.empty()) return {};
    // dbus-send splits an array at commas; fileURL encodes every comma, so none is ambiguous.
    std::string uris = "array:string:";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i) uris += ',';
        uris += fileURL(files[i]);
    }
    return launch({"dbus-send", "--session", "--type=method_call", "--dest=org.freedesktop.FileManager1",
                   "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems", uris, "string:"});
}

void Workspace::setLauncherForTesting(Launcher launcher) {
    // A launch that has already copied the earlier launcher still finishes with it.
    std::lock_guard lock(gLauncherMutex);
    gLauncher = std::move(launcher);
}

}  // namespace vt::platform
